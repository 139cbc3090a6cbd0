#include "player/rpus/rpu_maker.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "player/authoring/pq_signal.h"
#include "player/authoring/rpu_writer.h"

namespace rpu_maker {

namespace {

constexpr uint32_t kLevelMinMaxAverage = 1, kLevelTrims = 2, kLevelTargetTrims = 8, kLevelVersion = 254;
constexpr uint32_t kPq12Max = 4095;
constexpr uint32_t kDmMode = 0;
constexpr uint32_t kMaxTargetIndex = 255, kMaxVersion = 255;
// Trims are coded as value + 1/2 in units of 2^-12, the ms weight as value + 1 in units of 2^-11.
constexpr float kTrimOffset = 0.5f, kTrimScale = 4096.0f, kMsOffset = 1.0f, kMsScale = 2048.0f;
constexpr uint32_t kTrimCodeMax = 4095;

bool ParseNumber(std::string_view text, float& value) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

bool ParseNumber(std::string_view text, uint32_t& value) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (size_t at = 0;;) {
        const size_t next = text.find(separator, at);
        parts.push_back(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        if (next == std::string_view::npos) return parts;
        at = next + 1;
    }
}

std::string SetLevel1(std::string_view value, Options& o) {
    const std::vector<std::string_view> parts = Split(value, ',');
    uint32_t codes[3] = {};
    bool ok = parts.size() == 3;
    for (size_t i = 0; ok && i < 3; ++i) ok = ParseNumber(parts[i], codes[i]) && codes[i] <= kPq12Max;
    if (!ok || codes[0] > codes[2] || codes[2] > codes[1])
        return "expected MIN,MAX,AVG in 12-bit PQ (0 to 4095, MIN <= AVG <= MAX), got '" + std::string(value) + "'";
    o.level1 =
        Level1{static_cast<uint16_t>(codes[0]), static_cast<uint16_t>(codes[1]), static_cast<uint16_t>(codes[2])};
    return {};
}

// TARGET:T1[,T2...]: the target, then up to six trims in their order; the ones left out are none.
std::string ParseTrim(std::string_view value, uint32_t largestTarget, std::optional<Trim>& trim) {
    const size_t colon = value.find(':');
    Trim t;
    bool ok =
        colon != std::string_view::npos && ParseNumber(value.substr(0, colon), t.target) && t.target <= largestTarget;
    const std::vector<std::string_view> parts =
        ok ? Split(value.substr(colon + 1), ',') : std::vector<std::string_view>{};
    ok = ok && parts.size() <= kTrimCount;
    for (size_t i = 0; ok && i < parts.size(); ++i) ok = ParseNumber(parts[i], t.values[i]);
    if (!ok)
        return "expected TARGET:SLOPE[,OFFSET,POWER,CHROMA,SATURATION,MS] with TARGET up to " +
               std::to_string(largestTarget) + ", got '" + std::string(value) + "'";
    trim = t;
    return {};
}

std::string SetTrim2(std::string_view value, Options& o) {
    return ParseTrim(value, kPq12Max, o.trim2);
}
std::string SetTrim8(std::string_view value, Options& o) {
    return ParseTrim(value, kMaxTargetIndex, o.trim8);
}
std::string SetVersion(std::string_view value, Options& o) {
    uint32_t version = 0;
    if (!ParseNumber(value, version) || version > kMaxVersion)
        return "expected a version index from 0 to 255, got '" + std::string(value) + "'";
    o.version = version;
    return {};
}
std::string SetOut(std::string_view value, Options& o) {
    o.out = value;
    return {};
}

struct ValueOption {
    std::string_view name;
    std::string (*set)(std::string_view, Options&);
};
constexpr ValueOption kValueOptions[] = {
    {"--level1", SetLevel1}, {"--trim2", SetTrim2}, {"--trim8", SetTrim8}, {"--version", SetVersion}, {"--out", SetOut},
};

int64_t TrimCode(float value, float offset, float scale) {
    return std::clamp<int64_t>(std::lround((value + offset) * scale), 0, kTrimCodeMax);
}

std::vector<int64_t> TrimFields(const Trim& trim) {
    std::vector<int64_t> fields = {trim.target};
    for (size_t i = 0; i + 1 < kTrimCount; ++i) fields.push_back(TrimCode(trim.values[i], kTrimOffset, kTrimScale));
    fields.push_back(TrimCode(trim.values[kTrimCount - 1], kMsOffset, kMsScale));
    return fields;
}

} // namespace

const char kUsage[] = R"(usage: spectrane-rpus CLIP.y4m [options] > CLIP.rpus

Writes an RPU list for a 4:2:0 y4m clip (8 bits or C420p10), one line a frame, for spectrane-play --rpus.
Each RPU maps the clip's samples as they are (the identity at the clip's bit depth), describes the signal as
BT.2020 video-range PQ mastered on a 4,000 cd/m2 display, and carries a level-1 block: the frame's darkest,
brightest and average luma in 12-bit PQ, measured frame by frame.

  CLIP.y4m                 the clip; - reads standard input
  --out FILE               the list (default: standard output)
  --level1 MIN,MAX,AVG     the same level 1 for every frame instead, in 12-bit PQ codes
  --trim2 PEAK:T[,T...]    a level-2 trim for the target whose peak is PEAK (12-bit PQ code)
  --trim8 INDEX:T[,T...]   a level-8 trim for target display INDEX
                           trims in order: slope, offset, power, chroma weight, saturation gain, ms weight;
                           0 is none, and the ones left out are none
  --version INDEX          a level-254 block with this version index (none by default)
  -h, --help               this text
)";

OptionsResult ParseOptions(int argc, const char* const* argv) {
    Options o;
    bool haveClip = false;
    const auto refuse = [](const std::string& line) {
        return OptionsResult{std::nullopt, line + "; see spectrane-rpus --help"};
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            o.help = true;
            continue;
        }
        bool matched = false;
        for (const ValueOption& option : kValueOptions) {
            std::string_view value;
            if (argument == option.name) {
                if (i + 1 >= argc) return refuse(std::string(option.name) + ": a value is missing");
                value = argv[++i];
            } else if (argument.substr(0, option.name.size()) == option.name && argument.size() > option.name.size() &&
                       argument[option.name.size()] == '=') {
                value = argument.substr(option.name.size() + 1);
            } else {
                continue;
            }
            matched = true;
            // An empty value would otherwise read as the option not given at all.
            if (value.empty()) return refuse(std::string(option.name) + ": a value is missing");
            if (std::string error = option.set(value, o); !error.empty())
                return refuse(std::string(option.name) + ": " + error);
            break;
        }
        if (matched) continue;
        if (argument.size() > 1 && argument[0] == '-') return refuse(std::string(argument) + ": unknown option");
        if (haveClip) return refuse(std::string(argument) + ": only one clip at a time");
        o.clip = argument;
        haveClip = true;
    }
    if (!haveClip && !o.help) return refuse("no clip given");
    return {o, {}};
}

Level1 MeasureLuma(const player::Y4mHeader& header, std::span<const uint8_t> planes) {
    // Video range: black at 16 and white at 235, scaled by the extra bits of a deeper clip.
    const double scale = header.bitDepth > 8 ? 4.0 : 1.0;
    const double black = 16.0 * scale, span = 219.0 * scale;
    const size_t samples = size_t{header.width} * header.height;
    uint32_t low = UINT32_MAX, high = 0;
    double sum = 0;
    for (size_t i = 0; i < samples; ++i) {
        const uint32_t code =
            header.bitDepth > 8 ? (uint32_t{planes[2 * i]} | uint32_t{planes[2 * i + 1]} << 8) & 0x3FF : planes[i];
        low = std::min(low, code);
        high = std::max(high, code);
        sum += code;
    }
    const auto pq = [&](double code) {
        return static_cast<uint16_t>(std::lround(std::clamp((code - black) / span, 0.0, 1.0) * kPq12Max));
    };
    return {pq(low), pq(high), pq(samples ? sum / static_cast<double>(samples) : 0.0)};
}

std::vector<uint8_t> MakeRpu(const Options& options, uint32_t bitDepth, const Level1& level1, bool firstFrame) {
    rpu_writer::Rpu rpu = rpu_writer::IdentityRpu();
    const uint32_t top = (1u << bitDepth) - 1;
    rpu.seq->bl_bit_depth = rpu.seq->el_bit_depth = bitDepth;
    for (auto& pivots : rpu.pivots) pivots = {0, top};
    rpu.nlq_pivots = {0, top};
    rpu_writer::DmPayload dm;
    rpu_writer::DescribePqSignal(dm);
    dm.scene_refresh_flag = firstFrame ? 1 : 0;
    dm.blocks.push_back({kLevelMinMaxAverage, {level1.minPq, level1.maxPq, level1.averagePq}});
    if (options.trim2) dm.blocks.push_back({kLevelTrims, TrimFields(*options.trim2)});
    if (options.trim8) dm.blocks.push_back({kLevelTargetTrims, TrimFields(*options.trim8)});
    if (options.version) dm.blocks.push_back({kLevelVersion, {kDmMode, *options.version}});
    rpu.dm = dm;
    return rpu_writer::Write(rpu);
}

} // namespace rpu_maker
