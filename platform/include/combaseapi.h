#pragma once

// Task memory, which callers free when a call hands them a string or an array, and GUID text.
#include "guiddef.h"
#include "windef.h"

extern "C" {
LPVOID WINAPI CoTaskMemAlloc(SIZE_T bytes);
void WINAPI CoTaskMemFree(LPVOID memory);
// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; returns the characters written with the
// terminating zero (39), or 0 when the buffer is too short.
int WINAPI StringFromGUID2(REFGUID guid, LPWSTR text, int capacity);
}
