#pragma once

// The effect's log lines, taken from its event-tracing provider. With --verbose every line is shown on
// standard error; otherwise the player only looks for the lines it waits on, and stops tracing after that.
#include <chrono>
#include <initializer_list>
#include <string_view>

namespace player {

class TraceLines {
public:
    explicit TraceLines(bool show);
    ~TraceLines();
    TraceLines(const TraceLines&) = delete;
    TraceLines& operator=(const TraceLines&) = delete;

    // Waits, at most bound, for a line that contains one of the texts; false after the bound.
    bool WaitFor(std::initializer_list<std::string_view> texts, std::chrono::milliseconds bound);
    // Shows the lines that came since the last call (with --verbose); without, ends tracing.
    void Pass();

private:
    bool m_show;
    bool m_enabled = true;
};

} // namespace player
