#pragma once

// The plug-in's console: its engine writes its log lines to the process's standard output. The player keeps
// its own standard output apart and reads the plug-in's lines through a pipe: it counts the frames for which
// the engine found no metadata (such a frame is not drawn), and with --verbose passes every line on to
// standard error.
#include <atomic>
#include <cstdio>
#include <thread>

#include "player/play/console.h"

namespace player {

class PluginConsole {
public:
    // Returns the player's own standard output through own.
    PluginConsole(Console& console, bool show, FILE*& own);
    ~PluginConsole();
    PluginConsole(const PluginConsole&) = delete;
    PluginConsole& operator=(const PluginConsole&) = delete;

    // Takes every line written so far and stops reading; later lines go nowhere (or to standard error with
    // --verbose). Call after the stream has ended, before the counts are read.
    void Finish();
    uint64_t FramesWithoutMetadata() const { return m_withoutMetadata.load(); }

private:
    void Read(int fd);

    Console& m_console;
    bool m_show;
    std::thread m_reader;
    std::atomic<uint64_t> m_withoutMetadata{0};
};

} // namespace player
