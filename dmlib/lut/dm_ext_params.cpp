// The parameter block of the GPU output stage, and the small accessors on the metadata image that the DM
// stages share.

#include <algorithm>
#include <span>

#include "dmlib/colour/colour_math.h"
#include "dmlib/colour/transfer_functions.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/lut/dm_lut.h"
#include "dmlib/metadata/byte_order.h"
#include "dmlib/rpu/dm_metadata_image.h"

namespace {

// Packs the settings, matrices and table addresses of the output stage into one flat block, and
// reads single facts out of a metadata image held as raw bytes. Numbers are copied into the block
// while matrices and tables are pointed to, so a later change to a source record shows through the
// pointers but not in the copied numbers until the block is filled again. The image readers accept
// a null image and answer with a fixed fallback.
constexpr uint8_t kLevelActiveArea = 5;
constexpr uint8_t kColourSpaceRgb = 1;
constexpr float kInputLumaOffset = 1.0f / 16.0f;

std::span<const uint8_t> bytes_of(const dm_metadata_image_t& image) {
    return std::span<const uint8_t>(image.bytes, sizeof(image.bytes));
}

} // namespace

// PQ code 1 stands for 10000 cd/m2, so a target without DM3 gets the top of the scale as its peak.
float dm_dm3_peak_pq(const __control_config_t& config) {
    return config.supports_dm3 != 0 ? pq_encode(config.target.max_linear_luminance) : 1.0f;
}

void dm_fill_ext_params(dm_ext_params_t* block, const __control_config_t& config, const __dm_cvm_vectors_t& vectors,
                        const __dm_oeotf_params_t& oeotf, const __dm_icsc_params_t& icsc) {
    if (block == nullptr) return;
    dm_ext_params_t& b = *block;
    b.icsc = &icsc;
    b.input_matrix = icsc.input_matrix;
    b.opponent_matrix = icsc.opponent_matrix;
    b.icsc_range_offset = icsc.source_rgb_offset;
    b.icsc_range_scale = icsc.source_scale;
    // The PQ marker 65535 fits in a signed 32-bit value, so it survives the cast unchanged.
    b.signal_eotf = static_cast<int32_t>(icsc.signal_eotf);
    b.ipt2lms = vectors.ipt2lms;
    b.lms2rgb = vectors.lms2rgb;
    b.rgb2ycc_norm = config.rgb2ycc_norm;
    b.teotf = static_cast<int32_t>(config.target.teotf);
    b.gamma = config.target.gamma;
    b.oeotf_a = oeotf.gamma_param_Ta;
    b.oeotf_b = oeotf.gamma_param_Tb;
    b.min_linear_luminance = config.target.min_linear_luminance;
    b.max_linear_luminance = config.target.max_linear_luminance;
    b.min_linear_pq = pq_encode_fast(config.target.min_linear_luminance);
    b.max_linear_pq = pq_encode_fast(config.target.max_linear_luminance);
    b.min_luminance = vectors.min_luminance;
    b.max_luminance = vectors.max_luminance;
    b.min_luminance_pq = pq_encode_fast(vectors.min_luminance);
    b.max_luminance_pq = pq_encode_fast(vectors.max_luminance);
    b.luminance_scale = vectors.luminance_scale;
    b.luminance_offset = vectors.luminance_offset;
    b.output_max_clamp = vectors.output_max_clamp;
    b.output_min_clamp = vectors.output_min_clamp;
    for (int32_t i = 0; i < 3; ++i) {
        b.output_scale[i] = vectors.output_scale[i];
        b.output_offset[i] = vectors.output_offset[i];
    }
    // This goes through pq_encode and max_linear_pq through pq_encode_fast, so the two need not be
    // bit-equal even with the same luminance.
    b.dm3_peak_pq = dm_dm3_peak_pq(config);
    b.tmi_lut = vectors.tmi_lut;
    b.smi_lut = vectors.smi_lut;
    b.tms_lut = vectors.tms_lut;
    b.sms_lut = vectors.sms_lut;
    b.oeotf = &oeotf;
    b.tone_table_size = kToneTableSize;
    b.pq_to_oeotf_size = kPqToOeotfSize;
    b.pq_to_luminance = dm_pq_luminance_table().data();
    b.pq_to_luminance_upper = kPqLuminanceTableMaxCode;
    b.pq_to_luminance_size = kPqLuminanceTableSize;
    b.oeotf_values = oeotf.sqrt_values;
    b.math_method = config.teotf_method == EOTF_IMPL_MATH ? 1 : 0;
    // The size follows the target's transfer function alone: a PQ target reports 2049 even when
    // math_method is 1.
    b.output_table_size = config.target.teotf == PQ ? kOeotfTableSizePq : kOeotfTableSizeOther;
    b.tone_curve = &vectors.curve;
    b.hdmi_mode = static_cast<int32_t>(config.hdmi_mode);
    // Both ends count: modes 3 and 6 give 1, modes 2 and 7 give 0.
    b.vpm_gpm = (config.hdmi_mode >= 3 && config.hdmi_mode <= 6) ? 1 : 0;
}

bool dm_image_is_rgb(const dm_metadata_image_t* image) {
    return image != nullptr && image->bytes[dm_image::kSignalColorSpace] == kColourSpaceRgb;
}

float dm_get_input_chroma_offset() {
    return 0.0f;
}

float dm_get_input_luma_offset(const dm_metadata_image_t* image, const __control_config_t& config) {
    if (image == nullptr || config.disable_dm_input_offset != 0) return 0.0f;
    // The field serves only as a flag; stored values of 1 and 5000 both give 0.0625.
    return dm_be::Read32(bytes_of(*image), dm_image::kYccToRgbOffset) != 0 ? kInputLumaOffset : 0.0f;
}

int32_t dm_get_l5_offsets(const dm_metadata_image_t* image, uint32_t out[4]) {
    if (image != nullptr) {
        const std::span<const uint8_t> bytes = bytes_of(*image);
        // The count is a byte from the image and may say up to 255; the cap keeps the scan within
        // the block slots.
        const size_t count = std::min<size_t>(bytes[dm_image::kNumExtBlocks], dm_image::kMaxBlocks);
        for (size_t i = 0; i < count; ++i) {
            const size_t block = dm_image::BlockOffset(i);
            if (bytes[block + dm_image::kBlockLevel] != kLevelActiveArea) continue;
            // Four consecutive 16-bit values widened to 32 bits, so a found offset is at most
            // 65535 and can't be mistaken for the 0xFFFFFFFF filler.
            for (size_t k = 0; k < 4; ++k) out[k] = dm_be::Read16(bytes, block + dm_image::kBlockPayload + 2 * k);
            return 0;
        }
    }
    for (size_t k = 0; k < 4; ++k) out[k] = 0xFFFFFFFFu;
    return 1;
}

int32_t dm_icsc_params_size() {
    return static_cast<int32_t>(sizeof(__dm_icsc_params_t));
}
