// RoOriginateError: the originated error's text goes to the debugger, where a developer meets it.
#include <debugapi.h>
#include <roerrorapi.h>
#include <winstring.h>

#include <cwchar>
#include <string>

extern "C" BOOL WINAPI RoOriginateError(HRESULT error, HSTRING message) {
    if (SUCCEEDED(error)) return FALSE;
    UINT32 length = 0;
    const wchar_t* text = WindowsGetStringRawBuffer(message, &length);
    wchar_t code[32];
    std::swprintf(code, std::size(code), L"Error 0x%08X: ", static_cast<unsigned>(error));
    const std::wstring line = code + std::wstring(text, length) + L"\r\n";
    OutputDebugStringW(line.c_str());
    return TRUE;
}
