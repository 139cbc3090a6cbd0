#pragma once

// Records shared by the kernel calls: security attributes and the critical section.
#include <windef.h>

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using PSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// A recursive lock of one process. Its fields belong to the layer: initialise, enter, leave and delete it
// through the calls of synchapi.h only.
struct CRITICAL_SECTION {
    void* LockObject;
    DWORD SpinCount;
};
using PCRITICAL_SECTION = CRITICAL_SECTION*;
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
