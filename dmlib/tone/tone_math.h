#pragma once

// Small numeric functions shared by the tone-curve files.

#include <cmath>
#include <cstdint>

namespace dm_tone {

// One step of a 12-bit PQ code: the least distance kept between anchors.
constexpr float kPqStep = 1.0f / 4095.0f;
// The least denominator of a slope between two anchors. Anchors are kept at least one 12-bit step apart; this
// only guards the degenerate ranges that metadata or a configuration can still produce (a source or target range
// narrower than a step, a toe that squeezes two anchors together).
constexpr float kMinSpan = 1e-6f;

// std::clamp leaves NaN as NaN and asserts on lo > hi; this one gives lo for NaN and lo when the range is empty.
inline float clampf(float v, float lo, float hi) {
    if (!(v > lo)) return lo;
    if (v < hi) return v;
    return hi > lo ? hi : lo;
}

inline float minf(float a, float b) {
    return b < a ? b : a;
}
inline float maxf(float a, float b) {
    return b > a ? b : a;
}

inline float span(float d) {
    return d > kMinSpan ? d : kMinSpan;
}

inline float lerpf(float a, float b, float t) {
    return a + (b - a) * t;
}

// A finite value, or the fallback.
inline float finite_or(float v, float fallback) {
    return std::isfinite(v) ? v : fallback;
}

} // namespace dm_tone
