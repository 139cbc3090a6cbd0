#include "player/play/y4m.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "player/play/printable.h"

namespace player {

namespace {

constexpr std::string_view kSignature = "YUV4MPEG2";
constexpr std::string_view kFrameMarker = "FRAME";
// Frame sizes above this are refused before anything is sized by them.
constexpr uint32_t kMaxSide = 16384;
constexpr uint32_t kP010Shift = 6; // ten bits at the top of a 16-bit word
constexpr uint16_t kTenBitMask = 0x3FF;

struct Colourspace {
    std::string_view tag;
    uint32_t bitDepth;
};
// The 4:2:0 layouts; the chroma siting variants share one sample layout.
constexpr Colourspace kColourspaces[] = {
    {"420", 8}, {"420jpeg", 8}, {"420mpeg2", 8}, {"420paldv", 8}, {"420p10", 10},
};

bool ParseNumber(std::string_view text, uint32_t& value) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool ParseRatio(std::string_view text, uint32_t& numerator, uint32_t& denominator) {
    const size_t colon = text.find(':');
    return colon != std::string_view::npos && ParseNumber(text.substr(0, colon), numerator) &&
           ParseNumber(text.substr(colon + 1), denominator);
}

// One parameter of the header: a letter and its value. Unknown letters are kept by the format for tools
// that know them, and ignored here.
std::string ApplyParameter(std::string_view token, Y4mHeader& header, bool& sawWidth, bool& sawHeight) {
    const char key = token[0];
    const std::string_view value = token.substr(1);
    if (key == 'W') {
        sawWidth = ParseNumber(value, header.width);
        if (!sawWidth) return "width " + Printable(value) + " is not a number";
    } else if (key == 'H') {
        sawHeight = ParseNumber(value, header.height);
        if (!sawHeight) return "height " + Printable(value) + " is not a number";
    } else if (key == 'F') {
        if (!ParseRatio(value, header.rateNumerator, header.rateDenominator) || header.rateNumerator == 0 ||
            header.rateDenominator == 0)
            return "frame rate " + Printable(value) + " is not a ratio";
    } else if (key == 'I') {
        if (value != "p" && value != "?") return "interlaced clips (I" + Printable(value) + ") are not supported";
    } else if (key == 'C') {
        for (const Colourspace& space : kColourspaces) {
            if (value == space.tag) {
                header.bitDepth = space.bitDepth;
                return {};
            }
        }
        return "colour space C" + Printable(value) + " is not supported (4:2:0 at 8 or 10 bits only)";
    }
    return {};
}

} // namespace

size_t Y4mHeader::FrameBytes() const {
    const size_t sample = bitDepth > 8 ? 2 : 1;
    const size_t luma = size_t{width} * height;
    return (luma + 2 * (luma / 4)) * sample;
}

Y4mResult ParseY4mHeader(std::span<const uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const size_t newline = text.find('\n');
    if (newline == std::string_view::npos)
        return {std::nullopt, bytes.size() >= kY4mLongestLine
                                  ? "the header line is longer than " + std::to_string(kY4mLongestLine) + " bytes"
                                  : "the header is cut off"};
    const std::string_view line = text.substr(0, newline);
    if (line.substr(0, kSignature.size()) != kSignature ||
        (line.size() > kSignature.size() && line[kSignature.size()] != ' '))
        return {std::nullopt, "not a YUV4MPEG2 clip"};

    Y4mHeader header;
    header.headerBytes = newline + 1;
    bool sawWidth = false, sawHeight = false;
    size_t at = kSignature.size();
    while (at < line.size()) {
        const size_t start = line.find_first_not_of(' ', at);
        if (start == std::string_view::npos) break;
        const size_t end = std::min(line.find(' ', start), line.size());
        std::string error = ApplyParameter(line.substr(start, end - start), header, sawWidth, sawHeight);
        if (!error.empty()) return {std::nullopt, error};
        at = end;
    }
    if (!sawWidth || !sawHeight) return {std::nullopt, "the header gives no frame size"};
    if (header.width == 0 || header.height == 0 || header.width > kMaxSide || header.height > kMaxSide)
        return {std::nullopt, "frame size " + std::to_string(header.width) + "x" + std::to_string(header.height) +
                                  " is out of range"};
    // The effect's 4:2:0 surfaces pair rows and columns.
    if (header.width % 2 || header.height % 2)
        return {std::nullopt,
                "frame size " + std::to_string(header.width) + "x" + std::to_string(header.height) + " is odd"};
    return {header, {}};
}

size_t Y4mFrameLineBytes(std::span<const uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.substr(0, kFrameMarker.size()) != kFrameMarker) return 0;
    if (text.size() > kFrameMarker.size() && text[kFrameMarker.size()] != ' ' && text[kFrameMarker.size()] != '\n')
        return 0;
    const size_t newline = text.find('\n');
    return newline == std::string_view::npos ? 0 : newline + 1;
}

std::vector<uint8_t> Y4mToSemiPlanar(const Y4mHeader& header, std::span<const uint8_t> planes) {
    const size_t luma = size_t{header.width} * header.height;
    const size_t chroma = luma / 4;
    std::vector<uint8_t> out(header.FrameBytes());
    if (planes.size() < out.size()) return {};
    if (header.bitDepth == 8) {
        std::memcpy(out.data(), planes.data(), luma);
        const uint8_t* cb = planes.data() + luma;
        const uint8_t* cr = cb + chroma;
        for (size_t i = 0; i < chroma; ++i) {
            out[luma + 2 * i] = cb[i];
            out[luma + 2 * i + 1] = cr[i];
        }
        return out;
    }
    // Little-endian words in, little-endian words out, moved to the top of the word.
    const auto word = [&](size_t index) {
        const uint16_t value = static_cast<uint16_t>(planes[2 * index] | planes[2 * index + 1] << 8);
        return static_cast<uint16_t>((value & kTenBitMask) << kP010Shift);
    };
    const auto put = [&](size_t index, uint16_t value) {
        out[2 * index] = static_cast<uint8_t>(value);
        out[2 * index + 1] = static_cast<uint8_t>(value >> 8);
    };
    for (size_t i = 0; i < luma; ++i) put(i, word(i));
    for (size_t i = 0; i < chroma; ++i) {
        put(luma + 2 * i, word(luma + i));
        put(luma + 2 * i + 1, word(luma + chroma + i));
    }
    return out;
}

} // namespace player
