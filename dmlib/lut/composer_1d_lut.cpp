// The composer's 1D LUT for the video processor's path: the per-component curves, shaped for the processor's
// input, sampled at its table size as (input position, Y, U, V).
#include <algorithm>
#include <cstring>

#include "dmlib/lut/composer_internal.h"
#include "dmlib/lut/dm_lut.h"

using namespace composer_detail;

namespace {

// Fills three 1024-entry shaped curves in the parameter record, then samples them into the entries
// of the caller's memory. The composer and the configuration first decide which pair of shaping
// functions applies, and the record keeps that pair. Outside e1d3 mode 2 the input is the
// polynomial curves already in the record, so they must be filled beforehand;
// composer_generate_3d_lut does this even when given no texture.
constexpr int32_t kSlotPairMmr = 6;    // MMR luma and chroma inverse shaping
constexpr int32_t kSlotPairE1d3 = 4;   // composer luma and chroma inverse shaping
constexpr int32_t kSlotPairOutput = 8; // DM input shaping
constexpr int32_t kMin1dSize = 256;

float Apply(composer_shape_fn fn, const __control_config_t& config, float x) {
    return fn != nullptr ? fn(x, config.shaping_constants) : x;
}

// Scales by 65536 and truncates: 0.5 gives 32768, while 1.0 would give 65536 and is held at 65535.
// NaN becomes 0.
uint16_t Unorm16(float value) {
    return static_cast<uint16_t>(ClampFinite(value * 65536.0f, 0.0f, 65535.0f));
}

void Store(std::span<uint8_t> memory, size_t entry, const uint16_t values[4]) {
    std::memcpy(memory.data() + entry * k1dLutEntryBytes, values, k1dLutEntryBytes);
}

} // namespace

int32_t composer_generate_1d_lut(std::span<uint8_t> memory, __composer_params_t& params, const __dm_icsc_params_t& icsc,
                                 const rpu_ext_config_fixpt_main_s* composer, const __control_config_t& config) {
    const bool e1d3 = config.e1d3_mode == 2;
    int32_t pair = kSlotPairOutput;
    // MMR chroma takes precedence over e1d3 mode 2; without a composer the output pair applies
    // whatever the mode.
    if (composer != nullptr && composer_chroma_uses_mmr(*composer))
        pair = kSlotPairMmr;
    else if (composer != nullptr && e1d3)
        pair = kSlotPairE1d3;
    params.comp_1d_shape_luma = config.shaping_slots[pair];
    params.comp_1d_shape_chroma = config.shaping_slots[pair + 1];

    const float offset = (e1d3 && composer != nullptr) ? params.comp_inp_luma_offset : icsc.dm_input_luma_offset;
    const bool rgb = icsc.from_rgb != 0;
    for (int32_t i = 0; i < kComposerCurveSize; ++i) {
        // 1023 / 1024 would stop short of full scale, so the last ramp entry is set to 1.0.
        const float ramp = i == kComposerCurveSize - 1 ? 1.0f : static_cast<float>(i) / kComposerCurveSize;
        const float y = e1d3 ? ramp : params.comp_poly_lut_Y[i];
        const float u = e1d3 ? ramp : params.comp_poly_lut_U[i];
        const float v = e1d3 ? ramp : params.comp_poly_lut_V[i];
        params.comp_1d_lut_Y[i] = Apply(params.comp_1d_shape_luma, config, std::max(y - offset, 0.0f));
        if (rgb) {
            params.comp_1d_lut_U[i] = Apply(params.comp_1d_shape_luma, config, std::max(u - offset, 0.0f));
            params.comp_1d_lut_V[i] = Apply(params.comp_1d_shape_luma, config, std::max(v - offset, 0.0f));
        } else {
            // Chroma is centred on 0.5, so the shaping function receives a signed distance from
            // neutral.
            params.comp_1d_lut_U[i] = Apply(params.comp_1d_shape_chroma, config, u - 0.5f) + 0.5f;
            params.comp_1d_lut_V[i] = Apply(params.comp_1d_shape_chroma, config, v - 0.5f) + 0.5f;
        }
    }
    // Without memory the curves in the record are still complete, and that counts as success.
    if (memory.empty()) return 0;

    const int32_t size = std::clamp(config.hw_1d_lut_size, kMin1dSize, kComposerCurveSize);
    if (memory.size() < static_cast<size_t>(size) * k1dLutEntryBytes) return -1;
    const int32_t step = kComposerCurveSize / size;
    for (int32_t k = 0; k < size; ++k) {
        // The last entry spans to the top of the input range.
        const bool last = k == size - 1;
        // With 256 entries the step is 4: k = 100 reads curve entry 400 and stores position 400 *
        // 64 = 25600.
        const int32_t at = last ? kComposerCurveSize - 1 : k * step;
        const uint16_t entry[4] = {last ? uint16_t{65535} : static_cast<uint16_t>(k * step * 64),
                                   Unorm16(params.comp_1d_lut_Y[at]), Unorm16(params.comp_1d_lut_U[at]),
                                   Unorm16(params.comp_1d_lut_V[at])};
        Store(memory, static_cast<size_t>(k), entry);
    }
    return 0;
}
