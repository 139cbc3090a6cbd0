// The PQ encoder of the input table.

#include "dmlib/lut/dm_lut_math.h"

#include <array>
#include <bit>
#include <cmath>

namespace dm_lut {

namespace {

// Octaves of L / 10000 from 2^-40 (about 1e-8 cd/m2) to 2^4 (160000 cd/m2), each cut into 64 segments of equal
// width, so that the double's exponent and the top six bits of its mantissa name the segment.
constexpr int32_t kFirstOctave = -40;
constexpr int32_t kOctaves = 44;
constexpr int32_t kSegmentBits = 6;
constexpr int32_t kSegments = kOctaves << kSegmentBits;
constexpr int32_t kFractionBits = 52 - kSegmentBits;
constexpr double kFractionScale = 1.0 / static_cast<double>(uint64_t{1} << kFractionBits);

struct Node {
    double value;
    double slope; // d code / d x
};

// The PQ code of x = L / 10000 and its derivative.
Node pq_at(double x) {
    const double y = std::pow(x, kPqM1);
    const double d = 1.0 + kPqC3 * y;
    const double r = (kPqC1 + kPqC2 * y) / d;
    const double value = std::pow(r, kPqM2);
    const double dr_dy = (kPqC2 - kPqC3 * kPqC1) / (d * d);
    const double dy_dx = kPqM1 * y / x;
    return {value, kPqM2 * value / r * dr_dy * dy_dx};
}

const std::array<Node, kSegments + 1>& table() {
    static const std::array<Node, kSegments + 1> nodes = [] {
        std::array<Node, kSegments + 1> out{};
        for (int32_t k = 0; k <= kSegments; ++k) {
            const int32_t octave = kFirstOctave + (k >> kSegmentBits);
            const double x =
                std::ldexp(1.0 + (k & ((1 << kSegmentBits) - 1)) / static_cast<double>(1 << kSegmentBits), octave);
            out[k] = pq_at(x);
        }
        return out;
    }();
    return nodes;
}

} // namespace

float pq_encode_table(float luminance) {
    const double x = luminance * 0.0001;
    // Black and below (and NaN, which pq_encode also reads as black) is the code of 0 cd/m2.
    static const float black = pq_encode(0.0f);
    if (!(x > 0.0)) return black;
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const int32_t octave = static_cast<int32_t>(bits >> 52) - 1023;
    if (octave < kFirstOctave || octave >= kFirstOctave + kOctaves) return pq_encode(luminance);

    const int32_t k = ((octave - kFirstOctave) << kSegmentBits) |
                      static_cast<int32_t>((bits >> kFractionBits) & ((1 << kSegmentBits) - 1));
    const double s = static_cast<double>(bits & ((uint64_t{1} << kFractionBits) - 1)) * kFractionScale;
    const double width = std::bit_cast<double>(static_cast<uint64_t>(octave + 1023 - kSegmentBits) << 52);
    const auto& nodes = table();
    const Node& a = nodes[k];
    const Node& b = nodes[k + 1];
    const double s2 = s * s;
    const double s3 = s2 * s;
    return static_cast<float>((2 * s3 - 3 * s2 + 1) * a.value + (s3 - 2 * s2 + s) * width * a.slope +
                              (-2 * s3 + 3 * s2) * b.value + (s3 - s2) * width * b.slope);
}

} // namespace dm_lut
