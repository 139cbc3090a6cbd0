#pragma once

// The system tick count, read from the machine's clock.
#include "windef.h"

extern "C" ULONGLONG WINAPI GetTickCount64();
