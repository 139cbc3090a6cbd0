// Dumps of the composer's 1D and 3D LUTs, converted back through the forward shaping functions so that the
// values read as code values of the composed signal.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "dmlib/colour/half_float.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/debug/dm_dump.h"
#include "dmlib/debug/dm_log.h"
#include "dmlib/debug/dump_file.h"
#include "dmlib/lut/composer_lut.h"
#include "dmlib/lut/dm_lut.h"
#include "dmlib/rpu/composer_config.h"

using dm_dump_detail::DumpFile;
using dm_dump_detail::WriteResult;

namespace {

// Chroma is stored around one half, but the function in this slot takes it around zero: callers
// subtract 0.5 before the call where the stored value needs it, and add 0.5 to the result.
constexpr int32_t kChromaForwardSlot = 12; // centred chroma
constexpr int32_t kLumaForwardSlot = 13;
// 65536 rather than 65535, so dividing a u16 by it and multiplying back is exact in a float: with
// an empty slot and no luma offset, a code value comes out unchanged.
constexpr float kU16Scale = 65536.0f;
constexpr int32_t kComposerTexelValues = 4;
constexpr int32_t kComposerDumpComponents = 3;

// An empty slot is the identity, so the dumps also work for a configuration without shaping
// functions.
float apply_slot(const __control_config_t& config, int32_t slot, float x) {
    const dm_shaping_fn shape = config.shaping_slots[slot];
    return shape ? shape(x, config.shaping_constants) : x;
}

// shapeOrder when the flag bit is set, else 1.
float shaping_order(const __control_config_t& config, int32_t bit) {
    return (config.shapeFlag & bit) ? config.shapeOrder : 1.0f;
}

// Only a failed open is logged; any other write failure gives -1 silently. The null check keeps a
// null path away from %s.
int32_t finish(const DumpFile& file, const char* path) {
    switch (file.write(path)) {
    case WriteResult::kOk: return 0;
    case WriteResult::kOpenFailed:
        dm_log(kDmLogLevel, kDmDebugLogTag, "Failed to open file for writing %s", path ? path : "(null)");
        return -1;
    default: return -1;
    }
}

// In each entry the first value is copied as it is, the second goes through the luma slot, and the
// third and fourth through the chroma slot.
int32_t dump_1d(const __control_config_t& config, int32_t mmr, std::span<const uint16_t> table, const char* path,
                const dm_metadata_image_t* image) {
    // A negative size counts as 0, which still writes a file: the two header words and no entries.
    const size_t entries = static_cast<size_t>(std::max(0, config.hw_1d_lut_size));
    const size_t values = entries * kComposerTexelValues;
    // This must come before first(), which is undefined for a count beyond the span's size.
    if (table.size() < values) return -1;
    const std::span<const uint16_t> input = table.first(values);

    // The zeros stay when mmr is non-zero, so the file has the same length and layout either way.
    std::vector<uint16_t> converted(values, 0);
    if (mmr == 0) {
        const float luma_offset = dm_get_input_luma_offset(image, config);
        for (size_t i = 0; i < values; i += kComposerTexelValues) {
            converted[i] = input[i];
            // The luma offset is added after shaping and before scaling. With an empty slot and
            // offset 0, 32768 becomes 0.5 and returns as 32768.
            converted[i + 1] = dm_dump_truncate_u16(
                (apply_slot(config, kLumaForwardSlot, input[i + 1] / kU16Scale) + luma_offset) * kU16Scale);
            for (size_t k = 2; k < 4; ++k) {
                // 16384 becomes 0.25 and is centred to -0.25; an empty slot leaves that, and
                // adding 0.5 and scaling gives 16384 again.
                converted[i + k] = dm_dump_truncate_u16(
                    (apply_slot(config, kChromaForwardSlot, input[i + k] / kU16Scale - 0.5f) + 0.5f) * kU16Scale);
            }
        }
    }

    // Two i32 and both tables: 256 entries are 1024 values, so 8 + 2 * 1024 * 2 = 4104 bytes.
    DumpFile file(8 + 2 * values * sizeof(uint16_t));
    file.i32(mmr);
    file.i32(static_cast<int32_t>(entries));
    file.u16s(input);
    file.u16s(converted);
    return finish(file, path);
}

int32_t dump_3d(const __control_config_t& config, std::span<const uint16_t> table, const char* path,
                const rpu_ext_config_fixpt_main_s& composer, const dm_metadata_image_t* image) {
    const int32_t size_y = config.spxLutSizeY, size_u = config.spxLutSizeU, size_v = config.spxLutSizeV;
    // Sizes must be positive before the extent below is computed, since size - 1 would wrap to a
    // huge size_t for a size of 0.
    if (size_y <= 0 || size_u <= 0 || size_v <= 0) return -1;
    // Steps in u16: a node is one texel, rows and slices at the configuration's pitches (bytes).
    const size_t row_step = static_cast<size_t>(std::max(0, config.sxRowPitch)) / 2;
    const size_t slice_step = static_cast<size_t>(std::max(0, config.sx_slice_pitch)) / 2;
    // One past the last u16 read. For 2 x 2 x 2 nodes with pitches of 16 and 32 bytes the steps
    // are 8 and 16, giving 16 + 8 + 4 + 3 = 31; the fourth value of the last texel need not be
    // there.
    const size_t last = (size_v - 1) * slice_step + (size_u - 1) * row_step +
                        static_cast<size_t>(size_y - 1) * kComposerTexelValues + kComposerDumpComponents;
    if (table.size() < last) return -1;

    const int32_t bit_depth = composer.vdr_bit_depth;
    // Two to the bit depth, so 10 gives 1024. The clamp keeps the scale finite and non-zero
    // whatever depth the RPU carries; an infinite scale would turn a zero sample into NaN.
    const float scale = std::ldexp(1.0f, std::clamp(bit_depth, -64, 64));
    const bool mmr = composer_chroma_uses_mmr(composer);
    const bool fractions = config.disable_fp16_composer != 0;
    const float luma_offset = dm_get_input_luma_offset(image, config);

    const size_t nodes = static_cast<size_t>(size_y) * size_u * size_v;
    std::vector<uint16_t> converted;
    converted.reserve(nodes * kComposerDumpComponents);
    for (int32_t v = 0; v < size_v; ++v) {
        for (int32_t u = 0; u < size_u; ++u) {
            const uint16_t* row = table.data() + v * slice_step + u * row_step;
            for (int32_t y = 0; y < size_y; ++y) {
                const uint16_t* node = row + static_cast<size_t>(y) * kComposerTexelValues;
                float s[3];
                if (fractions) {
                    // 16-bit fractions, chroma centred on one half.
                    s[0] = node[0] / kU16Scale;
                    s[1] = node[1] / kU16Scale - 0.5f;
                    s[2] = node[2] / kU16Scale - 0.5f;
                } else {
                    // Half-float chroma is used as stored, without subtracting one half; both
                    // branches then share the conversion below, which adds the half back.
                    for (int k = 0; k < 3; ++k) s[k] = dm_half::ToFloat(node[k]);
                }
                // Nodes are appended with y fastest, then u, then v, and without the pitches'
                // padding. At 10 bits, 0.5 through an empty slot with offset 0 gives 512.
                converted.push_back(
                    dm_dump_truncate_u16((apply_slot(config, kLumaForwardSlot, s[0]) + luma_offset) * scale));
                for (int k = 1; k < 3; ++k) {
                    converted.push_back(
                        dm_dump_truncate_u16((apply_slot(config, kChromaForwardSlot, s[k]) + 0.5f) * scale));
                }
            }
        }
    }

    // Readers find these values by index, so the unused places stay in the block as zeros.
    float parameters[kDmDumpParameterCount] = {};
    parameters[0] = composer_input_luma_offset(&composer, config);
    parameters[9] = static_cast<float>(config.spx_lut_index_nm1);
    parameters[10] = static_cast<float>(config.nospxLutNodesOffset);

    // Seven i32 take 28 of the first 32 bytes; the last 8 are the two shaping orders.
    DumpFile file(32 + sizeof parameters + converted.size() * sizeof(uint16_t) + 8);
    file.i32(0); // version
    file.i32(size_y);
    file.i32(size_u);
    file.i32(size_v);
    file.i32(kComposerDumpComponents);
    file.i32(bit_depth);
    file.i32(kDmDumpParameterCount);
    file.f32s(parameters, kDmDumpParameterCount);
    file.u16s(converted);
    // With mmr both orders come from the same flag bit and are equal; otherwise luma and chroma
    // each have their own.
    file.f32(shaping_order(config, mmr ? kDmShapeMmr : kDmShapeComposerLuma));
    file.f32(shaping_order(config, mmr ? kDmShapeMmr : kDmShapeComposerChroma));
    return finish(file, path);
}

} // namespace

uint16_t dm_dump_truncate_u16(float value) {
    // Written as a negated comparison so that NaN also ends here. Both limits must precede the
    // cast, which is undefined for values a u16 cannot hold.
    if (!(value > 0.0f)) return 0;
    if (value >= 65535.0f) return 65535;
    return static_cast<uint16_t>(value);
}

int32_t dm_dump_1d_lut(const __control_config_t* config, int32_t mmr, std::span<const uint16_t> table, const char* path,
                       const rpu_ext_config_fixpt_main_s* composer, const dm_metadata_image_t* image) {
    if (config == nullptr) return -1;
    try {
        return dump_1d(*config, mmr, table, path, image);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// The RPU configuration is required here, unlike in the 1D dump, because the bit depth and the mmr
// choice come from it.
int32_t dm_dump_3d_lut(const __control_config_t* config, std::span<const uint16_t> table, const char* path,
                       const rpu_ext_config_fixpt_main_s* composer, const dm_metadata_image_t* image) {
    if (config == nullptr || composer == nullptr) return -1;
    try {
        return dump_3d(*config, table, path, *composer, image);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}
