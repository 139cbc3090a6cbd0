// The composer's 3D LUT: the grid nodes per axis, then either three separable polynomial lookups per texel or,
// when chroma is mapped by MMR, the regression on all three inputs, spread over V slices.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dmlib/lut/composer_internal.h"
#include "dmlib/lut/thread_dispatch.h"

using namespace composer_detail;

namespace {

// Turns a composer configuration into curves and then into the texels of a 3D texture. The
// polynomial path evaluates each axis once and copies the samples to every texel. The MMR path
// first prepares coefficients and node inputs in the parameter record, then lets composer_mmr_rows
// write both chroma values by V slice, and last adds luma and replaces any chroma that is
// polynomial after all. The record carries all state between the steps, so its depth, offsets,
// writers and curves must be set before any texel is computed.
struct Sizes {
    int32_t y, u, v;
};

Sizes LutSizes(const __control_config_t& config) {
    return {AxisSize(config.spxLutSizeY), AxisSize(config.spxLutSizeU), AxisSize(config.spxLutSizeV)};
}

// Whether texture memory of this size holds every texel at the configuration's pitches.
bool TextureHolds(const __control_config_t& config, const Sizes& sizes, size_t bytes) {
    // A negative pitch would turn into a huge size_t in TexelOffset and could wrap past the size
    // check.
    if (config.sxRowPitch < 0 || config.sx_slice_pitch < 0) return false;
    // With pitches that are not negative, the last texel has the highest offset, so checking its
    // end covers the rest. For 33 nodes per axis, a row pitch of 264 and a slice pitch of 8712, it
    // starts at 287488 and needs 287496 bytes.
    return TexelOffset(config, sizes.y - 1, sizes.u - 1, sizes.v - 1) + kComposerTexelBytes <= bytes;
}

// The two flags choose between nodes on the ends of the range and nodes in cell centres. Size 33
// with spx_lut_index_nm1 and no offset gives i / 32, from 0 to 1; size 32 with neither flag gives
// (i + 0.5) / 32, from 1/64 to 63/64.
void BuildNodes(float* nodes, int32_t size, const __control_config_t& config) {
    const int32_t spans = size - (config.spx_lut_index_nm1 ? 1 : 0);
    // A single node with spx_lut_index_nm1 set has zero spans; the lower bound of 1 avoids
    // dividing by zero.
    const float step = 1.0f / static_cast<float>(std::max(spans, 1));
    const float shift = config.nospxLutNodesOffset ? 0.0f : 0.5f;
    for (int32_t i = 0; i < size; ++i) nodes[i] = (static_cast<float>(i) + shift) * step;
}

// A code-value position from a normalised input.
float Position(const __composer_params_t& params, float normalised) {
    // An input of 1.0 lands on composer_max, one past the last curve entry; CurveAt pulls it back
    // to composer_max - 1.
    return static_cast<float>(params.composer_max) * normalised;
}

// Luma through its curve, less the output luma offset.
float LumaValue(const __composer_params_t& params, float normalised) {
    const float value = CurveAt(params.comp_poly_lut_Y, params.composer_max, Position(params, normalised));
    return std::max(value - params.comp_out_luma_offset, 0.0f);
}

// Each output depends on one axis only, so the shaping and writing calls number y + u + v instead
// of y * u * v. The nested loops just copy finished samples.
void FillPoly(__composer_params_t& p, const __control_config_t& config, const Sizes& sizes,
              std::span<uint8_t> texture) {
    for (int32_t i = 0; i < sizes.y; ++i)
        p.comp_write_luma(LumaValue(p, p.comp_inp_luma_offset + Shape(config, kSlotLuma, p.comp_nodes_y[i])),
                          &p.comp_iindices_y_fp16[i], config);
    // An RGB source has no centred chroma, so its other two components go through the luma shaping
    // as well.
    const int32_t chroma_slot = p.comp_chroma_as_luma ? kSlotLuma : kSlotChroma;
    for (int32_t i = 0; i < sizes.u; ++i) {
        const float at = Position(p, Shape(config, chroma_slot, p.comp_nodes_u[i]));
        p.comp_write_chroma(CurveAt(p.comp_poly_lut_U, p.composer_max, at), &p.comp_iindices_u_fp16[i], config);
    }
    for (int32_t i = 0; i < sizes.v; ++i) {
        const float at = Position(p, Shape(config, chroma_slot, p.comp_nodes_v[i]));
        p.comp_write_chroma(CurveAt(p.comp_poly_lut_V, p.composer_max, at), &p.comp_iindices_v_fp16[i], config);
    }
    for (int32_t v = 0; v < sizes.v; ++v)
        for (int32_t u = 0; u < sizes.u; ++u)
            for (int32_t y = 0; y < sizes.y; ++y) {
                const size_t at = TexelOffset(config, y, u, v);
                Store16(texture, at, p.comp_iindices_y_fp16[y]);
                Store16(texture, at + 2, p.comp_iindices_u_fp16[u]);
                Store16(texture, at + 4, p.comp_iindices_v_fp16[v]);
            }
}

// Joins the two parts into one fixed-point number with d fractional bits. The fraction adds
// upwards for negative integers too: with d = 23, integer -1 and fraction 4194304 give -4194304 /
// 8388608 = -0.5. The shift is done on an unsigned value to keep the sign bits without shifting a
// negative number.
double Coefficient(int32_t integer, uint32_t fraction, int32_t d) {
    const int64_t fixed = static_cast<int64_t>((static_cast<uint64_t>(static_cast<int64_t>(integer)) << d) | fraction);
    return std::ldexp(static_cast<double>(fixed), -d);
}

// The pivot range of a component as normalised inputs.
void PivotRange(const rpu_ext_config_fixpt_main_s& composer, int32_t component, int32_t composer_max, float& lo,
                float& hi) {
    // The count is bounded because n - 1 indexes the pivot array below; a count of 0 reads the
    // first pivot for both ends.
    const int32_t n = std::clamp(composer.num_pivots[component], 1, kComposerMaxPivots);
    const float first = static_cast<float>(composer.pivot_value[component][0]) / static_cast<float>(composer_max);
    const float last = static_cast<float>(composer.pivot_value[component][n - 1]) / static_cast<float>(composer_max);
    lo = std::min(first, last);
    hi = std::max(first, last);
}

void PrepareMmr(const rpu_ext_config_fixpt_main_s& composer, __composer_params_t& p, const __control_config_t& config,
                const Sizes& sizes) {
    const int32_t d = std::clamp(composer.coefficient_log2_denom, 0, 31);
    for (int32_t c = 0; c < kComposerMmrChroma; ++c)
        for (int32_t t = 0; t < kComposerMmrCoefficients; ++t) {
            const auto value = static_cast<float>(Coefficient(composer.mmr_coef_int[c][t], composer.mmr_coef[c][t], d));
            // The coefficients are stored twice: here one chroma after the other, as
            // composer_mmr_rows reads them, and below with the two chroma values of a term side by
            // side.
            p.mmr_coeff_f[c * kComposerMmrCoefficients + t] = value;
            p.mmr_coeff_pairs[2 * t + c] = value;
        }
    float lo, hi;
    PivotRange(composer, 0, p.composer_max, lo, hi);
    // Inputs outside the pivots are held at the nearest end. With pivots 64 and 940 and a
    // composer_max of 1024, the range is 0.0625 to about 0.918.
    for (int32_t i = 0; i < sizes.y; ++i)
        p.mmr_iindices_y[i] =
            ClampFinite(p.comp_inp_luma_offset + Shape(config, kSlotMmrLuma, p.comp_nodes_y[i]), lo, hi);
    PivotRange(composer, 1, p.composer_max, lo, hi);
    for (int32_t i = 0; i < sizes.u; ++i)
        p.mmr_iindices_u[i] = ClampFinite(Shape(config, kSlotMmrChroma, p.comp_nodes_u[i]), lo, hi);
    PivotRange(composer, 2, p.composer_max, lo, hi);
    for (int32_t i = 0; i < sizes.v; ++i)
        p.mmr_iindices_v[i] = ClampFinite(Shape(config, kSlotMmrChroma, p.comp_nodes_v[i]), lo, hi);
}

// The MMR terms are products of powers of y, u, v, y u, y v, u v and y u v. With u and v fixed, each chroma
// value is a cubic in y whose coefficients follow from the terms in u and v alone: a row costs one pass over
// the coefficients, and each texel a cubic.
struct CubicInY {
    float a[kComposerMmrOrders + 1];
};

// Evaluates every term at fixed u and v and sorts it by its power of y. Terms without y go to
// a[0], and those of order o that contain y go to a[o]. For order 2 the seven terms start at c +
// 8, and a[2] becomes k[0] + k[3] u² + k[4] v² + k[6] u² v². Orders that are not reached leave
// zeros, which Eval can use unchanged.
CubicInY RowCubic(const float* c, int32_t order, float u, float v) {
    CubicInY cubic{{c[0], 0.0f, 0.0f, 0.0f}};
    float un = 1.0f, vn = 1.0f, uvn = 1.0f;
    for (int32_t o = 1; o <= order; ++o) {
        un *= u, vn *= v, uvn *= u * v;
        const float* k = c + 1 + 7 * (o - 1); // y, u, v, y u, y v, u v, y u v, each to the power o
        cubic.a[0] += k[1] * un + k[2] * vn + k[5] * uvn;
        cubic.a[o] += k[0] + k[3] * un + k[4] * vn + k[6] * uvn;
    }
    return cubic;
}

float Eval(const CubicInY& cubic, float y) {
    return ((cubic.a[3] * y + cubic.a[2]) * y + cubic.a[1]) * y + cubic.a[0];
}

// Must run after composer_mmr_rows has finished all slices: that step writes both chroma values of
// each texel, and this one overwrites those whose mapping is polynomial.
void FinishMmr(const rpu_ext_config_fixpt_main_s& composer, __composer_params_t& p, const __control_config_t& config,
               const Sizes& sizes, std::span<uint8_t> texture) {
    for (int32_t i = 0; i < sizes.y; ++i)
        p.comp_write_luma(LumaValue(p, p.mmr_iindices_y[i]), &p.poly_mmr_lut_y[i], config);
    const bool poly_u = composer.mapping_idc[1] == 0, poly_v = composer.mapping_idc[2] == 0;
    if (poly_u)
        for (int32_t i = 0; i < sizes.u; ++i)
            p.comp_write_chroma(CurveAt(p.comp_poly_lut_U, p.composer_max, Position(p, p.mmr_iindices_u[i])),
                                &p.poly_mmr_lut_u[i], config);
    // The record has sample arrays for luma and chroma 1 only, so chroma 2 uses a local one.
    uint16_t poly_mmr_lut_v[kComposerMaxNodes] = {};
    if (poly_v)
        for (int32_t i = 0; i < sizes.v; ++i)
            p.comp_write_chroma(CurveAt(p.comp_poly_lut_V, p.composer_max, Position(p, p.mmr_iindices_v[i])),
                                &poly_mmr_lut_v[i], config);
    for (int32_t v = 0; v < sizes.v; ++v)
        for (int32_t u = 0; u < sizes.u; ++u)
            for (int32_t y = 0; y < sizes.y; ++y) {
                const size_t at = TexelOffset(config, y, u, v);
                Store16(texture, at, p.poly_mmr_lut_y[y]);
                if (poly_u) Store16(texture, at + 2, p.poly_mmr_lut_u[u]);
                if (poly_v) Store16(texture, at + 4, poly_mmr_lut_v[v]);
            }
}

} // namespace

// Jobs may run side by side: the record is only read, and each job writes chroma bytes 2 to 5 of
// texels in its own V slices. A range outside the table is cut, and an end before the start yields
// no work.
void composer_mmr_rows(int32_t ignored, int32_t first, int32_t end, const rpu_ext_config_fixpt_main_s& composer,
                       const __composer_params_t& params, const __control_config_t& config,
                       std::span<uint8_t> texture) {
    const Sizes sizes = LutSizes(config);
    first = std::clamp(first, 0, sizes.v);
    end = std::clamp(end, first, sizes.v);
    // Both chroma values are evaluated at the higher of the two orders, so coefficients above a
    // component's own order have to be zero to have no effect.
    const int32_t order = std::clamp(std::max(composer.mmr_order[0], composer.mmr_order[1]), 0, kComposerMmrOrders);
    const float* c1 = params.mmr_coeff_f;
    const float* c2 = params.mmr_coeff_f + kComposerMmrCoefficients;
    for (int32_t v = first; v < end; ++v)
        for (int32_t u = 0; u < sizes.u; ++u) {
            const float uu = params.mmr_iindices_u[u], vv = params.mmr_iindices_v[v];
            const CubicInY chroma1 = RowCubic(c1, order, uu, vv), chroma2 = RowCubic(c2, order, uu, vv);
            for (int32_t y = 0; y < sizes.y; ++y) {
                const float yy = params.mmr_iindices_y[y];
                uint16_t samples[2];
                // The regression is unbounded, so its result is limited to 0 to 1 before writing,
                // and NaN is written as 0.
                params.comp_write_chroma(ClampFinite(Eval(chroma1, yy), 0.0f, 1.0f), &samples[0], config);
                params.comp_write_chroma(ClampFinite(Eval(chroma2, yy), 0.0f, 1.0f), &samples[1], config);
                const size_t at = TexelOffset(config, y, u, v);
                Store16(texture, at + 2, samples[0]);
                Store16(texture, at + 4, samples[1]);
            }
        }
}

// The output luma offset and the RGB flag are read from the record but not set here;
// composer_set_metadata_offsets has to run first.
int32_t composer_generate_3d_lut(const rpu_ext_config_fixpt_main_s& composer, __composer_params_t& params,
                                 const __control_config_t& config, ThreadDispatchBase* dispatcher,
                                 std::span<uint8_t> texture) {
    params.composer_max = 1 << BaseDepth(composer);
    params.comp_inp_luma_offset = composer_input_luma_offset(&composer, config);
    const bool unorm = config.disable_fp16_composer != 0;
    params.comp_write_luma = unorm ? composer_write_luma_16 : composer_write_luma_half;
    params.comp_write_chroma = unorm ? composer_write_chroma_16 : composer_write_chroma_half;
    // This has to follow the format choice above, because it copies whichever luma writer was
    // selected.
    if (params.comp_chroma_as_luma) params.comp_write_chroma = params.comp_write_luma;

    float* curves[3] = {params.comp_poly_lut_Y, params.comp_poly_lut_U, params.comp_poly_lut_V};
    for (int32_t c = 0; c < 3; ++c) {
        if (composer.mapping_idc[c] == 0)
            composer_build_poly_curve(composer, c, curves[c]);
        else
            std::fill_n(curves[c], kComposerCurveSize, 0.0f); // an MMR component has no curve
    }
    if (texture.empty()) return 0;

    const Sizes sizes = LutSizes(config);
    // On failure the texture is untouched, but the curves, offset and writers in the record have
    // already been replaced.
    if (!TextureHolds(config, sizes, texture.size())) return -1;
    BuildNodes(params.comp_nodes_y, sizes.y, config);
    BuildNodes(params.comp_nodes_u, sizes.u, config);
    BuildNodes(params.comp_nodes_v, sizes.v, config);

    if (!composer_chroma_uses_mmr(composer)) {
        // In e1d3 mode 1 a purely polynomial table is not written, yet the call still reports
        // success.
        if (config.e1d3_mode != 1) FillPoly(params, config, sizes, texture);
        return 0;
    }
    PrepareMmr(composer, params, config, sizes);
    if (config.multi_threaded_fill && dispatcher != nullptr) {
        // The job captures its arguments by reference, and FinishMmr writes to the same texels, so
        // all jobs must be complete when Dispatch returns.
        dispatcher->Dispatch(sizes.v, [&](int32_t ignored, int32_t first, int32_t end) {
            composer_mmr_rows(ignored, first, end, composer, params, config, texture);
        });
    } else {
        composer_mmr_rows(0, 0, sizes.v, composer, params, config, texture);
    }
    FinishMmr(composer, params, config, sizes, texture);
    return 0;
}
