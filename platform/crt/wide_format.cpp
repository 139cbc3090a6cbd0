// The runtime's wide formatting over the C library's: the format is rewritten to this system's conventions
// (wide "%s" is "%ls" here, 32-bit "l" is no length at all) and then formatted by vswprintf.
#include <corecrt_wstdio.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

bool IsConversion(wchar_t c) {
    return std::wcschr(L"diouxXeEfFgGaAcCsSpn%", c) != nullptr && c != 0;
}

// Rewrites one format; every directive keeps its flags, width and precision.
std::wstring Translate(const wchar_t* format) {
    std::wstring out;
    for (const wchar_t* p = format; *p; ++p) {
        out += *p;
        if (*p != L'%') continue;
        ++p;
        // Flags, width and precision pass unchanged.
        while (*p && std::wcschr(L"-+ #0123456789.*", *p)) out += *p++;
        // The length modifier, in the runtime's sense.
        enum { kNone, kShort, kLong, kLongLong, kSize } length = kNone;
        for (;;) {
            if (p[0] == L'h') {
                length = kShort;
                ++p;
            } else if (p[0] == L'l' && p[1] == L'l') {
                length = kLongLong;
                p += 2;
            } else if (p[0] == L'l' || p[0] == L'w') {
                length = kLong;
                ++p;
            } else if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
                length = kLongLong;
                p += 3;
            } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
                length = kNone;
                p += 3;
            } else if (p[0] == L'I' || p[0] == L'z' || p[0] == L'j' || p[0] == L't') {
                length = kSize;
                ++p;
            } else if (p[0] == L'L') {
                length = kLongLong;
                ++p;
            } else {
                break;
            }
        }
        wchar_t conversion = *p;
        if (!IsConversion(conversion)) {
            if (!conversion) break;
            out += conversion;
            continue;
        }
        switch (conversion) {
        case L's':
        case L'c': out += length == kShort ? L"" : L"l"; break;
        case L'S':
        case L'C':
            out += length == kLong ? L"l" : L"";
            conversion = conversion == L'S' ? L's' : L'c';
            break;
        case L'e':
        case L'E':
        case L'f':
        case L'F':
        case L'g':
        case L'G':
        case L'a':
        case L'A': out += length == kLongLong ? L"L" : L""; break;
        case L'%':
        case L'p': break;
        default: // integers
            out += length == kShort ? L"h" : length == kLongLong ? L"ll" : length == kSize ? L"z" : L"";
            break;
        }
        out += conversion;
    }
    return out;
}

} // namespace

extern "C" int _vscwprintf(const wchar_t* format, va_list args) {
    if (!format) return -1;
    std::wstring translated = Translate(format);
    // vswprintf reports only that a text did not fit, so the buffer grows until it does.
    std::wstring buffer(256, L'\0');
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        int written = std::vswprintf(buffer.data(), buffer.size(), translated.c_str(), copy);
        va_end(copy);
        if (written >= 0 && static_cast<size_t>(written) < buffer.size()) return written;
        if (buffer.size() >= (size_t{1} << 26)) return -1;
        buffer.resize(buffer.size() * 4);
    }
}

extern "C" int _scwprintf(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int length = _vscwprintf(format, args);
    va_end(args);
    return length;
}

extern "C" int _vsnwprintf_s(wchar_t* buffer, size_t sizeOfBuffer, size_t count, const wchar_t* format, va_list args) {
    if (!buffer || sizeOfBuffer == 0 || !format) return -1;
    va_list measure;
    va_copy(measure, args);
    int length = _vscwprintf(format, measure);
    va_end(measure);
    buffer[0] = L'\0';
    if (length < 0) return -1;
    size_t limit = count == _TRUNCATE ? sizeOfBuffer - 1 : count;
    bool fits = static_cast<size_t>(length) <= limit && static_cast<size_t>(length) < sizeOfBuffer;
    if (!fits && count != _TRUNCATE) return -1;
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    std::vswprintf(text.data(), text.size(), Translate(format).c_str(), args);
    size_t keep = fits ? static_cast<size_t>(length) : sizeOfBuffer - 1;
    std::wmemcpy(buffer, text.data(), keep);
    buffer[keep] = L'\0';
    return fits ? length : -1;
}

extern "C" int _snwprintf_s(wchar_t* buffer, size_t sizeOfBuffer, size_t count, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int length = _vsnwprintf_s(buffer, sizeOfBuffer, count, format, args);
    va_end(args);
    return length;
}
