// The runtime's wide formatting. Each directive is read with the runtime's conventions (wide "%s" and "%c",
// narrow "%S" and "%C", a 32-bit "l") and formatted on its own: texts here, numbers by swprintf. Narrow texts
// are UTF-8, as everywhere in the layer, so a byte that the C library's locale would refuse never fails a
// line, and a line is measured as the sum of its parts rather than by trying ever larger buffers.
#include <corecrt_wstdio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/utf8.h"

namespace {

enum class Length { kNone, kShort, kLong, kLongLong, kSize };

struct Directive {
    std::wstring flags; // "-+ #0" as written
    int width = -1;     // -1: none
    int precision = -1; // -1: none
    Length length = Length::kNone;
    wchar_t conversion = 0;
    bool valid = true; // false: a width or precision beyond the range of int, which fails the whole format
};

// A decimal count of the format; false when it does not fit an int.
bool ReadCount(const wchar_t*& p, int& value) {
    value = 0;
    bool fits = true;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        const int digit = *p - L'0';
        if (value > (std::numeric_limits<int>::max() - digit) / 10) fits = false;
        if (fits) value = value * 10 + digit;
    }
    return fits;
}

// Reads flags, width, precision and length; '*' takes its value from the arguments, as the runtime does.
const wchar_t* ParseDirective(const wchar_t* p, Directive& d, va_list& args) {
    while (*p && std::wcschr(L"-+ #0", *p)) d.flags += *p++;
    if (*p == L'*') {
        d.width = va_arg(args, int);
        if (d.width == std::numeric_limits<int>::min()) d.valid = false; // its left-aligned width has no int
        if (d.width < 0 && d.valid) {
            d.flags += L'-';
            d.width = -d.width;
        }
        ++p;
    } else if (*p >= L'0' && *p <= L'9') {
        d.valid = ReadCount(p, d.width);
    }
    if (*p == L'.') {
        ++p;
        d.precision = 0;
        if (*p == L'*') {
            d.precision = std::max(va_arg(args, int), -1); // a negative precision is none
            ++p;
        } else if (!ReadCount(p, d.precision)) {
            d.valid = false;
        }
    }
    if (p[0] == L'h') {
        d.length = Length::kShort;
        p += p[1] == L'h' ? 2 : 1;
    } else if (p[0] == L'l' && p[1] == L'l') {
        d.length = Length::kLongLong;
        p += 2;
    } else if (p[0] == L'l' || p[0] == L'w') {
        d.length = Length::kLong;
        ++p;
    } else if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
        d.length = Length::kLongLong;
        p += 3;
    } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
        p += 3;
    } else if (p[0] == L'I' || p[0] == L'z' || p[0] == L'j' || p[0] == L't') {
        d.length = Length::kSize;
        ++p;
    } else if (p[0] == L'L') {
        d.length = Length::kLongLong;
        ++p;
    }
    d.conversion = *p;
    return p;
}

// A text argument padded to the width and cut to the precision, in characters.
void PutText(std::wstring& out, const Directive& d, std::wstring_view text) {
    if (d.precision >= 0 && text.size() > static_cast<size_t>(d.precision)) text = text.substr(0, d.precision);
    const size_t pad = d.width > 0 && static_cast<size_t>(d.width) > text.size() ? d.width - text.size() : 0;
    const bool left = d.flags.find(L'-') != std::wstring::npos;
    if (!left) out.append(pad, L' ');
    out += text;
    if (left) out.append(pad, L' ');
}

// One number through swprintf with the directive's flags, width and precision and the given length and
// conversion. A number only fails to fit, so the buffer grows, bounded by what the directive can produce.
template <class Value>
void PutNumber(std::wstring& out, const Directive& d, const wchar_t* length, Value value) {
    std::wstring directive = L"%" + d.flags;
    if (d.width >= 0) directive += std::to_wstring(d.width);
    if (d.precision >= 0) directive += L"." + std::to_wstring(d.precision);
    directive += length;
    directive += d.conversion;
    // The longest long double in fixed notation has 4,933 digits before its point.
    constexpr size_t kLongestNumber = 5000;
    const size_t bound =
        kLongestNumber + static_cast<size_t>(std::max(d.width, 0)) + static_cast<size_t>(std::max(d.precision, 0));
    for (size_t size = 64;; size *= 4) {
        std::wstring buffer(std::min(size, bound) + 1, L'\0');
        const int written = std::swprintf(buffer.data(), buffer.size(), directive.c_str(), value);
        if (written >= 0) {
            out.append(buffer.data(), static_cast<size_t>(written));
            return;
        }
        if (size >= bound) return;
    }
}

bool IsNarrowText(const Directive& d) {
    const bool upper = d.conversion == L'S' || d.conversion == L'C';
    return upper ? d.length != Length::kLong : d.length == Length::kShort;
}

void PutTextArgument(std::wstring& out, const Directive& d, va_list& args) {
    const bool narrow = IsNarrowText(d);
    if (d.conversion == L's' || d.conversion == L'S') {
        if (narrow) {
            const char* text = va_arg(args, const char*);
            PutText(out, d, text ? platform::win32::WideFromUtf8(text) : std::wstring(L"(null)"));
        } else {
            const wchar_t* text = va_arg(args, const wchar_t*);
            PutText(out, d, text ? std::wstring_view(text) : std::wstring_view(L"(null)"));
        }
        return;
    }
    // A character: a narrow one is a byte of UTF-8, which alone stands for a character only below 0x80.
    const auto code = static_cast<uint32_t>(va_arg(args, int));
    constexpr wchar_t kReplacement = 0xFFFD;
    const wchar_t c =
        narrow ? (code & 0xFF) < 0x80 ? static_cast<wchar_t>(code & 0xFF) : kReplacement : static_cast<wchar_t>(code);
    PutText(out, d, std::wstring_view(&c, 1));
}

void PutIntegerArgument(std::wstring& out, const Directive& d, va_list& args) {
    const bool isSigned = d.conversion == L'd' || d.conversion == L'i';
    switch (d.length) {
    case Length::kLongLong:
        if (isSigned) return PutNumber(out, d, L"ll", va_arg(args, long long));
        return PutNumber(out, d, L"ll", va_arg(args, unsigned long long));
    case Length::kSize: return PutNumber(out, d, L"z", va_arg(args, size_t));
    case Length::kShort: return PutNumber(out, d, L"h", va_arg(args, int));
    default: // no length or "l": 32 bits, as long is on the runtime's platform
        if (isSigned) return PutNumber(out, d, L"", va_arg(args, int));
        return PutNumber(out, d, L"", va_arg(args, unsigned int));
    }
}

// The whole text of a format; a format that ends inside a directive ends there. None for a format that the
// runtime refuses.
std::optional<std::wstring> Format(const wchar_t* format, va_list args) {
    std::wstring out;
    va_list walk;
    va_copy(walk, args);
    for (const wchar_t* p = format; *p; ++p) {
        if (*p != L'%') {
            out += *p;
            continue;
        }
        const wchar_t* start = p;
        Directive d;
        p = ParseDirective(p + 1, d, walk);
        if (!d.valid) {
            va_end(walk);
            return std::nullopt;
        }
        switch (d.conversion) {
        case 0: va_end(walk); return out;
        case L'%': out += L'%'; break;
        case L's':
        case L'S':
        case L'c':
        case L'C': PutTextArgument(out, d, walk); break;
        case L'd':
        case L'i':
        case L'o':
        case L'u':
        case L'x':
        case L'X': PutIntegerArgument(out, d, walk); break;
        case L'e':
        case L'E':
        case L'f':
        case L'F':
        case L'g':
        case L'G':
        case L'a':
        case L'A':
            if (d.length == Length::kLongLong) {
                PutNumber(out, d, L"L", va_arg(walk, long double));
            } else {
                PutNumber(out, d, L"", va_arg(walk, double));
            }
            break;
        case L'p': PutNumber(out, d, L"", va_arg(walk, void*)); break;
        case L'n': va_arg(walk, void*); break; // writes nothing: a log line never stores into the caller
        default: out.append(start, p + 1); break;
        }
    }
    va_end(walk);
    return out;
}

} // namespace

extern "C" int _vscwprintf(const wchar_t* format, va_list args) {
    if (!format) return -1;
    const std::optional<std::wstring> text = Format(format, args);
    if (!text || text->size() > static_cast<size_t>(std::numeric_limits<int>::max())) return -1;
    return static_cast<int>(text->size());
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
    buffer[0] = L'\0';
    const std::optional<std::wstring> formatted = Format(format, args);
    if (!formatted) return -1;
    const std::wstring& text = *formatted;
    const size_t length = text.size();
    size_t limit = count == _TRUNCATE ? sizeOfBuffer - 1 : count;
    bool fits = length <= limit && length < sizeOfBuffer;
    if (!fits && count != _TRUNCATE) return -1;
    size_t keep = fits ? length : sizeOfBuffer - 1;
    std::wmemcpy(buffer, text.data(), keep);
    buffer[keep] = L'\0';
    return fits ? static_cast<int>(length) : -1;
}

extern "C" int _snwprintf_s(wchar_t* buffer, size_t sizeOfBuffer, size_t count, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int length = _vsnwprintf_s(buffer, sizeOfBuffer, count, format, args);
    va_end(args);
    return length;
}
