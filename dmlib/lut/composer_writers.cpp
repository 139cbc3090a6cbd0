// The 16-bit samples of the composer's 3D LUT: half floats for the shaders, or unsigned normalised values
// when half floats are switched off. Chroma is centred on 0.5 before the output shaping.
#include <bit>
#include <cmath>

#include "dmlib/colour/half_float.h"
#include "dmlib/lut/composer_internal.h"

using namespace composer_detail;

namespace {

uint16_t Unorm16(float value) {
    return static_cast<uint16_t>(ClampFinite(value * 65536.0f, 0.0f, 65535.0f));
}

} // namespace

uint16_t composer_half_from_float(float value) {
    // A NaN texel is black rather than the largest half.
    return std::isnan(value) ? uint16_t{0} : dm_half::FromFloatTruncated(value);
}

void composer_write_luma_half(float value, uint16_t* destination, const __control_config_t& config) {
    *destination = composer_half_from_float(Shape(config, kSlotOutputLuma, value));
}

void composer_write_chroma_half(float value, uint16_t* destination, const __control_config_t& config) {
    *destination = composer_half_from_float(Shape(config, kSlotOutputChroma, value - 0.5f));
}

void composer_write_luma_16(float value, uint16_t* destination, const __control_config_t& config) {
    *destination = Unorm16(Shape(config, kSlotOutputLuma, value));
}

void composer_write_chroma_16(float value, uint16_t* destination, const __control_config_t& config) {
    *destination = Unorm16(Shape(config, kSlotOutputChroma, value - 0.5f) + 0.5f);
}
