#pragma once

// The YUV4MPEG2 clip format: a header line, then per frame a "FRAME" line and the three planes of a 4:2:0
// picture (Y, then Cb, then Cr), 8-bit samples or, for C420p10, 16-bit little-endian words of which the
// low ten bits count. The parsers read bytes already in memory and do no I/O.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace player {

struct Y4mHeader {
    uint32_t width = 0, height = 0;
    uint32_t bitDepth = 8; // 8 or 10
    uint32_t rateNumerator = 24, rateDenominator = 1;
    size_t headerBytes = 0;    // the header line with its newline
    size_t FrameBytes() const; // the three planes of one frame, without the FRAME line
};

struct Y4mResult {
    std::optional<Y4mHeader> header;
    std::string error; // why the header was refused, when it was
};

// Header and FRAME lines are short: a reader takes at most this many bytes for one.
constexpr size_t kY4mLongestLine = 4096;

// The header line at the start of bytes; an incomplete line is refused as cut off, or as too long when
// bytes hold kY4mLongestLine bytes or more without its end.
Y4mResult ParseY4mHeader(std::span<const uint8_t> bytes);

// The length of the FRAME line at the start of bytes with its newline, or 0 when bytes do not start with
// one (an incomplete line included).
size_t Y4mFrameLineBytes(std::span<const uint8_t> bytes);

// One frame's planes as the effect takes them, rows packed: the luma plane, then the chroma plane with Cb and
// Cr interleaved. 8-bit clips give NV12 bytes; 10-bit clips give P010 words, the ten bits at the top.
// planes must hold FrameBytes() bytes.
std::vector<uint8_t> Y4mToSemiPlanar(const Y4mHeader& header, std::span<const uint8_t> planes);

} // namespace player
