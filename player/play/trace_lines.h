#pragma once

// The effect's log lines, taken from its event-tracing provider. With --verbose every line is shown on
// standard error; otherwise the player takes the information lines it waits on during start-up, and after
// that only the error lines, among them the one for each RPU that the effect refused.
#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "player/play/console.h"

namespace player {

class TraceLines {
public:
    TraceLines(bool show, Console& console);
    ~TraceLines();
    TraceLines(const TraceLines&) = delete;
    TraceLines& operator=(const TraceLines&) = delete;

    // Waits, at most bound, for a line that contains one of the texts; false after the bound.
    bool WaitFor(std::initializer_list<std::string_view> texts, std::chrono::milliseconds bound);
    // Takes the lines that came since the last call (and shows them with --verbose). The first call ends
    // the start-up: without --verbose only error lines come after it.
    void Pass();

    // Lines seen so far that told of a refused RPU, and whether the effect took a panel from a colour profile.
    size_t RefusedRpus() const { return m_refusedRpus; }
    bool PanelApplied() const { return m_panelApplied; }

private:
    bool Take(std::initializer_list<std::string_view> texts); // true when a line holds one of the texts

    bool m_show;
    Console& m_console;
    bool m_startUp = true;
    size_t m_refusedRpus = 0;
    bool m_panelApplied = false;
};

} // namespace player
