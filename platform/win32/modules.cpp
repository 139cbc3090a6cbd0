// Modules of the process over the dynamic loader: a module handle is the base address of a mapped object.
#include <libloaderapi.h>
#include <sysinfoapi.h>

#include <dlfcn.h>
#include <linux/limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/machine/system.h"

namespace {

// The full path of the object mapped at `base`, or of the program for null; empty when none is.
std::string ModulePath(HMODULE base) {
    char resolved[PATH_MAX] = {};
    if (!base) {
        const ssize_t length = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
        return length > 0 ? std::string(resolved, static_cast<size_t>(length)) : std::string();
    }
    Dl_info info{};
    if (dladdr(base, &info) == 0 || info.dli_fbase != base || !info.dli_fname) return {};
    return realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string(info.dli_fname);
}

// File names of this machine are UTF-8; a byte that starts no valid sequence stands for itself.
std::wstring Widen(const std::string& text) {
    std::wstring wide;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const size_t extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
        char32_t code = extra ? byte & (0x3F >> extra) : byte;
        bool valid = i + extra < text.size();
        for (size_t k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        wide += valid ? static_cast<wchar_t>(code) : static_cast<wchar_t>(byte);
        i += valid ? extra + 1 : 1;
    }
    return wide;
}

} // namespace

extern "C" BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
    if (!phModule) return FALSE;
    *phModule = nullptr;
    if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) || !lpModuleName) return FALSE;
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(lpModuleName), &info) == 0 || !info.dli_fbase) return FALSE;
    if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) && info.dli_fname) {
        // One more reference on the object, never given back: the module is pinned.
        if (!dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD)) return FALSE;
    }
    *phModule = info.dli_fbase;
    return TRUE;
}

extern "C" DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    if (!lpFilename || nSize == 0) return 0;
    const std::wstring path = Widen(ModulePath(hModule));
    if (path.empty()) return 0;
    const DWORD length = static_cast<DWORD>(path.size());
    const DWORD written = length < nSize ? length : nSize - 1;
    path.copy(lpFilename, written);
    lpFilename[written] = L'\0';
    return length < nSize ? length : nSize;
}

extern "C" BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule) {
    return hLibModule ? TRUE : FALSE;
}

extern "C" BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation) {
    if (!lpVersionInformation || lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) return FALSE;
    const platform::machine::OsVersion& version = platform::machine::Os();
    lpVersionInformation->dwMajorVersion = version.major;
    lpVersionInformation->dwMinorVersion = version.minor;
    lpVersionInformation->dwBuildNumber = version.build;
    lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
    lpVersionInformation->szCSDVersion[0] = L'\0';
    return TRUE;
}
