#pragma once

// Composer configurations and LUT memory for the composer tests.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "dmlib/config/dm_config.h"
#include "dmlib/lut/composer_lut.h"

namespace test_composer {

// A configuration of one size on every axis with 16-bit samples and no shaping.
inline std::unique_ptr<__control_config_t> LutConfig(int32_t size) {
    auto c = std::make_unique<__control_config_t>();
    c->spxLutSizeY = c->spxLutSizeU = c->spxLutSizeV = size;
    c->sxRowPitch = size * kComposerTexelBytes;
    c->sx_slice_pitch = size * size * kComposerTexelBytes;
    c->disable_fp16_composer = 1;
    c->multi_threaded_fill = 1;
    c->hw_1d_lut_size = 1024;
    return c;
}

inline size_t TextureBytes(const __control_config_t& c) {
    return static_cast<size_t>(c.sx_slice_pitch) * static_cast<size_t>(c.spxLutSizeV);
}

// The value of a coefficient as the configuration's (integer part, fraction) pair with d fraction bits.
inline void SetCoefficient(double value, int32_t d, int32_t& integer, uint32_t& fraction) {
    const double whole = std::floor(value);
    integer = static_cast<int32_t>(whole);
    fraction = static_cast<uint32_t>(std::llround((value - whole) * std::ldexp(1.0, d)));
    if (fraction >> d) { // the fraction rounded up to a whole unit
        integer += 1;
        fraction = 0;
    }
}

struct Segment {
    std::vector<double> coefficients; // powers 0, 1, 2 of t = x / 1024
};

// A polynomial component over the given pivots, one segment per interval.
inline void SetPoly(rpu_ext_config_fixpt_main_s& c, int32_t component, const std::vector<uint32_t>& pivots,
                    const std::vector<Segment>& segments) {
    c.num_pivots[component] = static_cast<int32_t>(pivots.size());
    for (size_t i = 0; i < pivots.size(); ++i) c.pivot_value[component][i] = pivots[i];
    c.mapping_idc[component] = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        c.poly_order[component][i] = static_cast<int32_t>(segments[i].coefficients.size()) - 1;
        for (size_t k = 0; k < segments[i].coefficients.size(); ++k)
            SetCoefficient(segments[i].coefficients[k], c.coefficient_log2_denom, c.poly_coef_int[component][i][k],
                           c.poly_coef[component][i][k]);
    }
}

// The identity mapping of a 10-bit base layer into 12 bits.
inline std::unique_ptr<rpu_ext_config_fixpt_main_s> Identity(int32_t bl = 10, int32_t vdr = 12) {
    auto c = std::make_unique<rpu_ext_config_fixpt_main_s>();
    c->vdr_bit_depth = vdr;
    c->bl_bit_depth = bl;
    c->coefficient_log2_denom = 23;
    const uint32_t top = (1u << bl) - 1;
    for (int32_t k = 0; k < 3; ++k) SetPoly(*c, k, {0, top}, {{{0.0, 1.0}}});
    return c;
}

// Reads value `channel` of texel (y, u, v).
inline uint16_t TexelValue(const std::vector<uint8_t>& texture, const __control_config_t& c, int y, int u, int v,
                           int channel) {
    uint16_t value;
    std::memcpy(&value,
                texture.data() + static_cast<size_t>(v) * c.sx_slice_pitch + static_cast<size_t>(u) * c.sxRowPitch +
                    8 * y + 2 * channel,
                sizeof(value));
    return value;
}

inline std::unique_ptr<__composer_params_t> Params() {
    return std::make_unique<__composer_params_t>();
}

} // namespace test_composer
