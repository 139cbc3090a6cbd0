// The composer's per-component curves: the fixed-point polynomial of each interval evaluated at every base-layer
// code, with the repair that keeps a curve from falling.
#include <algorithm>
#include <cstring>

#include "dmlib/lut/composer_internal.h"
#include "dmlib/metadata/byte_order.h"
#include "dmlib/rpu/dm_metadata_image.h"

using namespace composer_detail;

namespace {

// An (integer part, fraction) coefficient as a fixed-point number with d fractional bits.
int32_t Fixed32(int32_t integer, uint32_t fraction, int32_t d) {
    return static_cast<int32_t>((static_cast<uint32_t>(integer) << d) | fraction);
}
int64_t Fixed64(int32_t integer, uint32_t fraction, int32_t d) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<int64_t>(integer)) << d) | fraction);
}

constexpr int64_t kC2Bound = int64_t{1} << 38;

} // namespace

size_t composer_params_size() {
    return sizeof(__composer_params_t);
}

bool composer_chroma_uses_mmr(const rpu_ext_config_fixpt_main_s& composer) {
    return composer.mapping_idc[1] + composer.mapping_idc[2] != 0;
}

float composer_input_luma_offset(const rpu_ext_config_fixpt_main_s* composer, const __control_config_t& config) {
    if (composer == nullptr || config.disable_composer_input_offset) return 0.0f;
    return static_cast<float>(composer->pivot_value[0][0]) / static_cast<float>(1 << BaseDepth(*composer));
}

void composer_detail::MetadataOffsets(const dm_metadata_image_t* image, const __control_config_t& config,
                                      float& out_luma_offset, int32_t& chroma_as_luma) {
    out_luma_offset = 0.0f;
    chroma_as_luma = 0;
    if (image == nullptr) return;
    const uint32_t luma_offset = dm_be::Read32(image->bytes, dm_image::kYccToRgbOffset);
    if (!config.disable_dm_input_offset && luma_offset != 0) out_luma_offset = 1.0f / 16.0f;
    chroma_as_luma = image->bytes[dm_image::kSignalColorSpace] == 1;
}

void composer_set_metadata_offsets(__composer_params_t& params, const dm_metadata_image_t* image,
                                   const __control_config_t& config) {
    MetadataOffsets(image, config, params.comp_out_luma_offset, params.comp_chroma_as_luma);
}

void composer_repair_monotonic(float* curve, int32_t count) {
    int32_t k = 1;
    while (k < count) {
        if (!(curve[k] < curve[k - 1])) {
            ++k;
            continue;
        }
        const int32_t a = k - 1;
        const float anchor = curve[a];
        int32_t j = k + 1;
        while (j < count && !(curve[j] > anchor)) ++j;
        // A dip that never closes stays as it is, and so does everything inside it: no later entry climbs back
        // above the anchor.
        if (j == count) return;
        const float rise = (curve[j] - anchor) / static_cast<float>(j - a);
        for (int32_t m = a + 1; m < j; ++m) curve[m] = anchor + static_cast<float>(m - a) * rise;
        k = j + 1;
    }
}

void composer_build_poly_curve(const rpu_ext_config_fixpt_main_s& composer, int32_t component,
                               float curve[kComposerCurveSize]) {
    const int32_t n = std::clamp(composer.num_pivots[component], 2, kComposerMaxPivots);
    const uint32_t* pivots = composer.pivot_value[component];
    const int32_t d = std::clamp(composer.coefficient_log2_denom, 0, 31);
    const int32_t bl = BaseDepth(composer);
    const int32_t vdr = std::clamp(composer.vdr_bit_depth, 1, 16);
    const int64_t code_max = (int64_t{1} << vdr) - 1;
    const int32_t codes = 1 << bl;
    // An 8-bit base layer is evaluated on the 10-bit scale of the coefficients.
    const int64_t scale = bl == 8 ? 4 : 1;
    const int64_t lowest = std::min<int64_t>(pivots[0], pivots[n - 1]) * scale;
    const int64_t highest = std::max<int64_t>(pivots[0], pivots[n - 1]) * scale;

    int32_t falls = 0;
    for (int32_t code = 0; code < codes; ++code) {
        const int64_t x = std::clamp<int64_t>(code * scale, lowest, highest);
        int32_t interval = n - 2;
        for (int32_t i = 0; i + 1 < n; ++i)
            if (x < static_cast<int64_t>(pivots[i + 1]) * scale) {
                interval = i;
                break;
            }
        const int32_t order = std::clamp(composer.poly_order[component][interval], 0, 2);
        const int32_t* ints = composer.poly_coef_int[component][interval];
        const uint32_t* fracs = composer.poly_coef[component][interval];
        const int64_t c0 = Fixed32(ints[0], fracs[0], d);
        const int64_t c1 = order >= 1 ? Fixed32(ints[1], fracs[1], d) : 0;
        // |c2| x^2 stays inside 64 bits; no real curve comes near the bound.
        const int64_t c2 = order >= 2 ? std::clamp<int64_t>(Fixed64(ints[2], fracs[2], d), -kC2Bound, kC2Bound) : 0;
        // The polynomial in t = x / 1024, scaled to 16 bits.
        int64_t r = (c2 * x * x + c1 * (x << 10) + (c0 << 20)) >> (d + 4);
        r = std::clamp<int64_t>(r, 0, 65535);
        if (vdr < 16) r = (r + (int64_t{1} << (15 - vdr))) >> (16 - vdr);
        r = std::clamp<int64_t>(r, 0, code_max);
        curve[code] = static_cast<float>(r) / static_cast<float>(code_max);
        if (code > 0 && curve[code] < curve[code - 1]) ++falls;
    }
    if (falls != 0) composer_repair_monotonic(curve, codes);
    // Codes past a shallower base layer hold the last value, so that no reader finds a stale entry.
    std::fill(curve + codes, curve + kComposerCurveSize, curve[codes - 1]);
}
