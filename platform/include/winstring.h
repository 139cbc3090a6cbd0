#pragma once

// Windows Runtime strings: immutable, counted wide strings behind an HSTRING handle. The null handle is the
// empty string.
#include <hstring.h>
#include <windef.h>
#include <winerror.h>

extern "C" {
HRESULT WINAPI WindowsCreateString(PCWSTR text, UINT32 length, HSTRING* string);
HRESULT WINAPI WindowsDeleteString(HSTRING string);
HRESULT WINAPI WindowsDuplicateString(HSTRING string, HSTRING* copy);
// The characters, zero-terminated; the length without the terminator goes to length when it is given.
PCWSTR WINAPI WindowsGetStringRawBuffer(HSTRING string, UINT32* length);
UINT32 WINAPI WindowsGetStringLen(HSTRING string);
// TRUE when a character before the end is zero.
HRESULT WINAPI WindowsStringHasEmbeddedNull(HSTRING string, BOOL* hasEmbedNull);
}
