#pragma once

// The library's own module: its handle, kept by the entry point at load, and the file it was loaded from.
#include <string>

#include <windows.h>

// Null until the library's entry point has run (also in a program that links the effect in directly).
extern HMODULE m_hModule;

// The full path of the library's file, at most MAX_PATH characters; empty when the loader names none.
std::wstring LibraryPath();
