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
// Empty when the home may be used: it and the folders above it belong to this user (or, above it, to root)
// and other users cannot write to them. Else one line that names the folder at fault and why. The layer
// makes this check itself before it reads, runs or writes anything there; a program calls it to refuse to
// start at once.
std::string HomeProblem();

} // namespace platform::machine
