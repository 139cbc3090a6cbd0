// The rational path: a three-point curve y^3 = (c1 + c2 x^n) / (1 + c3 x^n) through the level-1 minimum, mid
// and maximum, with level-2 trims, for content of the older metadata versions on a target that takes the newer.

#include <algorithm>
#include <cmath>
#include <span>

#include "dmlib/colour/colour_math.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/metadata/metadata_levels.h"
#include "dmlib/tone/tone_curve.h"
#include "dmlib/tone/tone_math.h"
#include "dmlib/tone/tone_rational.h"

using namespace dm_tone;

namespace {

constexpr float kLeastPeak = 100.0f;
constexpr float kHighestPeak = 10000.0f;
constexpr float kLeastDimmedPeak = 100.0f;
// A target brighter than the source by more than this (cd/m2) takes the inverse curve.
constexpr float kBrighterMargin = 2.0f;
constexpr float kTrimLimit = 0.5f;
// The rational path's chroma weight is on a scale of 6 where the tables expect one of 10.
constexpr float kChromaWeightScale = 10.0f / 6.0f;
// Where the curve's source points may lie: the black at most 12 codes of 12 bits up, the mid at least at 0.2
// and the top at least at 100 cd/m2.
constexpr float kHighestBlackPoint = 12.0f / 4095.0f;
constexpr float kLeastMidPoint = 0.2f;
constexpr float kLeastTopLuminance = 100.0f; // cd/m2
// The middle points keep to the middle 70 % of the span between the outer two.
constexpr float kMidPointLow = 0.15f;
constexpr float kMidPointHigh = 0.85f;

float clamp_trim(float v) {
    return clampf(v, -kTrimLimit, kTrimLimit);
}

struct Coefficients {
    float c1, c2, c3;
};

// Solves c1 + c2 X_i - c3 X_i Y_i = Y_i for the three points (Cramer's rule). Points that fix no curve (equal
// powers, a zero exponent) give the curve y^3 = x^n.
Coefficients solve_curve(const float X[3], const float Y[3]) {
    double a[3][3];
    double r[3];
    for (int32_t i = 0; i < 3; ++i) {
        a[i][0] = 1.0;
        a[i][1] = X[i];
        a[i][2] = -static_cast<double>(X[i]) * Y[i];
        r[i] = Y[i];
    }
    const auto det3 = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d = det3(a);
    Coefficients c{0.0f, 1.0f, 0.0f};
    if (!(std::fabs(d) > 1e-30) || !std::isfinite(d)) return c;
    float out[3];
    for (int32_t k = 0; k < 3; ++k) {
        double m[3][3];
        for (int32_t i = 0; i < 3; ++i)
            for (int32_t j = 0; j < 3; ++j) m[i][j] = j == k ? r[i] : a[i][j];
        out[k] = static_cast<float>(det3(m) / d);
    }
    if (!std::isfinite(out[0]) || !std::isfinite(out[1]) || !std::isfinite(out[2])) return c;
    return {out[0], out[1], out[2]};
}

} // namespace

void dm_cvm_target_rational(dm_cvm_params_t& params, const __control_config_t& config, const dm_metadata_image_t& image,
                            const dm_cvm_state_t& state) {
    dm_cvm_rational_params_t& p = params.rational;
    const float panel_min = config.target.min_linear_luminance;
    const float contrast = panel_min > 0.0001f ? config.target.max_linear_luminance / panel_min : 1e6f;
    const float k = dm_brightness_factor(config.brightness);
    float tp = config.target.max_linear_luminance;
    float tm = panel_min;
    if (state.override_flag == 1) {
        tp = state.override_peak;
        tm = state.override_min;
    }

    const float t = clampf(k * tp, kLeastPeak, kHighestPeak);
    p.peak_before_gd = t;
    p.target_peak = t;
    p.gd_peak = t;
    p.target_min = tm;

    if (config.gd_config.gd_enable == 0 || state.gd_waiting != 0) return;
    dm_l4_anchor_t l4{};
    dm_read_l4_anchor(image, config, l4);
    if (l4.present == 0) return;
    const float lowest = maxf(kLeastDimmedPeak, config.gd_config.gd_lowest_tmax);
    const float s = fast_powf(10.0f, 0.5f * std::log10(config.target.tContrast));
    const float code = config.gd_config.dm3_gd_anchor_pq_coeff * l4.anchor_pq +
                       config.gd_config.dm3_gd_anchor_power_coeff * l4.anchor_power;
    const float g = maxf(lowest, minf(t, pq_slope_lookup_short(code) * s));
    const float peak = dm_cvm_global_dimming_response(g, state.prev_gd_peak, config);
    p.gd_peak = peak;
    p.target_peak = peak;
    p.target_min = peak / contrast;
}

int32_t dm_cvm_prepare_rational(dm_cvm_params_t& params, const dm_source_params_t& source,
                                const dm_metadata_image_t& image, const __control_config_t& config,
                                dm_cvm_state_t& state) {
    dm_cvm_rational_params_t& p = params.rational;

    // Level 1, held between frames, and the target range.
    dm_l1_values_t l1{};
    dm_read_l1(image, config, state.l1_hold, p.new_l1_hold, l1);
    dm_cvm_target_rational(params, config, image, state);

    // The curve runs from the darker range to the brighter one.
    const float ts = pq_encode(p.target_peak);
    const float tn = pq_encode(p.target_min);
    const float sx = source.source_max_pq;
    const float sn = source.source_min_pq;
    if (p.target_peak > pq_decode(sx) + kBrighterMargin) {
        p.SmaxPQ = ts;
        p.SminPQ = tn;
        p.TmaxPQ = sx;
        p.TminPQ = sn;
        p.direction = -1;
    } else {
        p.SmaxPQ = sx;
        p.SminPQ = sn;
        p.TmaxPQ = ts;
        p.TminPQ = tn;
        p.direction = 1;
    }

    // The level-1 points, the active area and whether the curve is on.
    const float bias = std::fabs(config.mid_bias);
    p.l1_min = l1.min_pq;
    p.l1_mid = l1.mid_pq;
    p.l1_max = (1.0f - bias) * l1.max_pq + bias;
    p.clamp_offset = dm_cvm_no_active_area(source, config);
    p.dm_enable_cvm = (source.dm_run_mode != 1 && config.force_absolute_mode == 0) ? 1 : 0;
    return p.clamp_offset;
}

dm_l2_trim_t dm_cvm_interp_l2_trims(const __dm_cvm_vectors_t& vectors, float peak_pq) {
    const dm_cvm_l2_list_t& list = vectors.rational.l2;
    const int32_t n = std::clamp(list.count, 0, kCvmL2ListCapacity);
    dm_l2_trim_t out{};
    out.target_max_pq = peak_pq;
    if (n == 0) return out;
    float peaks[kCvmL2ListCapacity];
    float sorted[kCvmL2ListCapacity];
    int32_t index[kCvmL2ListCapacity];
    for (int32_t i = 0; i < n; ++i) peaks[i] = list.entries[i].target_max_pq;
    sort_with_index(peaks, n, sorted, index);
    int32_t lo = 0;
    int32_t hi = 0;
    bracket_sorted(sorted, n, peak_pq, lo, hi);
    const float t =
        sorted[hi] > sorted[lo] ? clampf((peak_pq - sorted[lo]) / (sorted[hi] - sorted[lo]), 0.0f, 1.0f) : 0.0f;
    const dm_l2_trim_t& a = list.entries[index[lo]];
    const dm_l2_trim_t& b = list.entries[index[hi]];
    out.slope = lerpf(a.slope, b.slope, t);
    out.offset = lerpf(a.offset, b.offset, t);
    out.power = lerpf(a.power, b.power, t);
    out.chroma_weight = lerpf(a.chroma_weight, b.chroma_weight, t);
    out.saturation_gain = lerpf(a.saturation_gain, b.saturation_gain, t);
    out.ms_weight = lerpf(a.ms_weight, b.ms_weight, t);
    return out;
}

namespace {

// The three source points of the curve (PQ), with the mid anchor the curve aims at.
struct SourcePoints {
    float x1, mid, x3;
};

// The curve's three points and its exponent n.
struct CurvePoints {
    float x[3];
    float y[3];
    float exponent;
};

// The level-2 list of the metadata, closed by the source display, which needs no trims.
void read_trim_list(dm_cvm_rational_area_t& v, const dm_cvm_rational_params_t& p, const __control_config_t& config,
                    const dm_metadata_image_t& image) {
    dm_read_l2_trims(image, config, v.l2.count, std::span<dm_l2_trim_t>(v.l2.entries, kDmMaxL2Entries));
    const int32_t n = std::clamp(v.l2.count, 0, kDmMaxL2Entries);
    v.l2.entries[n] = dm_l2_trim_t{};
    v.l2.entries[n].target_max_pq = p.SmaxPQ;
    v.l2.count = n + 1;
}

// The trims at the target peak, held to their range; the saturation control adds to the saturation trim.
void apply_trims(__dm_cvm_vectors_t& vectors, const dm_cvm_rational_params_t& p, const __control_config_t& config) {
    dm_cvm_rational_area_t& v = vectors.rational;
    const dm_l2_trim_t t = dm_cvm_interp_l2_trims(vectors, pq_encode_fast(p.target_peak));
    v.trim_slope = clamp_trim(t.slope);
    v.trim_offset = clamp_trim(t.offset);
    v.trim_power = clamp_trim(t.power);
    v.ms_weight = t.ms_weight;
    v.trim_chroma_weight = clamp_trim(t.chroma_weight) * kChromaWeightScale;
    v.trim_saturation_gain = clamp_trim(config.sat_gain + t.saturation_gain);
    if (p.clamp_offset != 0) v.trim_offset = minf(v.trim_offset, 0.0f);
}

// The level-1 statistics as curve points: the black at most 12 codes up, the mid at least 0.2 and the top at
// least 100 cd/m2, the mid one step below the top.
SourcePoints source_points(const dm_cvm_rational_params_t& p) {
    const float x1 = minf(p.l1_min, kHighestBlackPoint);
    const float avg = maxf(p.l1_mid, kLeastMidPoint);
    const float x3 = maxf(p.l1_max, pq_encode_fast(kLeastTopLuminance));
    return {x1, minf(avg, x3 - kPqStep), x3};
}

// How far the curve moves the level-1 centre towards the target range: all the way (the difference of the two
// range centres) once the centre lies past the source range's centre, nothing below the target's, and along a
// fifth-order ease between them; brightness preservation weighs that ease against the full move.
float curve_shift(const SourcePoints& s, const dm_cvm_rational_params_t& p, const __control_config_t& config) {
    const float ms = (s.x1 + s.x3) / 2.0f;
    const float mx = (p.SmaxPQ + p.SminPQ) / 2.0f;
    const float my = (p.TmaxPQ + p.TminPQ) / 2.0f;
    const float d = mx - my;
    float shift0;
    if (ms < my) {
        shift0 = 0.0f;
    } else if (ms > mx || d <= 0.0f) {
        shift0 = d;
    } else {
        const float u = (ms - my) / d;
        const float q = u < 0.5f ? 16.0f * std::pow(u, 5.0f) : 16.0f * std::pow(u - 1.0f, 5.0f) + 1.0f;
        shift0 = q * d;
    }
    const float bp = config.brightness_preservation;
    return bp * shift0 + (1.0f - bp) * d;
}

// The target points: the source points moved down by the shift (more for a mid above the range centre), the
// middle points kept inside the middle of their spans.
CurvePoints curve_points(const SourcePoints& s, float shift, const dm_cvm_rational_params_t& p,
                         const __control_config_t& config) {
    const float mx = (p.SmaxPQ + p.SminPQ) / 2.0f;
    const float g = 3.0f * (s.mid - mx) + 1.0f;
    CurvePoints c;
    c.exponent = 3.0f * (config.contrast + 1.0f) * (shift + 1.0f);
    const float x_span = s.x3 - s.x1;
    c.x[0] = s.x1;
    c.x[1] = maxf(s.x1 + kMidPointLow * x_span, minf(s.x1 + kMidPointHigh * x_span, s.mid));
    c.x[2] = s.x3;
    const float y1 = maxf(s.x1 - g * shift / 2.0f, p.TminPQ);
    const float y3 = minf(s.x3 - g * shift / 2.0f, p.TmaxPQ);
    const float y_span = y3 - y1;
    const float y2 =
        clampf(c.x[1] - g * shift / 2.0f + config.mid_bias, y1 + kMidPointLow * y_span, y1 + kMidPointHigh * y_span);
    c.y[0] = y1;
    c.y[1] = y2;
    c.y[2] = y3;
    return c;
}

// The coefficients of y^3 = (c1 + c2 x^n) / (1 + c3 x^n) through the three points.
Coefficients fit_curve(const CurvePoints& points) {
    float X[3];
    float Y[3];
    for (int32_t i = 0; i < 3; ++i) {
        X[i] = fast_powf(maxf(0.0f, points.x[i]), points.exponent);
        Y[i] = fast_powf(maxf(0.0f, points.y[i]), 3.0f);
    }
    return solve_curve(X, Y);
}

// The range that the output reports, and the map that brings its peak to the panel's.
void set_output_range(__dm_cvm_vectors_t& vectors, const dm_cvm_rational_params_t& p,
                      const __control_config_t& config) {
    vectors.max_luminance = p.target_peak;
    vectors.min_luminance = p.target_min;
    const float scale =
        (config.target.max_linear_luminance - p.target_min) / span(vectors.max_luminance - vectors.min_luminance);
    vectors.luminance_scale = scale;
    vectors.luminance_offset = (1.0f - scale) * p.target_min;
}

// Saturation slopes of the two linear tables: the shift less the chroma trim, steeper for the inverse curve's
// intensity table.
struct SaturationSlopes {
    float intensity, saturation;
};
SaturationSlopes saturation_slopes(float shift, const dm_cvm_rational_area_t& v, int32_t direction) {
    const float e = shift - v.trim_chroma_weight;
    if (direction == 1) return {-6.0f * e, -6.0f * e};
    return {20.0f * e, 6.0f * e};
}

// The curve at x, then the trims: forwards for a target darker than the source, the inverse for a brighter one.
float curve_value(float x, const Coefficients& c, float exponent, const dm_cvm_rational_area_t& v, int32_t direction) {
    if (direction == 1) {
        const float xn = fast_powf(x, exponent);
        const float y = fast_powf(maxf(0.0f, (c.c1 + c.c2 * xn) / (1.0f + c.c3 * xn)), 1.0f / 3.0f);
        return fast_powf(maxf(0.0f, v.trim_offset + (1.0f + v.trim_slope) * y), 1.0f + v.trim_power);
    }
    const float n_safe = exponent > 0.0f ? exponent : 1.0f;
    float w = fast_powf(x, 1.0f / (1.0f + v.trim_power));
    w = fast_powf(maxf(0.0f, (w - v.trim_offset) / (1.0f + v.trim_slope)), 3.0f);
    return fast_powf(maxf(0.0f, (w - c.c1) / (c.c2 - c.c3 * w)), 1.0f / n_safe);
}

// The four tables. The intensity table never decreases and stays inside the target range; with the curve off
// it is the clamped identity and the others are 1.
void build_tables(__dm_cvm_vectors_t& vectors, const dm_cvm_rational_params_t& p, const Coefficients& c, float exponent,
                  const SaturationSlopes& slopes) {
    const dm_cvm_rational_area_t& v = vectors.rational;
    const float high = pq_encode(p.target_peak);
    const float low = pq_encode(p.target_min);
    float running = 0.0f;
    for (int32_t i = 0; i < kToneTableSize; ++i) {
        const float xi = dm_tone_table_x(i);
        if (p.dm_enable_cvm == 0) {
            vectors.tmi_lut[i] = clampf(xi, low, high);
            vectors.tms_lut[i] = 1.0f;
            vectors.smi_lut[i] = 1.0f;
            vectors.sms_lut[i] = 1.0f;
            continue;
        }
        float yi = clampf(curve_value(xi, c, exponent, v, p.direction), low, high);
        yi = maxf(running, yi);
        running = yi;
        vectors.tmi_lut[i] = yi;
        vectors.tms_lut[i] = 1.0f + slopes.intensity * xi;
        vectors.sms_lut[i] = 1.0f + slopes.saturation * xi;
        const float sat = 1.0f + v.trim_saturation_gain;
        vectors.smi_lut[i] =
            p.direction == 1 ? clampf((yi - xi + 1.0f) * sat, 0.0f, 2.0f) : clampf(sat / (xi - yi + 1.0f), 0.0f, 2.0f);
    }
}

} // namespace

void dm_cvm_compute_rational(__dm_cvm_vectors_t& vectors, const dm_cvm_params_t& params,
                             const __control_config_t& config, const dm_metadata_image_t& image) {
    const dm_cvm_rational_params_t& p = params.rational;
    read_trim_list(vectors.rational, p, config, image);
    apply_trims(vectors, p, config);
    const SourcePoints source = source_points(p);
    const float shift = curve_shift(source, p, config);
    const CurvePoints points = curve_points(source, shift, p, config);
    const Coefficients c = fit_curve(points);
    const SaturationSlopes slopes = saturation_slopes(shift, vectors.rational, p.direction);
    set_output_range(vectors, p, config);
    if (config.dcvg != 0) return; // the tables keep what the entry held
    build_tables(vectors, p, c, points.exponent, slopes);
}
