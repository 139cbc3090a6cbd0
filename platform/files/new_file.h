#pragma once

// Files made inside a checked folder, relative to its descriptor and never through a link that stands in
// their place.
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>

#include "platform/files/checked_folder.h"

namespace platform::files {

// The error of an open that found something other than a plain file at the name (a pipe, a device, a folder)
// or, for writing, a file that has other names too.
inline constexpr int kNotOwnFile = EACCES;

// Opens `name` in the folder with the given open flags; a link at that name is refused (ELOOP) rather than
// followed, and so is anything but a plain file (kNotOwnFile), which is never waited on. A file opened for
// writing must have no other name. Returns the descriptor, or -1 with errno set.
int OpenIn(CheckedFolder const& folder, std::string const& name, int flags, mode_t mode = 0600);

// Opens, making it when missing, a file that the layer alone keeps in the folder, such as a lock or a log. A
// link, or anything but a plain file of one name, at its name, which only this user can have left in a checked
// folder, is removed and a file made in its place: it is never followed, written through or waited on. Returns the
// descriptor, or -1 with errno set.
int OpenOwnFile(CheckedFolder const& folder, std::string const& name, int flags);

// Who else may be writing the same file at the same time.
enum class Writers {
    // The caller holds a lock that keeps every other writer of this name out, so a temporary found under the
    // fixed name was left by a writer that died, and is removed.
    OneAtATime,
    // Writers may overlap; each makes a temporary of its own name.
    Many,
};

// What went wrong in a replacement: the error number and the step it failed in.
struct WriteFault {
    int error = 0;
    char const* step = "";
    explicit operator bool() const { return error != 0; }
};

// Writes the bytes as the file `name` of the folder, atomically and durably: a new temporary, made with
// O_EXCL beside it, is written, flushed and renamed over the name inside the same folder, and the folder is
// flushed. A reader sees the old file or the new one, never a part, and a link at either name leads nowhere.
// The file ends up owner-only.
WriteFault ReplaceFileIn(CheckedFolder const& folder, std::string const& name, std::span<uint8_t const> bytes,
                         Writers writers);

} // namespace platform::files
