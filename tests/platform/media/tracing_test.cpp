// Event tracing on the described machine: a provider's events reach the session only while it is enabled
// for their level and keyword, and the enable callback tells the provider so.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <evntprov.h>
#include <evntrace.h>

#include "platform/machine.h"

namespace {

constexpr GUID kProvider = platform_guid::Parse("5D0C9E11-7A3B-4C2D-9E8F-0123456789AB");

// Filled by OnEnable on another thread and read by the test, hence the atomics. The code starts at
// 99, which is neither the enable nor the disable code, so a callback that never came can't pass
// for one.
struct Callbacks {
    std::atomic<int> calls{0};
    std::atomic<ULONG> code{99};
    std::atomic<UCHAR> level{0};
    std::atomic<ULONGLONG> keywords{0};
    std::thread::id thread;
};

// The context is the pointer given to EventRegister, so the Callbacks object has to live until the
// provider is unregistered.
void OnEnable(LPCGUID source, ULONG isEnabled, UCHAR level, ULONGLONG matchAny, ULONGLONG, PEVENT_FILTER_DESCRIPTOR,
              PVOID context) {
    auto* seen = static_cast<Callbacks*>(context);
    EXPECT_EQ(*source, kProvider);
    seen->code = isEnabled;
    seen->level = level;
    seen->keywords = matchAny;
    seen->thread = std::this_thread::get_id();
    // Counted last: thread is not atomic, and a reader that has seen the new count also sees the
    // thread written before it.
    ++seen->calls;
}

class Tracing : public ::testing::Test {
protected:
    void SetUp() override {
        // The provider's state outlives a test, so it is disabled first and leftover events are
        // drained after that.
        platform::machine::DisableTraceProvider(kProvider);
        platform::machine::TakeTraceEvents();
    }
    void TearDown() override { platform::machine::DisableTraceProvider(kProvider); }

    // Takes the events out of the session, so a second call returns just what was written since
    // the first.
    static std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (const auto& event : platform::machine::TakeTraceEvents()) texts.push_back(event.text);
        return texts;
    }
};

TEST_F(Tracing, EventsReachTheSessionOnlyWhileEnabledForTheirLevelAndKeyword) {
    Callbacks seen;
    REGHANDLE handle = 0;
    ASSERT_EQ(EventRegister(&kProvider, OnEnable, &seen, &handle), ERROR_SUCCESS);
    EXPECT_EQ(seen.calls, 0);
    // A write that no session listens to still reports success; only the empty event list shows
    // that it was dropped.
    EXPECT_EQ(EventWriteString(handle, 2, 1, L"before"), ERROR_SUCCESS);
    EXPECT_TRUE(Texts().empty());

    platform::machine::EnableTraceProvider(kProvider, 4, 1);
    // Checked without waiting, so the enable call must not return before the callback has run.
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.code, ULONG(EVENT_CONTROL_CODE_ENABLE_PROVIDER));
    EXPECT_EQ(seen.level, 4);
    EXPECT_EQ(seen.keywords, 1u);
    EXPECT_NE(seen.thread, std::this_thread::get_id()); // the tracing service calls back on its own thread

    // With level 4 and keyword mask 1, an event is kept if its level is at most 4 and its keyword
    // is 0 or shares a bit with the mask. Keyword 3 shares bit 1 and passes; keyword 2 shares none
    // and is dropped.
    const struct {
        UCHAR level;
        ULONGLONG keyword;
        const wchar_t* text;
        bool kept;
    } kEvents[] = {
        {2, 1, L"error", true},          {3, 1, L"warning", true},        {4, 1, L"information", true},
        {5, 1, L"verbose", false},       {4, 2, L"other keyword", false}, {4, 0, L"no keyword", true},
        {4, 3, L"either keyword", true},
    };
    std::vector<std::string> expected;
    for (const auto& event : kEvents) {
        EXPECT_EQ(EventWriteString(handle, event.level, event.keyword, event.text), ERROR_SUCCESS);
        if (event.kept) {
            std::wstring wide(event.text);
            // Narrowing character by character is enough here because the texts in the table are
            // plain ASCII.
            expected.emplace_back(wide.begin(), wide.end());
        }
    }
    EXPECT_EQ(Texts(), expected);

    platform::machine::DisableTraceProvider(kProvider);
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.code, ULONG(EVENT_CONTROL_CODE_DISABLE_PROVIDER));
    EXPECT_EQ(EventWriteString(handle, 2, 1, L"after"), ERROR_SUCCESS);
    EXPECT_TRUE(Texts().empty());

    EXPECT_EQ(platform::machine::TraceRegistrations(kProvider), 1);
    EXPECT_EQ(EventUnregister(handle), ERROR_SUCCESS);
    EXPECT_EQ(platform::machine::TraceRegistrations(kProvider), 0);
    // The first call ended the registration, so the same handle is now refused both here and for
    // writing.
    EXPECT_EQ(EventUnregister(handle), ERROR_INVALID_HANDLE);
    EXPECT_EQ(EventWriteString(handle, 2, 1, L"unregistered"), ERROR_INVALID_HANDLE);
}

TEST_F(Tracing, AProviderRegisteringIntoAnEnabledSessionIsCalledBackAtOnce) {
    // Enabled before any registration exists, so the callback has to come from EventRegister
    // itself.
    platform::machine::EnableTraceProvider(kProvider, 0, 0);
    Callbacks seen;
    REGHANDLE handle = 0;
    ASSERT_EQ(EventRegister(&kProvider, OnEnable, &seen, &handle), ERROR_SUCCESS);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.code, ULONG(EVENT_CONTROL_CODE_ENABLE_PROVIDER));
    // Level 0 and no keywords: the session takes everything.
    EXPECT_EQ(EventWriteString(handle, 5, 0x80, L"Ünïcode"), ERROR_SUCCESS);
    const auto events = platform::machine::TakeTraceEvents();
    ASSERT_EQ(events.size(), 1u);
    // The literal is split because the c of "code" is a hexadecimal digit and would otherwise be
    // read as part of the \xAF escape.
    EXPECT_EQ(events[0].text, "\xC3\x9Cn\xC3\xAF"
                              "code");
    EXPECT_EQ(events[0].level, 5);
    EXPECT_EQ(events[0].keyword, 0x80u);
    EXPECT_EQ(EventUnregister(handle), ERROR_SUCCESS);
    REGHANDLE unused;
    EXPECT_EQ(EventRegister(nullptr, OnEnable, &seen, &unused), ULONG(ERROR_INVALID_PARAMETER));
}

} // namespace
