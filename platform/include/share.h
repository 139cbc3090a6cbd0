#pragma once

// File sharing modes of the runtime library's _fsopen.
#include <cstdio>

#define _SH_DENYRW 0x10
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40

// Opens a file by its Windows path (drive letter, backslashes) with the given sharing mode.
extern "C" FILE* _fsopen(const char* filename, const char* mode, int shflag);
