// The per-frame source description: matrices, offsets, range and transfer values from the fixed part (or, in
// low-power mode, from the synthetic one of level 32), then the active area, the primaries and the mode words.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "dmlib/config/dm_config.h"
#include "dmlib/debug/dm_log.h"
#include "dmlib/metadata/image_blocks.h"
#include "dmlib/metadata/metadata_levels.h"

namespace {

using dm_blocks::Block;

constexpr float kLimitedRangeOffset = 0.0625f; // 16 / 256 of full scale

// A 3x3 matrix of 16-bit coefficients in row order into three groups of four in the column reading.
void ReadMatrix(std::span<const uint8_t> bytes, size_t at, float scale, float out[12]) {
    for (size_t row = 0; row < 3; ++row)
        for (size_t column = 0; column < 3; ++column)
            out[4 * column + row] = static_cast<int16_t>(dm_be::Read16(bytes, at + 2 * (3 * row + column))) * scale;
}

// The class of the level-254 DM version index: 0, 1, 2, or 3 for anything newer.
int32_t VersionClass(uint8_t version_index) {
    return version_index <= 2 ? version_index : 3;
}

// The description that low-power mode falls back on: full-range BT.2020 YCbCr, gamma 2.4, 200 cd/m2, 8 bits.
void SynthesizeDefault(dm_metadata_image_t& synthetic) {
    const dm_l32_signal_t signal{1, kDmL32RangeInMatrix, 0, 0, 8};
    dm_l32_luminance_t luminance{};
    luminance.max_luminance = 200.0f;
    luminance.min_luminance = 0.005f;
    const dm_l32_transfer_t transfer{kDmL32Gamma, 2.4f};
    dm_synthesize_fixed_part(&synthetic, signal, luminance, transfer);
}

} // namespace

void dm_build_source_params(const dm_metadata_image_t& fixed_part, const __control_config_t& config,
                            dm_source_params_t& out) {
    const auto bytes = dm_blocks::Bytes(fixed_part);
    const int32_t bit_depth = bytes[dm_image::kSignalBitDepth];
    // A zero depth would divide by zero; no real signal has fewer than 8 bits.
    const double code_max = static_cast<double>((uint64_t{1} << std::clamp(bit_depth, 1, 31)) - 1);

    ReadMatrix(bytes, dm_image::kYccToRgbCoef, static_cast<float>(1.0 / dm_image::kYccToRgbCoefScale), out.ycc_to_rgb);
    for (size_t j = 0; j < 3; ++j) {
        const uint32_t offset = dm_be::Read32(bytes, dm_image::kYccToRgbOffset + 4 * j);
        out.ycc_to_rgb[4 * j + 3] = static_cast<float>(offset / dm_image::kYccToRgbOffsetScale / code_max);
    }
    const uint32_t luma_offset = dm_be::Read32(bytes, dm_image::kYccToRgbOffset);
    out.dm_input_luma_offset = (!config.disable_dm_input_offset && luma_offset != 0) ? 1.0f / 16.0f : 0.0f;
    out.dm_input_chroma_offset = 0.0f;

    ReadMatrix(bytes, dm_image::kRgbToLmsCoef, static_cast<float>(1.0 / dm_image::kRgbToLmsCoefScale), out.rgb_to_lms);
    out.rgb_to_lms[3] = out.rgb_to_lms[7] = out.rgb_to_lms[11] = 0.0f;

    const bool full_range = bytes[dm_image::kSignalFullRangeFlag] == 1;
    out.source_rgb_offset = full_range ? 0.0f : kLimitedRangeOffset;
    out.source_max_pq = dm_blocks::Pq12(dm_be::Read16(bytes, dm_image::kSourceMaxPq));
    out.source_min_pq = dm_blocks::Pq12(dm_be::Read16(bytes, dm_image::kSourceMinPq));
    out.source_diagonal_size = dm_be::Read16(bytes, dm_image::kSourceDiagonal);
    const uint16_t eotf = dm_be::Read16(bytes, dm_image::kSignalEotf);
    // A PQ source has no gamma; zeros rather than an earlier frame's values keep the input-conversion key of
    // two equal frames equal.
    const bool gamma = eotf != dm_image::kSignalEotfPq;
    out.source_gamma = gamma ? eotf / static_cast<float>(dm_image::kSignalEotfScale) : 0.0f;
    out.source_eotf_param0 =
        gamma ? dm_be::Read16(bytes, dm_image::kSignalEotfParam0) / static_cast<float>(dm_image::kSignalEotfParam0Scale)
              : 0.0f;
    out.source_eotf_param1 =
        gamma ? dm_be::Read16(bytes, dm_image::kSignalEotfParam1) / static_cast<float>(dm_image::kSignalEotfParam1Scale)
              : 0.0f;
    // Limited range spans 219 steps of 2^(bd - 8) over the full code range.
    out.source_scale = full_range ? 1.0f : static_cast<float>(code_max / (std::ldexp(1.0, bit_depth - 8) * 219.0));
    out.signal_eotf = eotf;
    out.from_ipt = bytes[dm_image::kSignalColorSpace] == 2;
    out.from_rgb = bytes[dm_image::kSignalColorSpace] == 1;
}

void dm_parse_l32_metadata(const dm_metadata_image_t& image, const __control_config_t& config,
                           dm_source_params_t& out) {
    if (config.low_power_mode == 0) {
        dm_build_source_params(image, config, out);
    } else {
        // The synthetic fixed part is a whole image, since a description can add a level-9 block.
        auto synthetic = std::make_unique<dm_metadata_image_t>();
        size_t last = 0;
        bool found = false;
        dm_blocks::ForEach(image, [&](const Block& block) {
            if (block.level == dm_blocks::kL32) {
                last = block.offset;
                found = true;
            }
            return true;
        });
        bool decoded = false;
        if (found) {
            decoded = dm_decode_l32_block(*synthetic, image, last) == 0;
            if (!decoded) dm_log(kDmLogLevel, kDmMetadataLogTag, "Invalid L32 metadata");
        }
        if (!decoded) {
            dm_log(kDmLogLevel, kDmMetadataLogTag, "Use default values for L32 metadata");
            SynthesizeDefault(*synthetic);
        }
        dm_build_source_params(*synthetic, config, out);
    }

    Block storage;
    out.active_area = {};
    if (!config.disable_l5) {
        if (const Block* block = dm_blocks::First(image, dm_blocks::kL5, storage)) {
            const auto p = block->payload;
            dm_active_area_t& area = out.active_area;
            area.present = 1;
            area.left = dm_be::Read16(p, 0);
            area.right = dm_be::Read16(p, 2);
            area.top = dm_be::Read16(p, 4);
            area.bottom = dm_be::Read16(p, 6);
            area.all_zero = area.left == 0 && area.right == 0 && area.top == 0 && area.bottom == 0;
        }
    }

    float p3[8];
    dm_primaries_by_index(p3, 0);
    std::memcpy(&out.source_primaries, p3, sizeof(p3));
    if (!config.disable_l9)
        if (const Block* block = dm_blocks::First(image, dm_blocks::kL9, storage))
            dm_read_l9_primaries(out.source_primaries, block->payload, block->length);

    // The mode words are read whatever the disable flags say.
    out.dm_mode = 0;
    out.dm_version_class = 0;
    if (const Block* block = dm_blocks::First(image, dm_blocks::kL254, storage)) {
        out.dm_mode = block->payload[0];
        out.dm_version_class = VersionClass(block->payload[1]);
    }
    out.dm3 = config.supports_dm3 ? (out.dm_version_class >= 2 ? 1 : 0) : 1;
    out.dm_run_mode = 0;
    out.dm_run_version = 0;
    if (const Block* block = dm_blocks::First(image, dm_blocks::kL255, storage)) {
        out.dm_run_mode = block->payload[0];
        out.dm_run_version = block->payload[1];
    }
}
