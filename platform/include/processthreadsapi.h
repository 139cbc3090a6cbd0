#pragma once

// The calling thread and process.
#include <windef.h>

extern "C" {

// Gives the rest of the time slice to another ready thread.
BOOL WINAPI SwitchToThread();
DWORD WINAPI GetCurrentThreadId();
DWORD WINAPI GetCurrentProcessId();

} // extern "C"
