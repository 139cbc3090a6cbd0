#pragma once

// The system's log levels and what each sink makes of them. Code says how serious a line is with a LogLevel;
// the engine logger numbers its levels 0 to 5 and shows them with the letters "FEWIDV", the host logger uses the
// levels of event tracing (1 critical to 5 verbose) and shows them with "NCEWIV" in debugger lines. This header
// is the one place that turns the one into the others.
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace spx {

enum class LogLevel : uint8_t { Fatal, Error, Warning, Info, Debug, Verbose };

struct LogLevelRow {
    LogLevel level;
    int32_t engine; // the engine logger's level, compared with its threshold
    uint8_t trace;  // the event-tracing level of the host logger
};

// Event tracing has no debug level: debug lines are verbose there.
inline constexpr LogLevelRow kLogLevels[] = {
    {LogLevel::Fatal, 0, 1}, {LogLevel::Error, 1, 2}, {LogLevel::Warning, 2, 3},
    {LogLevel::Info, 3, 4},  {LogLevel::Debug, 4, 5}, {LogLevel::Verbose, 5, 5},
};

constexpr bool RowsFollowTheLevels() {
    for (size_t i = 0; i < std::size(kLogLevels); ++i)
        if (static_cast<size_t>(kLogLevels[i].level) != i || kLogLevels[i].engine != static_cast<int32_t>(i))
            return false;
    return true;
}
static_assert(RowsFollowTheLevels(), "a row per level, in the order of the levels");

constexpr int32_t EngineLevel(LogLevel level) {
    return kLogLevels[static_cast<size_t>(level)].engine;
}
constexpr uint8_t TraceLevel(LogLevel level) {
    return kLogLevels[static_cast<size_t>(level)].trace;
}

// The letters are indexed by the sink's own number, since lines reach the sinks with numbers from outside (the
// colour library's hook, the host logger's interface).
inline constexpr char kEngineLetters[] = "FEWIDV";    // by engine level
inline constexpr wchar_t kTraceLetters[] = L"NCEWIV"; // by event-tracing level, 0 none

// A level below the letters takes the first, one above them the last.
constexpr char EngineLetter(int32_t engineLevel) {
    constexpr int32_t kLast = static_cast<int32_t>(std::size(kEngineLetters)) - 2;
    return kEngineLetters[engineLevel < 0 ? 0 : engineLevel > kLast ? kLast : engineLevel];
}
constexpr wchar_t TraceLetter(uint8_t traceLevel) {
    constexpr uint8_t kLast = static_cast<uint8_t>(std::size(kTraceLetters)) - 2;
    return kTraceLetters[traceLevel > kLast ? kLast : traceLevel];
}

} // namespace spx
