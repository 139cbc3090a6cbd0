/*
 * Splits the text at line feeds and decodes each piece from pairs of hexadecimal digits into one
 * byte vector, so that an entry's index is its line number less one. The first line refused ends
 * the parse, and the result then holds that line's number and reason but no list.
 */
#include "player/play/rpu_list.h"

#include <string_view>

#include "player/play/printable.h"

namespace player {

namespace {

// An RPU is small; a line beyond this is not one, and nothing is sized by it.
constexpr size_t kMaxRpuBytes = 1 << 16;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

size_t LongestRpuLine() {
    return 2 * kMaxRpuBytes + 1;
}

std::string ParseRpuLine(std::string_view line, std::vector<uint8_t>& rpu) {
    rpu.clear();
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1); // lists written on Windows
    // With an even length, line[at + 1] below stays in range.
    if (line.size() % 2) return "an odd number of hexadecimal digits";
    if (line.size() / 2 > kMaxRpuBytes) return "longer than " + std::to_string(kMaxRpuBytes) + " bytes";
    rpu.reserve(line.size() / 2);
    for (size_t at = 0; at < line.size(); at += 2) {
        const int high = HexDigit(line[at]);
        const int low = HexDigit(line[at + 1]);
        // The leftmost bad digit is quoted: "0g" has a good high digit, so the character at at + 1
        // is named.
        if (high < 0 || low < 0)
            return "'" + Printable(line.substr(high < 0 ? at : at + 1, 1)) + "' is not hexadecimal";
        rpu.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return {};
}

RpuListResult ParseRpuList(std::span<const uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::vector<std::vector<uint8_t>> rpus;
    size_t at = 0;
    size_t number = 1;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        std::vector<uint8_t> rpu;
        std::string error = ParseRpuLine(line, rpu);
        if (!error.empty()) return {std::nullopt, "line " + std::to_string(number) + ": " + error};
        rpus.push_back(std::move(rpu));
        // Skips the line feed. A final one adds no entry: "AB\n" gives one RPU, "AB\n\n" a second,
        // empty one.
        at = end + 1;
        ++number;
    }
    return {std::move(rpus), {}};
}

} // namespace player
