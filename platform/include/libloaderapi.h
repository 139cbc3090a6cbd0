#pragma once

// Modules of the process: the handle of the module that holds an address, and the file a module was loaded
// from. A module handle is the address at which the module is mapped.
#include <windef.h>

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

extern "C" {

// Only the lookup by address is served (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, where lpModuleName is an
// address inside the module). Without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT the module stays loaded
// for the life of the process, since the layer has no FreeLibrary.
BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);
// The full path of the module's file, or of the program for a null handle. Returns the characters written
// without the terminating zero; when the buffer is too short, the path is cut to nSize - 1 characters and
// nSize is returned. 0 for a handle that names no module.
DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
// The layer sends no thread notifications to a module's entry point; FALSE for a null handle.
BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule);

} // extern "C"

#ifdef UNICODE
#define GetModuleHandleEx GetModuleHandleExW
#define GetModuleFileName GetModuleFileNameW
#endif
