/*
 * Keeps a redrawable progress line and whole log lines apart on standard error: output is written
 * under m_lock, while Draw and Erase expect the lock held and track in m_drawn whether a progress
 * line is on screen.
 */
#include "player/play/console.h"

#include <cstdio>

namespace player {

Console::Console(bool progress) : m_progress(progress) {}

void Console::SetTotal(std::optional<uint32_t> total) {
    std::lock_guard guard(m_lock);
    m_total = total;
}

void Console::Line(std::string_view text) {
    std::lock_guard guard(m_lock);
    // Read before Erase(), which resets m_drawn; otherwise the progress line would not come back
    // after a log line.
    const bool redraw = m_drawn;
    Erase();
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    if (redraw) Draw();
    std::fflush(stderr);
}

void Console::Progress(uint64_t done) {
    if (!m_progress) return;
    std::lock_guard guard(m_lock);
    m_done = done;
    Draw();
    std::fflush(stderr);
}

void Console::EndProgress() {
    std::lock_guard guard(m_lock);
    Erase();
    m_progress = false;
    std::fflush(stderr);
}

void Console::Draw() {
    if (m_total)
        std::fprintf(stderr, "\rframe %llu/%u", static_cast<unsigned long long>(m_done), *m_total);
    else
        std::fprintf(stderr, "\rframe %llu", static_cast<unsigned long long>(m_done));
    m_drawn = true;
}

void Console::Erase() {
    if (m_drawn) std::fprintf(stderr, "\r\033[K");
    m_drawn = false;
}

} // namespace player
