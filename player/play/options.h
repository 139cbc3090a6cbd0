#pragma once

// The player's command line.
#include <cstdint>
#include <optional>
#include <string>

namespace player {

// The effect's output types, in the order it offers them.
enum class OutputKind : uint32_t { Sdr10 = 0, Half = 1, Pq10 = 2, Sdr8 = 3, HalfRelative = 4 };

struct DisplayOption {
    float peak = 500.0f;                                                               // cd/m2
    float minimum = 0.05f;                                                             // cd/m2
    float primaries[8] = {0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.3127f, 0.329f}; // P3-D65
};

struct Options {
    std::string clip;     // empty: the built-in scene; "-": standard input
    std::string rpusFile; // RPU list of the clip
    uint32_t width = 1920, height = 1080;
    uint32_t frames = 120;
    bool sizeGiven = false;   // --size: the built-in scene's only
    bool framesGiven = false; // --frames: with a clip, its first frames
    OutputKind output = OutputKind::Sdr8;
    DisplayOption display;
    std::string profile;
    std::optional<float> lux;
    bool videoProcessor = false;
    bool systemMemory = false;
    std::string png, raw;
    bool stats = false;
    bool verbose = false;
    bool help = false; // --help or -h: the usage, and nothing played
};

struct OptionsResult {
    std::optional<Options> options;
    std::string error; // one line that names the argument and points at the usage
};

OptionsResult ParseOptions(int argc, const char* const* argv);

} // namespace player
