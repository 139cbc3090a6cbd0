#pragma once

// Guards shared by the DM LUT kernels: every lookup stays inside its table and every stored value is finite,
// whatever the metadata or the configuration holds.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "dmlib/colour/colour_math.h"
#include "dmlib/lut/dm_lut.h"

namespace dm_lut {

// A grid axis never holds more nodes than the node tables.
inline int32_t axis_size(int32_t size) {
    return std::clamp(size, 0, kIcscMaxNodes);
}

// A table position in [0, last]; NaN reads the first entry.
inline float clamp_position(float position, float last) {
    if (!(position > 0.0f)) return 0.0f;
    return position < last ? position : last;
}

inline float finite_or_zero(float v) {
    if (std::isnan(v)) return 0.0f;
    return std::clamp(v, -FLT_MAX, FLT_MAX);
}

inline float finite_clamp(float v, float lo, float hi) {
    if (!(v > lo)) return lo;
    return v < hi ? v : hi;
}

// pq_encode as cubic Hermite segments, 64 to an octave of luminance, for the input table's three encodes per
// node: the same float as pq_encode or one unit in the last place from it, at a fraction of the cost of its two
// power functions. Luminance outside 1e-8 .. 160000 cd/m2 takes pq_encode itself.
float pq_encode_table(float luminance);

} // namespace dm_lut
