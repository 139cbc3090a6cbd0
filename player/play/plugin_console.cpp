#include "player/play/plugin_console.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace player {

namespace {

// The engine's line for a frame time that has no metadata at or before it; the frame is then skipped.
constexpr std::string_view kNoMetadata = "in metadata queue";
constexpr std::string_view kNoMetadataStart = "No pts=";
constexpr size_t kChunk = 4096;

// Where the plug-in's lines go once the player has stopped reading them.
int Elsewhere(bool show) {
    return show ? dup(STDERR_FILENO) : open("/dev/null", O_WRONLY);
}

} // namespace

PluginConsole::PluginConsole(Console& console, bool show, FILE*& own) : m_console(console), m_show(show) {
    std::fflush(stdout);
    own = stdout;
    const int kept = dup(STDOUT_FILENO);
    int ends[2];
    if (kept < 0 || pipe2(ends, O_CLOEXEC) != 0) {
        if (kept >= 0) close(kept);
        return; // the plug-in's lines then share the player's output; nothing is counted
    }
    own = fdopen(kept, "w");
    if (!own) own = stdout;
    dup2(ends[1], STDOUT_FILENO);
    close(ends[1]);
    m_reader = std::thread(&PluginConsole::Read, this, ends[0]);
}

PluginConsole::~PluginConsole() {
    Finish();
}

void PluginConsole::Finish() {
    if (!m_reader.joinable()) return;
    std::fflush(stdout);
    // Replacing the pipe's only writing end ends the reader's input once it has read what was written.
    const int elsewhere = Elsewhere(m_show);
    if (elsewhere >= 0) {
        dup2(elsewhere, STDOUT_FILENO);
        close(elsewhere);
    } else {
        close(STDOUT_FILENO);
    }
    m_reader.join();
}

void PluginConsole::Read(int fd) {
    std::string pending;
    char chunk[kChunk];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(chunk, static_cast<size_t>(got));
        size_t at = 0;
        for (size_t end; (end = pending.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string_view line(pending.data() + at, end - at);
            if (line.find(kNoMetadataStart) != std::string_view::npos &&
                line.find(kNoMetadata) != std::string_view::npos)
                ++m_withoutMetadata;
            if (m_show) m_console.Line(line);
        }
        pending.erase(0, at);
    }
    if (m_show && !pending.empty()) m_console.Line(pending);
    close(fd);
}

} // namespace player
