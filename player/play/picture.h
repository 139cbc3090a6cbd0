#pragma once

// The last frame as a picture: any of the effect's output formats turned into 8-bit sRGB values and
// written as a PNG file.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "player/play/options.h"

namespace player {

// RGB bytes, rows packed, from one output frame (rows packed in the output's format). displayPeak is the
// peak of the display the frame was rendered for, in cd/m2.
std::vector<uint8_t> ToSrgb8(OutputKind kind, std::span<const uint8_t> frame, uint32_t width, uint32_t height,
                             float displayPeak);

// An error line naming the file when it cannot be written (a folder, or in a folder that does not exist or
// that the user cannot write into), or empty. Checked before the first frame; the file is not made.
std::string CheckWritable(const std::string& path);

// An error line naming the file, or empty.
std::string WritePng(const std::string& path, std::span<const uint8_t> rgb, uint32_t width, uint32_t height);

// IEEE 754 half precision to single.
float HalfToFloat(uint16_t half);

} // namespace player
