#pragma once

// Wide formatting of the C runtime, with the runtime's own conversions: in a wide format "%s" and "%c" take
// wide text and "%S" and "%C" narrow text, "%hs" is always narrow and "%ls" always wide, "l" on an integer
// means 32 bits (long is 32 bits wide) and "I64" means 64.
#include <cstdarg>
#include <cstddef>

#define _TRUNCATE (static_cast<size_t>(-1))

extern "C" {
// The length of the formatted text in characters, without the terminating zero; -1 for a bad format.
int _vscwprintf(const wchar_t* format, va_list args);
int _scwprintf(const wchar_t* format, ...);
// Formats into the buffer, always terminated. With count _TRUNCATE a text that does not fit is cut and the
// result is -1; otherwise at most count characters are written and a text that does not fit is refused (an
// empty buffer, -1).
int _vsnwprintf_s(wchar_t* buffer, size_t sizeOfBuffer, size_t count, const wchar_t* format, va_list args);
int _snwprintf_s(wchar_t* buffer, size_t sizeOfBuffer, size_t count, const wchar_t* format, ...);
}
