#include "player/play/trace_lines.h"

#include <cstdio>
#include <string>
#include <thread>

#include "platform/machine/tracing.h"

namespace player {

namespace {

// The effect's provider, and the level of the information lines that the player waits on.
constexpr GUID kProvider = platform_guid::Parse("AA87DD56-ED85-4776-9AF0-6EFF9BDB9C53");
// Levels and keywords are named outright: the effect takes a session's 0 literally rather than as "all".
constexpr uint8_t kVerbose = 5;
constexpr uint8_t kInformation = 4;
constexpr uint64_t kEveryKeyword = ~uint64_t{0};
constexpr auto kPollInterval = std::chrono::milliseconds(2);

} // namespace

TraceLines::TraceLines(bool show) : m_show(show) {
    platform::machine::EnableTraceProvider(kProvider, show ? kVerbose : kInformation, kEveryKeyword);
}

TraceLines::~TraceLines() {
    Pass();
    if (m_enabled) platform::machine::DisableTraceProvider(kProvider);
}

bool TraceLines::WaitFor(std::initializer_list<std::string_view> texts, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        for (const auto& event : platform::machine::TakeTraceEvents()) {
            if (m_show) std::fprintf(stderr, "%s\n", event.text.c_str());
            for (std::string_view text : texts) {
                if (event.text.find(text) != std::string::npos) return true;
            }
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        // The effect's completions run on threads of the runtime and leave no handle to wait on.
        std::this_thread::sleep_for(kPollInterval);
    }
}

void TraceLines::Pass() {
    if (!m_enabled) return;
    if (!m_show) {
        platform::machine::DisableTraceProvider(kProvider);
        m_enabled = false;
        return;
    }
    for (const auto& event : platform::machine::TakeTraceEvents()) std::fprintf(stderr, "%s\n", event.text.c_str());
}

} // namespace player
