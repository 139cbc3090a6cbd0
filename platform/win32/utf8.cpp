/*
 * Converts between wide text and UTF-8 one scalar value at a time, and never fails: whatever
 * cannot be converted becomes the replacement character and the conversion goes on. Both
 * directions refuse surrogates and values above the Unicode range, so neither produces output that
 * the other would reject.
 */
#include "platform/win32/utf8.h"

#include <cstdint>

namespace platform::win32 {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kLargestScalar = 0x10FFFF;
constexpr uint32_t kFirstSurrogate = 0xD800, kLastSurrogate = 0xDFFF;

} // namespace

std::string Utf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wide : text) {
        auto c = static_cast<uint32_t>(wide);
        // wchar_t may be signed; a negative value becomes a huge unsigned one and is caught by the
        // upper limit.
        if (c > kLargestScalar || (c >= kFirstSurrogate && c <= kLastSurrogate)) c = kReplacement;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // U+20AC gives E2 82 AC: the top 4 bits go into the lead byte and 6 bits into each of
            // the two that follow.
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring WideFromUtf8(std::string_view text) {
    // The smallest scalar value that needs a sequence of each length: shorter encodings are refused.
    constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        const size_t length = lead < 0x80         ? 1
                              : (lead >> 5) == 6  ? 2
                              : (lead >> 4) == 14 ? 3
                              : (lead >> 3) == 30 ? 4
                                                  : 0;
        uint32_t c = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
        // The length check comes first, so the loop below never reads past the end of a cut-off
        // sequence.
        bool good = length != 0 && i + length <= text.size();
        for (size_t k = 1; good && k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            good = (next >> 6) == 2;
            c = c << 6 | (next & 0x3Fu);
        }
        good = good && c >= kSmallest[length] && c <= kLargestScalar && (c < kFirstSurrogate || c > kLastSurrogate);
        out += static_cast<wchar_t>(good ? c : kReplacement);
        // A bad sequence uses up only its first byte, so a valid character right behind it is
        // still found. The overlong C0 AF decodes to 0x2F, below the 0x80 that two bytes need, and
        // yields two replacement characters, one for each byte.
        i += good ? length : 1;
    }
    return out;
}

} // namespace platform::win32
