#pragma once

// Where the machine's Windows paths lie on this computer: drive X: is the folder X under HomeDirectory().
#include <string>
#include <string_view>

namespace platform::machine {

// "C:\tmp\spx_debug.txt" -> HomeDirectory() + "/C/tmp/spx_debug.txt". Either slash separates; "." and ".."
// are resolved as Windows does, never above the drive's root; a path from the root ("\tmp") lies on C:.
// A relative path keeps its place relative to the working folder, with its separators turned.
std::string LinuxPath(std::string_view windowsPath);

} // namespace platform::machine
