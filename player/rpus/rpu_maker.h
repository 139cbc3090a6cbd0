#pragma once

// What spectrane-rpus writes for a clip: per frame an RPU with the identity mapping at the clip's bit depth,
// the PQ signal description of the built-in scene, and a level-1 block measured from the frame's luma (or
// given outright), with optional trims for one target display and a version block.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "player/play/y4m.h"

namespace rpu_maker {

struct Level1 {
    uint16_t minPq = 0, maxPq = 0, averagePq = 0; // 12-bit PQ codes
};

// Six trims as the metadata gives them, 0 being none: slope, offset, power, chroma weight, saturation gain and
// ms weight.
constexpr size_t kTrimCount = 6;
struct Trim {
    uint32_t target = 0; // level 2: the target's peak as a 12-bit PQ code; level 8: the target display index
    float values[kTrimCount] = {};
};

struct Options {
    std::string clip; // "-": standard input
    std::string out;  // empty: standard output
    std::optional<Level1> level1;
    std::optional<Trim> trim2, trim8;
    std::optional<uint32_t> version; // the level-254 block's version index
    bool help = false;
};

struct OptionsResult {
    std::optional<Options> options;
    std::string error; // one line naming the argument
};

OptionsResult ParseOptions(int argc, const char* const* argv);

extern const char kUsage[];

// The luma's darkest, brightest and average sample in 12-bit PQ: video-range codes taken as PQ R'G'B' luma.
// planes is one frame as the clip holds it (the luma plane first).
Level1 MeasureLuma(const player::Y4mHeader& header, std::span<const uint8_t> planes);

// The RPU, from rpu_type on, of one frame.
std::vector<uint8_t> MakeRpu(const Options& options, uint32_t bitDepth, const Level1& level1, bool firstFrame);

} // namespace rpu_maker
