#pragma once

// The computer as a whole: the Windows version it reports and where its files live.
#include <cstdint>
#include <string>

namespace platform::machine {

struct OsVersion {
    uint32_t major = 10;
    uint32_t minor = 0;
    uint32_t build = 19041;
};

// The version the layer reports; Windows 10 build 19041 unless a test says otherwise.
OsVersion& Os();

// The folder under which the drive letters, the apps' folders and the sockets lie: $SPECTRANE_HOME, else
// $XDG_STATE_HOME/spectrane, else ~/.local/state/spectrane.
std::string HomeDirectory();

} // namespace platform::machine
