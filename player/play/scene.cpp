#include "player/play/scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "player/authoring/pq_signal.h"
#include "player/authoring/rpu_writer.h"

namespace player {

namespace {

// The scene is drawn in PQ code values (0..1), which is how HDR pictures are graded: equal steps look equal.
constexpr float kSkyTopPq = 0.62f;  // about 300 cd/m2
constexpr float kSkyFootPq = 0.18f; // about 1 cd/m2
constexpr float kSkySaturation = 0.75f;
constexpr float kRampTopPq = 0.88f; // the ramp runs from black to about 3,300 cd/m2
constexpr float kBarPq = 0.51f;     // 100 cd/m2, the usual level of bars
// The sun's core pulses between about 3,400 and 3,900 cd/m2, a step of some five 12-bit codes a frame, so that
// the brightest pixel, and with it the frame's metadata, differs from one frame to the next.
constexpr float kSunCoreLowPq = 0.885f, kSunCoreStepPq = 0.00125f;
constexpr uint32_t kSunPulseFrames = 24;           // up for half of them, down for the other half
constexpr float kSunGlowPq = 0.70f;                // about 600 cd/m2 at the rim, fading outwards
constexpr float kSunRadius = 0.06f;                // of the picture height
constexpr float kGlowReach = 0.12f;                // of the picture height
constexpr float kSkyEnd = 0.62f, kRampEnd = 0.80f; // where the bands end, as a share of the height
constexpr float kHueDriftPerFrame = 0.004f;        // of a full turn

// 10-bit video range: black at 64, white at 940, chroma centred on 512 with a span of 896.
constexpr float kLumaBlack = 64.0f, kLumaSpan = 876.0f, kChromaCentre = 512.0f, kChromaSpan = 896.0f;
constexpr int kP010Shift = 6;

// BT.2020 non-constant luminance weights: the YCbCr-to-RGB matrix that the metadata carries inverts these.
constexpr float kKr = 0.2627f, kKb = 0.0593f;

struct Rgb {
    float r, g, b;
};

Rgb Hue(float turn) {
    const float h = (turn - std::floor(turn)) * 6.0f;
    const float x = 1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f);
    constexpr std::array<std::array<int, 3>, 6> kSectors = {
        {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {1, 2, 0}, {0, 2, 1}}};
    // Per sector: which channel is full (0), which ramps (1), which is empty (2).
    const auto& s = kSectors[static_cast<size_t>(std::min(h, 5.999f))];
    const float level[3] = {1.0f, x, 0.0f};
    return {level[s[0]], level[s[1]], level[s[2]]};
}

Rgb Mix(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The eight classic bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr Rgb kBars[] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};

struct Scene {
    SceneSize size;
    float hueOffset;
    float sunX, sunY; // in pixels
    float sunCorePq;

    Rgb Pixel(uint32_t x, uint32_t y) const {
        const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(size.width);
        const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(size.height);
        Rgb base;
        if (v < kSkyEnd) {
            const float level = kSkyTopPq + (kSkyFootPq - kSkyTopPq) * (v / kSkyEnd);
            const Rgb colour = Mix({1, 1, 1}, Hue(u + hueOffset), kSkySaturation);
            base = {colour.r * level, colour.g * level, colour.b * level};
        } else if (v < kRampEnd) {
            const float level = u * kRampTopPq;
            base = {level, level, level};
        } else {
            const Rgb bar = kBars[std::min<size_t>(static_cast<size_t>(u * std::size(kBars)), std::size(kBars) - 1)];
            base = {bar.r * kBarPq, bar.g * kBarPq, bar.b * kBarPq};
        }
        return WithSun(base, x, y);
    }

    Rgb WithSun(Rgb base, uint32_t x, uint32_t y) const {
        const float h = static_cast<float>(size.height);
        const float dx = static_cast<float>(x) - sunX, dy = static_cast<float>(y) - sunY;
        const float distance = std::sqrt(dx * dx + dy * dy) / h;
        if (distance <= kSunRadius) return {sunCorePq, sunCorePq, sunCorePq * 0.93f};
        const float glow = kSunGlowPq * std::max(0.0f, 1.0f - (distance - kSunRadius) / kGlowReach);
        return {std::max(base.r, glow), std::max(base.g, glow * 0.9f), std::max(base.b, glow * 0.7f)};
    }
};

struct YCbCr {
    uint16_t y, cb, cr;
};

YCbCr ToVideoRange(Rgb p) {
    const float y = kKr * p.r + (1.0f - kKr - kKb) * p.g + kKb * p.b;
    const float cb = (p.b - y) / (2.0f * (1.0f - kKb));
    const float cr = (p.r - y) / (2.0f * (1.0f - kKr));
    const auto code = [](float value) { return static_cast<uint16_t>(std::clamp(std::lround(value), 0L, 1023L)); };
    return {code(kLumaBlack + y * kLumaSpan), code(kChromaCentre + cb * kChromaSpan),
            code(kChromaCentre + cr * kChromaSpan)};
}

void PutWord(std::vector<uint8_t>& out, size_t index, uint16_t code) {
    const uint16_t word = static_cast<uint16_t>(code << kP010Shift);
    out[2 * index] = static_cast<uint8_t>(word);
    out[2 * index + 1] = static_cast<uint8_t>(word >> 8);
}

float Phase(uint32_t index, uint32_t count) {
    return count > 1 ? static_cast<float>(index) / static_cast<float>(count - 1) : 0.0f;
}

float SunCore(uint32_t index) {
    const uint32_t step = index % kSunPulseFrames;
    const uint32_t up = step <= kSunPulseFrames / 2 ? step : kSunPulseFrames - step;
    return kSunCoreLowPq + kSunCoreStepPq * static_cast<float>(up);
}

// The frame's statistics as level 1 gives them: of each pixel's largest component, in PQ.
class Levels {
public:
    void Add(Rgb p) {
        const float brightest = std::clamp(std::max({p.r, p.g, p.b}), 0.0f, 1.0f);
        m_min = std::min(m_min, brightest);
        m_max = std::max(m_max, brightest);
        m_sum += brightest;
        ++m_count;
    }
    SceneLevels Codes() const {
        const auto code = [](double pq) { return static_cast<uint16_t>(std::lround(pq * kPq12Max)); };
        return {code(m_min), code(m_max), code(m_count ? m_sum / static_cast<double>(m_count) : 0.0)};
    }

private:
    static constexpr double kPq12Max = 4095.0;
    float m_min = 1.0f, m_max = 0.0f;
    double m_sum = 0.0;
    size_t m_count = 0;
};

} // namespace

SceneLevels SceneFrame(SceneSize size, uint32_t index, uint32_t count, std::vector<uint8_t>& out) {
    const float phase = Phase(index, count);
    const float h = static_cast<float>(size.height);
    const Scene scene{size, kHueDriftPerFrame * static_cast<float>(index),
                      (0.1f + 0.8f * phase) * static_cast<float>(size.width),
                      (0.35f - 0.2f * std::sin(phase * 3.14159265f)) * h, SunCore(index)};
    Levels levels;
    const size_t luma = size_t{size.width} * size.height;
    out.resize(luma * 3); // 16-bit luma plus half as much 16-bit chroma; every byte is written below
    for (uint32_t y = 0; y < size.height; y += 2) {
        for (uint32_t x = 0; x < size.width; x += 2) {
            int cb = 0, cr = 0;
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t px = x + (k & 1), py = y + (k >> 1);
                const Rgb pixel = scene.Pixel(px, py);
                levels.Add(pixel);
                const YCbCr c = ToVideoRange(pixel);
                PutWord(out, size_t{py} * size.width + px, c.y);
                cb += c.cb;
                cr += c.cr;
            }
            const size_t chroma = luma + size_t{y / 2} * size.width + x;
            PutWord(out, chroma, static_cast<uint16_t>((cb + 2) / 4));
            PutWord(out, chroma + 1, static_cast<uint16_t>((cr + 2) / 4));
        }
    }
    return levels.Codes();
}

std::vector<uint8_t> SceneRpu(uint32_t index, const SceneLevels& levels) {
    constexpr uint32_t kLevelMinMaxAverage = 1, kLevelVersion = 254;
    constexpr uint32_t kDmMode = 0, kDmVersion = 2;
    rpu_writer::Rpu rpu = rpu_writer::IdentityRpu();
    rpu_writer::DmPayload dm;
    rpu_writer::DescribePqSignal(dm);
    dm.scene_refresh_flag = index == 0 ? 1 : 0;
    dm.blocks = {{kLevelMinMaxAverage, {levels.minPq, levels.maxPq, levels.averagePq}},
                 {kLevelVersion, {kDmMode, kDmVersion}}};
    rpu.dm = dm;
    return rpu_writer::Write(rpu);
}

} // namespace player
