#pragma once

// Shared steps of the composer's 3D and 1D tables.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "dmlib/colour/colour_math.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/lut/composer_lut.h"

namespace composer_detail {

// Shaping slots of the composer.
constexpr int32_t kSlotLuma = 0;
constexpr int32_t kSlotChroma = 1;
constexpr int32_t kSlotMmrLuma = 2;
constexpr int32_t kSlotMmrChroma = 3;
constexpr int32_t kSlotOutputLuma = 8;
constexpr int32_t kSlotOutputChroma = 9;

// Slot n at x; a slot that was never selected is the identity.
inline float Shape(const __control_config_t& config, int32_t slot, float x) {
    const dm_shaping_fn fn = config.shaping_slots[slot];
    return fn != nullptr ? fn(x, config.shaping_constants) : x;
}

// Clamp that sends NaN to the lower bound, so that no position or sample leaves its range.
inline float ClampFinite(float x, float lo, float hi) {
    if (!(x > lo)) return lo;
    return x < hi ? x : hi;
}

// The base layer's code range: the curves hold at most 1024 entries, so deeper layers are read as 10-bit.
inline int32_t BaseDepth(const rpu_ext_config_fixpt_main_s& composer) {
    return std::clamp(composer.bl_bit_depth, 1, 10);
}

// A curve value at a code position in [0, composer_max - 1].
inline float CurveAt(const float* curve, int32_t composer_max, float position) {
    const float limit = static_cast<float>(composer_max - 1);
    return table_lerp(std::span<const float>(curve, static_cast<size_t>(composer_max)),
                      ClampFinite(position, 0.0f, limit));
}

// The LUT axis sizes, within what the parameter record and a texture can hold.
inline int32_t AxisSize(int32_t size) {
    return std::clamp(size, 1, kComposerMaxNodes);
}

// Byte offset of texel (y, u, v).
inline size_t TexelOffset(const __control_config_t& config, int32_t y, int32_t u, int32_t v) {
    return static_cast<size_t>(v) * static_cast<size_t>(config.sx_slice_pitch) +
           static_cast<size_t>(u) * static_cast<size_t>(config.sxRowPitch) +
           static_cast<size_t>(y) * kComposerTexelBytes;
}

// Stores one 16-bit value of a texel; the driver's pitches need not align the texture for 16-bit access.
inline void Store16(std::span<uint8_t> texture, size_t offset, uint16_t value) {
    std::memcpy(texture.data() + offset, &value, sizeof(value));
}

// What the frame's metadata image adds to the composer tables: the output luma offset and the RGB flag.
void MetadataOffsets(const dm_metadata_image_t* image, const __control_config_t& config, float& out_luma_offset,
                     int32_t& chroma_as_luma);

} // namespace composer_detail
