#pragma once

// The system's message texts for status codes.
#include <cstdarg>

#include <windef.h>

#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000

extern "C" {

// With FORMAT_MESSAGE_FROM_SYSTEM: the system's text for the message identifier (a status code, or a Win32
// error code), ending in "\r\n", into the buffer of nSize characters. Returns the characters written without
// the terminating zero; 0 when the system has no text for the code or the text does not fit. The texts are
// those of one language, whatever dwLanguageId asks for, and have no inserts.
DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPWSTR lpBuffer,
                            DWORD nSize, va_list* Arguments);

} // extern "C"

#ifdef UNICODE
#define FormatMessage FormatMessageW
#endif
