#include "sxrenderplugin/effect/library_module.h"

HMODULE m_hModule = nullptr;

std::wstring LibraryPath() {
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(m_hModule, path, MAX_PATH + 1);
    // A path that filled the buffer was cut.
    return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(path, length);
}
