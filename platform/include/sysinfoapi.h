#pragma once

// The system tick count, read from the machine's clock, and the version of Windows that the machine reports.
#include <windef.h>

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize; // set by the caller to the size of the record it passes
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

#define VER_PLATFORM_WIN32_NT 2

extern "C" {
ULONGLONG WINAPI GetTickCount64();
// FALSE when the record is missing or its size field is not the size of OSVERSIONINFOW.
BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
}

#ifdef UNICODE
#define GetVersionEx GetVersionExW
#define OSVERSIONINFO OSVERSIONINFOW
#endif
