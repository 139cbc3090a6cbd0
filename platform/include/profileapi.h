#pragma once

// The high-resolution performance counter, read from the machine's clock.
#include <windef.h>

extern "C" {

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);

} // extern "C"
