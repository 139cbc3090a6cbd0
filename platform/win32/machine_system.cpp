/*
 * Holds the process-wide OS version, which callers can change through the reference, and picks the
 * folder for stored state.
 */
#include "platform/machine.h"

#include <cstdlib>

#include "platform/files/checked_folder.h"

namespace platform::machine {

OsVersion& Os() {
    static OsVersion version;
    return version;
}

// The first variable that is set and not empty wins; SPECTRANE_HOME is used as it stands, without
// a suffix.
std::string HomeDirectory() {
    if (const char* home = std::getenv("SPECTRANE_HOME"); home && *home) return home;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) return std::string(state) + "/spectrane";
    const char* user = std::getenv("HOME");
    return std::string(user && *user ? user : ".") + "/.local/state/spectrane";
}

std::string HomeProblem() {
    return files::HomeProblem();
}

} // namespace platform::machine
