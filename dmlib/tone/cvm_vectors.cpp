// dm_compute_cvm_vectors: the path's curve and tables, then what both paths share: the matrices back to the
// output RGB and the output range.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "dmlib/colour/colour_math.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/metadata/metadata_levels.h"
#include "dmlib/tone/tone_curve.h"
#include "dmlib/tone/tone_math.h"
#include "dmlib/tone/tone_rational.h"

using namespace dm_tone;

namespace {

constexpr int32_t kModeExtended = 128;
constexpr float kPqPeak = 10000.0f;

void anchor_compute(const dm_metadata_image_t& image, const __control_config_t& config, const dm_cvm_params_t& params,
                    __dm_cvm_vectors_t& vectors) {
    const dm_cvm_anchor_params_t& p = params.anchor;
    dm_cvm_anchor_area_t& v = vectors.anchor;

    // Target displays and trims of the metadata.
    dm_read_l10_targets(image, config, v.l10);
    dm_read_l2_trims(image, config, v.l2.count, std::span<dm_l2_trim_t>(v.l2.entries, kDmMaxL2Entries));
    const int32_t l2_count = std::clamp(v.l2.count, 0, kDmMaxL2Entries);
    dm_read_l8_trims(image, config, v.trims.count, std::span<dm_l8_trim_t>(v.trims.entries, kDmMaxL8Entries), v.l10,
                     std::span<const dm_l2_trim_t>(v.l2.entries, static_cast<size_t>(l2_count)),
                     params.dm_version_class);

    // Trims in force and the anchors they move.
    dm_cvm_compute_trims(vectors, params, config);
    dm_cvm_compute_anchors(vectors, params, config);

    // The range that the output reports, and the map that brings its peak to the panel's.
    vectors.max_luminance = p.scaled_peak;
    vectors.min_luminance = p.scaled_min;
    const float scale = (config.target.max_linear_luminance - vectors.min_luminance) /
                        span(vectors.max_luminance - vectors.min_luminance);
    vectors.luminance_scale = scale;
    vectors.luminance_offset = (1.0f - scale) * vectors.min_luminance;

    // The curve block that the GPU stage and the tables read.
    dm_cvm_build_curve(vectors, params);
    dm_tone_curve_t& c = vectors.curve;
    c.dm_mode = p.dm_mode;

    if (p.dm_enable_cvm != 0) {
        // How much the curve darkens the red primary, as the chroma scale at the edge of the gamut.
        const float r_in = maxf(kPqStep, std::sqrt(v.ITPredIn[1] * v.ITPredIn[1] + v.ITPredIn[2] * v.ITPredIn[2]));
        const float intensity = clampf(v.ITPredIn[0], 0.0f, 1.0f);
        const float mapped = dm_tone_curve_eval(c, intensity);
        const float q = v.ITPredOut[0] / maxf(kPqStep, mapped);
        c.a[0] = 4.0f * v.trim_chroma_weight;
        if (p.dm_mode < kModeExtended) {
            const float limited = minf(q, 1.0f);
            c.a[1] = (limited - 1.0f) / (r_in * r_in * r_in);
            c.a[2] = limited;
        } else {
            c.a[3] = (q - 1.0f) * 0.5f / std::pow(r_in, 7.0f);
        }

        // The same for saturation.
        c.saturation_gain_factor = v.trim_saturation_gain + 1.0f;
        c.b[0] = 3.0f * v.trim_chroma_weight;
        const float r_out = maxf(kPqStep, std::sqrt(v.ITPredOut[1] * v.ITPredOut[1] + v.ITPredOut[2] * v.ITPredOut[2]));
        const float w = dm_tone_curve_sat_weight(c, intensity, mapped);
        const float ratio = r_out / maxf(kPqStep, w * r_in);
        if (p.dm_mode < kModeExtended) {
            const float limited = minf(ratio, 1.0f);
            c.b[1] = (limited - 1.0f) / (r_in * r_in * r_in);
            c.b[2] = limited;
        } else {
            c.b[3] = (ratio - 1.0f) * 0.5f / (r_in * r_in * r_in);
        }
    }

    // The four tables, unless the configuration keeps the entry's own.
    if (config.dcvg == 0) dm_cvm_build_tables(vectors, c);
}

void output_range(const __control_config_t& config, __dm_cvm_vectors_t& vectors) {
    for (int32_t i = 0; i < 3; ++i) {
        vectors.output_scale[i] = 1.0f;
        vectors.output_offset[i] = 0.0f;
    }
    if (dm_output_is_ipt_or_ictcp(config)) {
        vectors.output_max_clamp = kPqPeak;
        vectors.output_min_clamp = 0.0f;
    } else if (config.target.teotf == PQ && dm_output_offsets_zero(config)) {
        vectors.output_max_clamp = kPqPeak;
        vectors.output_min_clamp = 0.0f;
        const float scale = pq_encode_fast(config.target.max_linear_luminance);
        const float offset = pq_encode_fast(config.target.min_linear_luminance);
        for (int32_t i = 0; i < 3; ++i) {
            vectors.output_scale[i] = scale;
            vectors.output_offset[i] = offset;
        }
    } else {
        vectors.output_max_clamp = vectors.max_luminance;
        vectors.output_min_clamp = vectors.min_luminance;
    }
}

// Metadata and configuration can still drive a degenerate range (a zero-width target, primaries that make no
// matrix) into a value that is not finite. Such a table entry is replaced by the one that leaves the sample as
// it is: the intensity clamped to the range, a unit scale.
void make_tables_finite(__dm_cvm_vectors_t& vectors) {
    const float lo = finite_or(pq_encode(vectors.min_luminance), 0.0f);
    const float hi = finite_or(pq_encode(vectors.max_luminance), 1.0f);
    for (int32_t i = 0; i < kToneTableSize; ++i) {
        const float x = dm_tone_table_x(i);
        vectors.tmi_lut[i] = finite_or(vectors.tmi_lut[i], clampf(x, lo, hi));
        vectors.tms_lut[i] = finite_or(vectors.tms_lut[i], 1.0f);
        vectors.smi_lut[i] = finite_or(vectors.smi_lut[i], 1.0f);
        vectors.sms_lut[i] = finite_or(vectors.sms_lut[i], 1.0f);
    }
}

void make_matrix_finite(float m[12], const float fallback[12]) {
    for (int32_t i = 0; i < 12; ++i) {
        if (!std::isfinite(m[i])) {
            std::memcpy(m, fallback, 12 * sizeof(float));
            return;
        }
    }
}

} // namespace

void dm_build_lms2rgb(float out[12], const __control_config_t& config, const float white_gains[3], bool rational_path) {
    mat34 first;
    if (config.target.panel_color_space == DM_SPACE_IPT) {
        dm_colour_matrix(first, dm_colour_id::kCrosstalk2);
    } else if (config.target.panel_color_space == DM_SPACE_ICTCP) {
        dm_colour_matrix(first, dm_colour_id::kCrosstalk4);
    } else {
        const float* primaries =
            config.target.ContainerPrimaries[0] != 0.0f ? config.target.ContainerPrimaries : config.target.TPrimaries;
        if (primaries_lms_to_rgb_matrix(first, primaries) != 0) dm_colour_matrix(first, dm_colour_id::kIdentity);
    }
    mat34 crosstalk;
    dm_colour_matrix(crosstalk, rational_path ? dm_colour_id::kCrosstalk2 : dm_colour_id::kCrosstalk4);
    mat34 second;
    mat3_inverse(second, crosstalk);

    // Both factors are in the column reading: the product in the row reading applies the second first.
    mat34 m;
    mat3_mul(m, second, first);
    const vec3 w = mat3_apply(m, {white_gains[0], white_gains[1], white_gains[2]});
    const float largest = maxf(w[0], maxf(w[1], w[2]));
    for (int32_t j = 0; j < 3; ++j) {
        const float s = largest > 0.0f ? w[j] / largest : 1.0f;
        for (int32_t i = 0; i < 3; ++i) m[4 * j + i] *= s;
    }
    std::memcpy(out, m, sizeof(m));
}

int32_t dm_compute_cvm_vectors(const dm_metadata_image_t& image, const __control_config_t& config,
                               const dm_cvm_params_t& params, __dm_cvm_vectors_t& vectors) {
    // Everything is written afresh except, with DCVG set, the four tables.
    const bool keep_tables = config.dcvg != 0;
    {
        float tables[4][kToneTableSize];
        if (keep_tables) {
            std::memcpy(tables[0], vectors.tmi_lut, sizeof(tables[0]));
            std::memcpy(tables[1], vectors.tms_lut, sizeof(tables[1]));
            std::memcpy(tables[2], vectors.smi_lut, sizeof(tables[2]));
            std::memcpy(tables[3], vectors.sms_lut, sizeof(tables[3]));
        }
        std::memset(&vectors, 0, sizeof(vectors));
        if (keep_tables) {
            std::memcpy(vectors.tmi_lut, tables[0], sizeof(tables[0]));
            std::memcpy(vectors.tms_lut, tables[1], sizeof(tables[1]));
            std::memcpy(vectors.smi_lut, tables[2], sizeof(tables[2]));
            std::memcpy(vectors.sms_lut, tables[3], sizeof(tables[3]));
        }
    }

    const bool rational = params.path_flag == 0;
    if (rational) {
        dm_cvm_compute_rational(vectors, params, config, image);
    } else {
        anchor_compute(image, config, params, vectors);
    }

    // Which path filled the record.
    vectors.path_flag = params.path_flag;

    // Back to the output RGB.
    const float unit_gains[3] = {1.0f, 1.0f, 1.0f};
    dm_build_lms2rgb(vectors.lms2rgb, config, rational ? unit_gains : params.anchor.ambient.tWhitePoint, rational);
    if (config.rgb_eq_on != 0) {
        mat34 eq;
        mat34_from_rows(eq, config.target.RgbEqmat);
        mat3_mul(vectors.lms2rgb, vectors.lms2rgb, eq);
    }
    mat34 identity;
    dm_colour_matrix(identity, dm_colour_id::kIdentity);
    make_matrix_finite(vectors.lms2rgb, identity);

    // The working space back to LMS.
    dm_ipt_to_lms_matrix(vectors.ipt2lms, rational ? 1 : 0);

    // The clamps and the per-channel map of the output.
    output_range(config, vectors);

    make_tables_finite(vectors);
    return 0;
}
