#pragma once

// A debugger attached to the process. While one is, IsDebuggerPresent is true and every OutputDebugString
// text is kept, in order, for the test to read; without one the texts go nowhere, as on Windows.
#include <cstddef>
#include <string>
#include <vector>

namespace platform::machine {

// Attaching starts with an empty output.
void AttachDebugger();
void DetachDebugger();

// The texts written since the debugger was attached, one per call, wide ones converted to UTF-8.
std::vector<std::string> DebuggerOutput();
// The texts from the first-th on (none when fewer have come), so that a test which follows a long output
// reads each text once.
std::vector<std::string> DebuggerOutput(size_t first);

} // namespace platform::machine
