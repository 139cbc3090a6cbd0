#include "player/play/trace_lines.h"

#include <string>
#include <thread>

#include "platform/machine/tracing.h"

namespace player {

namespace {

// The effect's provider, and the levels that the player asks for.
constexpr GUID kProvider = platform_guid::Parse("AA87DD56-ED85-4776-9AF0-6EFF9BDB9C53");
// Levels and keywords are named outright: the effect takes a session's 0 literally rather than as "all".
constexpr uint8_t kVerbose = 5;
constexpr uint8_t kInformation = 4;
constexpr uint8_t kError = 2;
constexpr uint64_t kEveryKeyword = ~uint64_t{0};
constexpr auto kPollInterval = std::chrono::milliseconds(2);

// The effect's lines for an RPU its decoder refused, and for the picture modes of a panel it matched in a
// profile's tag.
constexpr std::string_view kRefusedRpu = "Invalid RPU Data";
constexpr std::string_view kPanelApplied = "ICC Mode Names";

} // namespace

TraceLines::TraceLines(bool show, Console& console) : m_show(show), m_console(console) {
    platform::machine::EnableTraceProvider(kProvider, show ? kVerbose : kInformation, kEveryKeyword);
}

TraceLines::~TraceLines() {
    Pass();
    platform::machine::DisableTraceProvider(kProvider);
}

bool TraceLines::Take(std::initializer_list<std::string_view> texts) {
    bool found = false;
    for (const auto& event : platform::machine::TakeTraceEvents()) {
        if (m_show) m_console.Line(event.text);
        if (event.text.find(kRefusedRpu) != std::string::npos) ++m_refusedRpus;
        if (event.text.find(kPanelApplied) != std::string::npos) m_panelApplied = true;
        for (std::string_view text : texts) found = found || event.text.find(text) != std::string::npos;
    }
    return found;
}

bool TraceLines::WaitFor(std::initializer_list<std::string_view> texts, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (Take(texts)) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        // The effect's completions run on threads of the runtime and leave no handle to wait on.
        std::this_thread::sleep_for(kPollInterval);
    }
}

void TraceLines::Pass() {
    Take({});
    if (m_startUp && !m_show) platform::machine::EnableTraceProvider(kProvider, kError, kEveryKeyword);
    m_startUp = false;
}

} // namespace player
