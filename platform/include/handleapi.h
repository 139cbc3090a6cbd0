#pragma once

// Kernel object handles.
#include <windef.h>

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

// Closes a handle of an event or a semaphore. FALSE for a handle that is not open.
extern "C" BOOL WINAPI CloseHandle(HANDLE hObject);
