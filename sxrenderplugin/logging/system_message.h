#pragma once

// The system's text for a status code, for the log lines that name a failed call.
#include <windows.h>

#include <string>

namespace Util {

// Without the line break that closes the system's text; empty when the system has no text for the code.
std::wstring SystemMessage(HRESULT code);

} // namespace Util
