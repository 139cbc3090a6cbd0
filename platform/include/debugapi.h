#pragma once

// Output to an attached debugger.
#include <windef.h>

extern "C" {

BOOL WINAPI IsDebuggerPresent();
void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
void WINAPI OutputDebugStringW(LPCWSTR lpOutputString);

} // extern "C"

#ifdef UNICODE
#define OutputDebugString OutputDebugStringW
#else
#define OutputDebugString OutputDebugStringA
#endif
