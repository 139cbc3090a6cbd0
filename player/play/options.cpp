/*
 * Turns the argument list into an Options value or a single error line. ParseOptions tries an
 * argument as a flag, then as a value option through ApplyValueOption, and takes what is left as
 * the clip; the first error ends parsing. The tables tie option names to a member or a setter, and
 * a setter returns an empty string on success. Rules that span several options wait until the loop
 * has ended, so the order of arguments does not matter to them.
 */
#include "player/play/options.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace player {

namespace {

struct OutputRow {
    std::string_view name;
    OutputKind kind;
};
constexpr OutputRow kOutputs[] = {
    {"sdr10", OutputKind::Sdr10},
    {"half", OutputKind::Half},
    {"pq10", OutputKind::Pq10},
    {"sdr8", OutputKind::Sdr8},
    {"half-relative", OutputKind::HalfRelative},
};

constexpr uint32_t kMaxSide = 16384;
constexpr size_t kDisplayShort = 2, kDisplayLong = 10; // peak and minimum, then four chromaticity pairs

// from_chars stops at the first character it cannot use, so its success alone is not enough: "12a"
// yields 12 and is refused because end falls short of the text. A sign or a leading space fails,
// and so does a number too large for 32 bits.
bool ParseUnsigned(std::string_view text, uint32_t& value) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// from_chars accepts "inf" and "nan"; isfinite turns them away, so the callers' range checks never
// meet a NaN.
bool ParseFloat(std::string_view text, float& value) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// Empty parts are kept: "1920x" gives "1920" and "", and the second then fails as a number. There
// is at least one part even for empty text. The views point into text and are valid only as long
// as it is.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t at = 0;
    for (;;) {
        const size_t next = text.find(separator, at);
        parts.push_back(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        if (next == std::string_view::npos) return parts;
        at = next + 1;
    }
}

using Setter = std::string (*)(std::string_view value, Options& options);

std::string SetSize(std::string_view value, Options& o) {
    const std::vector<std::string_view> parts = Split(value, 'x');
    if (parts.size() != 2 || !ParseUnsigned(parts[0], o.width) || !ParseUnsigned(parts[1], o.height) || o.width == 0 ||
        o.height == 0 || o.width > kMaxSide || o.height > kMaxSide || o.width % 2 || o.height % 2)
        return "expected an even WxH up to 16384, got '" + std::string(value) + "'";
    o.sizeGiven = true;
    return {};
}
std::string SetFrames(std::string_view value, Options& o) {
    if (!ParseUnsigned(value, o.frames) || o.frames == 0)
        return "expected a positive count, got '" + std::string(value) + "'";
    o.framesGiven = true;
    return {};
}
std::string SetOutput(std::string_view value, Options& o) {
    for (const OutputRow& row : kOutputs) {
        if (row.name == value) {
            o.output = row.kind;
            return {};
        }
    }
    return "expected sdr10, half, pq10, sdr8 or half-relative, got '" + std::string(value) + "'";
}
std::string SetDisplay(std::string_view value, Options& o) {
    const std::vector<std::string_view> parts = Split(value, ',');
    float numbers[kDisplayLong] = {};
    // The count is settled before the loop runs, which keeps the index inside the ten slots of
    // numbers.
    bool ok = parts.size() == kDisplayShort || parts.size() == kDisplayLong;
    for (size_t i = 0; ok && i < parts.size(); ++i) ok = ParseFloat(parts[i], numbers[i]) && numbers[i] >= 0;
    if (!ok || numbers[0] <= numbers[1])
        return "expected PEAK,MIN[,RX,RY,GX,GY,BX,BY,WX,WY] with PEAK above MIN, got '" + std::string(value) + "'";
    o.display.peak = numbers[0];
    o.display.minimum = numbers[1];
    // In the short form the primaries keep what they held: the defaults, or the values of an
    // earlier --display.
    if (parts.size() == kDisplayLong) std::copy(numbers + kDisplayShort, numbers + kDisplayLong, o.display.primaries);
    return {};
}
std::string SetLux(std::string_view value, Options& o) {
    float lux = 0;
    if (!ParseFloat(value, lux) || lux < 0) return "expected a reading in lux, got '" + std::string(value) + "'";
    o.lux = lux;
    return {};
}
std::string SetRpus(std::string_view value, Options& o) {
    o.rpusFile = value;
    return {};
}
std::string SetProfile(std::string_view value, Options& o) {
    o.profile = value;
    return {};
}
std::string SetPng(std::string_view value, Options& o) {
    o.png = value;
    return {};
}
std::string SetRaw(std::string_view value, Options& o) {
    o.raw = value;
    return {};
}

struct ValueOption {
    std::string_view name;
    Setter set;
};
constexpr ValueOption kValueOptions[] = {
    {"--rpus", SetRpus},     {"--size", SetSize},       {"--frames", SetFrames},
    {"--output", SetOutput}, {"--display", SetDisplay}, {"--profile", SetProfile},
    {"--lux", SetLux},       {"--png", SetPng},         {"--raw", SetRaw},
};

// A pointer to member lets one loop set any of these bools; two names may share one, as --help and
// -h do.
struct FlagOption {
    std::string_view name;
    bool Options::*flag;
};
constexpr FlagOption kFlags[] = {
    {"--video-processor", &Options::videoProcessor},
    {"--system-memory", &Options::systemMemory},
    {"--stats", &Options::stats},
    {"--verbose", &Options::verbose},
    {"--help", &Options::help},
    {"-h", &Options::help},
};

constexpr char kSeeUsage[] = "; see spectrane-play --help";

OptionsResult Refuse(const std::string& line) {
    return {std::nullopt, line + kSeeUsage};
}

// An option's value follows it as the next argument or after '='.
std::string ApplyValueOption(std::string_view argument, int& i, int argc, const char* const* argv, Options& o,
                             bool& matched) {
    // With "--lux=50" the '=' at index 5 makes the match and "50" is the value; "--luxury" has no
    // '=' there, so the search moves on to the next row.
    for (const ValueOption& option : kValueOptions) {
        std::string_view value;
        if (argument == option.name) {
            if (i + 1 >= argc) return std::string(option.name) + ": a value is missing";
            // Moves the caller's index as well, so ParseOptions does not read the value again as
            // an argument of its own.
            value = argv[++i];
        } else if (argument.size() > option.name.size() && argument.substr(0, option.name.size()) == option.name &&
                   argument[option.name.size()] == '=') {
            value = argument.substr(option.name.size() + 1);
        } else {
            continue;
        }
        matched = true;
        // An empty value would otherwise read as the option not given at all.
        if (value.empty()) return std::string(option.name) + ": a value is missing";
        std::string error = option.set(value, o);
        return error.empty() ? error : std::string(option.name) + ": " + error;
    }
    return {};
}

} // namespace

OptionsResult ParseOptions(int argc, const char* const* argv) {
    Options o;
    bool haveClip = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        bool matched = false;
        for (const FlagOption& flag : kFlags) {
            if (argument == flag.name) {
                o.*flag.flag = true;
                matched = true;
            }
        }
        if (matched) continue;
        std::string error = ApplyValueOption(argument, i, argc, argv, o, matched);
        if (!error.empty()) return Refuse(error);
        if (matched) continue;
        // A lone "-" passes this test and becomes the clip, which stands for standard input.
        if (argument.size() > 1 && argument[0] == '-') return Refuse(std::string(argument) + ": unknown option");
        if (haveClip) return Refuse(std::string(argument) + ": only one clip can be played");
        o.clip = argument;
        haveClip = true;
    }
    // Help comes ahead of the combination checks, so it wins over a clash such as --size with a
    // clip; a bad argument has already been refused in the loop.
    if (o.help) return {o, {}};
    if (!o.rpusFile.empty() && !haveClip) return Refuse("--rpus: the built-in clip makes its own RPUs");
    if (o.sizeGiven && haveClip) return Refuse("--size: a clip has the size its header gives");
    return {o, {}};
}

} // namespace player
