#pragma once

// Standard error as the player shares it: the progress line on a terminal, and the log lines of --verbose,
// which clear the progress line before they are written and draw it again after, so that the two never run
// into each other. The lines come from the main thread and from the reader of the plug-in's console.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace player {

class Console {
public:
    // The progress line shows only when standard error is a terminal; total is the frame count when known.
    explicit Console(bool progress);
    void SetTotal(std::optional<uint32_t> total);
    void Line(std::string_view text);
    void Progress(uint64_t done);
    void EndProgress(); // clears the progress line for good

private:
    void Draw();  // m_lock held
    void Erase(); // m_lock held

    std::mutex m_lock;
    bool m_progress;
    bool m_drawn = false; // guarded by m_lock
    std::optional<uint32_t> m_total;
    uint64_t m_done = 0;
};

} // namespace player
