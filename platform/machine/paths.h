#pragma once

// Where the machine's Windows paths lie on this computer: drive X: is the folder X under HomeDirectory().
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform::machine {

// "C:\tmp\spx_debug.txt" -> HomeDirectory() + "/C/tmp/spx_debug.txt". Either slash separates; "." and ".."
// are resolved as Windows does, never above the drive's root; a path from the root ("\tmp") lies on C:.
// A relative path keeps its place relative to the working folder, with its separators turned.
std::string LinuxPath(std::string_view windowsPath);

// Writes the bytes as the file at a drive path of the machine (its folders made owner-only when missing), as
// the layer writes its own files: every folder from the home down checked, a new owner-only file renamed into
// place, no link followed. Empty on success, else one line that names the file and the fault.
std::string WriteMachineFile(std::string_view windowsPath, std::span<const uint8_t> bytes);

} // namespace platform::machine
