#pragma once

// Another user of the computer, for tests of what the layer does with files and folders that are not ours.
// Only root can act as another user; a test run by anyone else plants as itself, so that the checks of
// folder modes still hold, and the cases that need a foreign owner say that they cannot be set up.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

namespace other_user {

// The user "nobody".
constexpr uid_t kUid = 65534;
constexpr gid_t kGid = 65534;

// True when this process can act as another user.
bool Available();

// Runs `plant` in a child process that has given up this user for the other one (for good: real, effective
// and saved ids), or as this user when that is not available. True when the child returned true.
bool Run(const std::function<bool()>& plant);

// Gives the file, folder or link (not what a link leads to) to the other user; false when not available.
bool Give(const std::filesystem::path& path);

// Lets the other user pass (never read or write) through the folders above `path` that this user owns, so
// that they reach a folder shared with them as they would on a real computer.
void LetThrough(const std::filesystem::path& path);

// A symbolic link at `at` to `target`, made by whoever calls it.
bool Link(const std::filesystem::path& target, const std::filesystem::path& at);

} // namespace other_user
