/*
 * Converts between luminance and PQ codes, computes fast powers and interpolates in tables of such
 * values. pq_encode and pq_decode work in double precision; the fast pair takes the same steps in
 * single precision through fast_powf. Each constant table is built on the first call of its
 * accessor and shared by reference afterwards. The table lookups hold their position inside the
 * table before they index it, so a code out of range reads an end entry.
 */
#include "dmlib/colour/colour_math.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// PQ constants in single precision for the fast pair.
constexpr float kPqM1f = static_cast<float>(kPqM1);
constexpr float kPqM2f = static_cast<float>(kPqM2);
constexpr float kPqC1f = static_cast<float>(kPqC1);
constexpr float kPqC2f = static_cast<float>(kPqC2);
constexpr float kPqC3f = static_cast<float>(kPqC3);
// 1 / m1 and 1 / m2: decoding undoes the encoder's two powers in reverse order.
constexpr double kPqInvM1 = 6.277394636015326;
constexpr double kPqInvM2 = 0.012683313515655966;
// c2 / c3: the decoder's denominator vanishes here.
constexpr double kPqDecodePole = 1.0087792641140467;

// Clamps to [lo, hi] and sends NaN to lo, so that no lookup position or code escapes its range.
template <class T>
T clamp_or_low(T value, T lo, T hi) {
    // Negated on purpose: every comparison with NaN is false, so NaN takes this branch, while
    // std::clamp would let it through.
    if (!(value > lo)) return lo;
    return value < hi ? value : hi;
}

// A slope is the rise over one table step, not over one unit of code. It needs the next entry's
// value, hence the second pass. The last entry has no successor, and its zero slope makes a lookup
// there return the value itself.
template <size_t N>
std::array<dm_pq_slope_t, N> build_pq_slope_table() {
    std::array<dm_pq_slope_t, N> table{};
    for (size_t i = 0; i < N; ++i) table[i].value = pq_decode(static_cast<float>(i) / kPqTableSteps);
    for (size_t i = 0; i + 1 < N; ++i) table[i].slope = table[i + 1].value - table[i].value;
    table[N - 1].slope = 0.0f;
    return table;
}

std::array<float, kPowerTableSize> build_power_table(double exponent) {
    std::array<float, kPowerTableSize> table{};
    for (int32_t i = 0; i < kPowerTableSize; ++i) {
        table[i] = static_cast<float>(std::pow(static_cast<double>(i) / kPowerTableSteps, exponent));
    }
    return table;
}

// The clamp must come before the cast, since converting NaN or a negative float to size_t is
// undefined. A position of 1024.25 takes entry 1024 plus a quarter of its slope.
template <size_t N>
float pq_slope_lookup(const std::array<dm_pq_slope_t, N>& table, float code) {
    const float position = clamp_or_low(code * kPqTableSteps, 0.0f, static_cast<float>(N - 1));
    const auto k = static_cast<size_t>(position);
    return table[k].value + (position - static_cast<float>(k)) * table[k].slope;
}

} // namespace

// ---- PQ
// --------------------------------------------------------------------------------------------------------------

float pq_encode(float luminance) {
    // With 0.0 as the first argument, std::max also turns NaN into 0.
    const double y = std::pow(std::max(0.0, luminance * 0.0001), kPqM1);
    // At 10000 cd/m2 y is 1 and r = 19.6875 / 19.6875 = 1, so the code is 1. At 0 cd/m2 r is c1,
    // and the code is about 7.3e-7, not 0.
    const double r = (kPqC1 + kPqC2 * y) / (1.0 + kPqC3 * y);
    return static_cast<float>(std::pow(std::max(0.0, r), kPqM2));
}

float pq_encode_fast(float luminance) {
    // The clamp is needed because fast_powf takes no negative x.
    const float y = fast_powf(std::max(0.0f, luminance * 0.0001f), kPqM1f);
    const float r = (kPqC1f + kPqC2f * y) / (1.0f + kPqC3f * y);
    return fast_powf(std::max(0.0f, r), kPqM2f);
}

float pq_decode(float code) {
    const double v = clamp_or_low(static_cast<double>(code), 0.0, kPqDecodeMaxCode);
    // Past the pole the denominator and r turn negative, and a very bright code would decode to 0.
    // The largest code, 1.98, gives p of about 1.00870, just below the pole at 1.00878.
    const double p = std::min(std::pow(v, kPqInvM2), kPqDecodePole);
    const double r = (p - kPqC1) / (kPqC2 - kPqC3 * p);
    // Codes below that of 0 cd/m2 make p smaller than c1 and r negative; the max turns them into 0
    // cd/m2.
    return static_cast<float>(std::pow(std::max(0.0, r), kPqInvM1) * kPqPeakLuminance);
}

float pq_decode_fast(float code) {
    const float v = clamp_or_low(code, 0.0f, static_cast<float>(kPqDecodeMaxCode));
    const float p = std::min(fast_powf(v, static_cast<float>(kPqInvM2)), static_cast<float>(kPqDecodePole));
    const float r = (p - kPqC1f) / (kPqC2f - kPqC3f * p);
    return fast_powf(std::max(0.0f, r), static_cast<float>(kPqInvM1)) * static_cast<float>(kPqPeakLuminance);
}

float pq_encode_signed(float luminance) {
    if (luminance >= 0.0f) return pq_encode_fast(luminance);
    // 100 cd/m2 encodes to about 0.508, so -100 gives about -0.508.
    return kPqSignedReflection - pq_encode_fast(-luminance);
}

float pq_decode_signed(float code) {
    if (code >= 0.0f) return pq_decode(code);
    // The same reflection in reverse: -0.508 becomes about 0.508, decodes to about 100 and is
    // returned as -100.
    return -pq_decode(kPqSignedReflection - code);
}

// ---- Power, tables and interpolation
// ---------------------------------------------------------------------------------

float fast_powf(float x, float y) {
    // The polynomials are fitted on the mantissa alone, so x = 0 (exponent field 0) would come out as a tiny
    // positive power rather than the exact limit.
    if (x == 0.0f) {
        if (y == 0.0f) return 1.0f;
        return y > 0.0f ? 0.0f : std::numeric_limits<float>::infinity();
    }

    // log2(x) = e + log2(1 + t) with x = 2^e (1 + t), 0 <= t < 1.
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    // The shift yields the exponent field alone only while the sign bit is clear; a negative x
    // would add 256 to it.
    const int32_t e = static_cast<int32_t>(bits >> 23) - 127;
    // Builds 2^-e by subtracting the exponent field from 254. For x = 10 the field is 130 and e is
    // 3; 254 - 130 = 124 stands for 1/8, so t = 10/8 - 1 = 0.25.
    const float inverse_scale = std::bit_cast<float>(0x7F000000u - (bits & 0xFF800000u));
    const float t = std::fma(x, inverse_scale, -1.0f);
    // Sixth-degree polynomial in t for log2(1 + t), highest power first. Its constant term is
    // about 2e-6, not 0, so a power of 1 comes out near 1: with y = 78.84375 it is about 1.0001.
    float p = -0.0251233f;
    p = std::fma(p, t, 0.119298741f);
    p = std::fma(p, t, -0.274624139f);
    p = std::fma(p, t, 0.455527723f);
    p = std::fma(p, t, -0.717558086f);
    p = std::fma(p, t, 1.44247544f);
    p = std::fma(p, t, 2.12364716e-6f);
    const float log2x = static_cast<float>(e) + p;

    // 2^z = 2^n 2^f with 0 <= f < 1. z is held well inside int range, where the exponent clamp below saturates
    // anyway; the fraction comes from the held value too, so that a z far outside gives 0 or infinity and not
    // a polynomial that overflows against a zero scale.
    const float z = y * log2x;
    // std::clamp would pass NaN on, and converting it to int below is undefined.
    if (std::isnan(z)) return std::numeric_limits<float>::quiet_NaN();
    const float held = std::clamp(z, -512.0f, 512.0f);
    // Floor rather than truncation keeps f in [0, 1) for negative z too: -2.25 gives n = -3 and f
    // = 0.75.
    const float zf = std::floor(held);
    const int32_t n = static_cast<int32_t>(zf);
    const float f = held - zf;
    // Sixth-degree polynomial in f for 2^f; the constant 1 makes whole powers of two exact at this
    // step.
    float q = 0.000156521797f;
    q = std::fma(q, f, 0.00135815155f);
    q = std::fma(q, f, 0.0096167326f);
    q = std::fma(q, f, 0.0554927588f);
    q = std::fma(q, f, 0.240226746f);
    q = std::fma(q, f, 0.693148494f);
    q = std::fma(q, f, 1.0f);

    // Exponent field 0 gives zero, 255 gives infinity.
    const uint32_t field = static_cast<uint32_t>(std::clamp(n + 127, 0, 255));
    return q * std::bit_cast<float>(field << 23);
}

void dm_build_power_table(float out[kEotfPowerTableSize], float exponent, float scale, float bias) {
    constexpr float kStep = 1.0f / kPowerTableSteps;
    for (int32_t i = 0; i < kEotfPowerTableSize; ++i) {
        // The bias is removed and added back so that the code carries the same rounding as the sample path.
        const float t = std::fma(static_cast<float>(i), kStep, -bias) + bias;
        // A bias can push t below 0, which fast_powf does not take. Entry 512 is code 1 and holds
        // about scale; the entries after it continue the curve up to code 767/512.
        out[i] = fast_powf(std::max(0.0f, t), exponent) * scale;
    }
}

float interp_linear_table(const float* xs, const float* ys, int32_t n, float x) {
    if (n <= 0) return 0.0f;
    // NaN ends here too. A single breakpoint is settled by this line and the next, so n is at
    // least 2 below.
    if (!(x > xs[0])) return ys[0];
    if (x >= xs[n - 1]) return ys[n - 1];
    int32_t k = n - 2;
    while (k > 0 && !(x >= xs[k])) --k;
    // Here xs[k] <= x < xs[k + 1], so the divisor is above zero even with repeated breakpoints.
    // For xs = {0, 1, 1, 2} and x = 1 the scan from the top stops at k = 2 and gives ys[2].
    return ys[k] + (x - xs[k]) * (ys[k + 1] - ys[k]) / (xs[k + 1] - xs[k]);
}

float table_lerp(std::span<const float> table, float position) {
    if (table.empty()) return 0.0f;
    const size_t last = table.size() - 1;
    if (!(position > 0.0f)) return table[0];
    // Returning here guarantees that table[k + 1] exists: with 5 entries, position 3.5 reads
    // entries 3 and 4.
    if (position >= static_cast<float>(last)) return table[last];
    const auto k = static_cast<size_t>(position);
    return table[k] + (table[k + 1] - table[k]) * (position - static_cast<float>(k));
}

void sort_floats_ascending(float* out, const float* in, int32_t n) {
    if (n <= 0) return;
    // memmove allows out and in to overlap, so an array can be sorted in place.
    std::memmove(out, in, static_cast<size_t>(n) * sizeof(float));
    for (int32_t i = 1; i < n; ++i) {
        // After this pass out[i - 1] holds the smallest of the remaining values: {3, 1, 2} becomes
        // {1, 3, 2}, then {1, 2, 3}.
        for (int32_t j = i; j < n; ++j) {
            if (out[j] < out[i - 1]) std::swap(out[i - 1], out[j]);
        }
    }
}

void quantize_values(float* values, int32_t n, float q) {
    // With q = 4, 0.3 becomes trunc(1.7) / 4 = 0.25. q must not be 0.
    for (int32_t i = 0; i < n; ++i) values[i] = std::trunc(values[i] * q + 0.5f) / q;
}

// ---- Constant tables
// ---------------------------------------------------------------------------------------------------

const std::array<float, kPqLuminanceTableSize>& dm_pq_luminance_table() {
    // Initialisation of a local static is thread-safe, so concurrent first callers wait for one
    // build.
    static const std::array<float, kPqLuminanceTableSize> table = [] {
        std::array<float, kPqLuminanceTableSize> t{};
        for (int32_t i = 0; i < kPqLuminanceTableSize; ++i) t[i] = pq_decode(static_cast<float>(i) / kPqTableSteps);
        return t;
    }();
    return table;
}

const std::array<dm_pq_slope_t, kPqSlopeTableShortSize>& dm_pq_slope_table_short() {
    static const auto table = build_pq_slope_table<kPqSlopeTableShortSize>();
    return table;
}

const std::array<dm_pq_slope_t, kPqSlopeTableLongSize>& dm_pq_slope_table_long() {
    static const auto table = build_pq_slope_table<kPqSlopeTableLongSize>();
    return table;
}

const std::array<float, kPowerTableSize>& dm_power_table_1_5() {
    static const auto table = build_power_table(1.5);
    return table;
}

const std::array<float, kPowerTableSize>& dm_power_table_3_5() {
    static const auto table = build_power_table(3.5);
    return table;
}

const std::array<float, kPowerTableSize>& dm_power_table_0_5() {
    static const auto table = build_power_table(0.5);
    return table;
}

// Codes above 1 stay at the last entry, about 10000 cd/m2.
float pq_slope_lookup_short(float code) {
    return pq_slope_lookup(dm_pq_slope_table_short(), code);
}

// Follows the curve on to code 1.5 and holds its last value from there.
float pq_slope_lookup_long(float code) {
    return pq_slope_lookup(dm_pq_slope_table_long(), code);
}
