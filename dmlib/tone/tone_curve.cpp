// The anchor curve itself: two cubic Hermite segments between three anchors, the toe that moves the black
// level with the surround, the trims applied after the curve, and the four tables the LUT paths read.

#include "dmlib/tone/tone_curve.h"

#include <cmath>

#include "dmlib/colour/colour_math.h"
#include "dmlib/tone/tone_math.h"

using namespace dm_tone;

namespace {

// A black level of 5 cd/m2 is where the toe is the identity.
constexpr float kToeNeutralLuminance = 5.0f;
// Levels of the curve's dm_mode from which the newer saturation terms apply.
constexpr int32_t kModeExtended = 128;

struct Toe {
    float t; // threshold
    float g; // curvature
    float l; // linear term
    float o; // shift
};

Toe toe_for_black(float k, float kf) {
    Toe toe;
    toe.t = 0.0861f * (k - kf) + 0.14f;
    toe.g = 13.4712f * (kf - k);
    toe.l = 1.0f - 2.0f * toe.g * toe.t;
    toe.o = (toe.l - 1.0f) * toe.t + toe.g * toe.t * toe.t;
    return toe;
}

float toe_inverse(const Toe& toe, float v) {
    if (v >= toe.o + toe.t) return v - toe.o;
    if (toe.g == 0.0f) return v / toe.l;
    return (std::sqrt(maxf(0.0f, 4.0f * toe.g * v + toe.l * toe.l)) - toe.l) / (2.0f * toe.g);
}

float toe_forward(const Toe& toe, float v) {
    return v >= toe.t ? v + toe.o : toe.l * v + toe.g * v * v;
}

// One Hermite segment from (x0, y0, m0) to (x1, y1, m1) as y0 + c1 d + c2 d^2 + c3 d^3.
void segment_coefficients(float out[3], float x0, float y0, float m0, float x1, float y1, float m1) {
    const float w = span(x1 - x0);
    out[0] = m0;
    out[1] = (-3.0f * (y0 - y1) / w - 2.0f * m0 - m1) / w;
    out[2] = (m0 + 2.0f * (y0 - y1) / w + m1) / (w * w);
}

} // namespace

float dm_retoe(float x, float a, float b, float c) {
    if (std::fabs(a - b) <= kPqStep) return x;
    const float k = pq_encode(kToeNeutralLuminance);
    const float kf = pq_encode_fast(kToeNeutralLuminance);
    const float ar = clampf(a, 0.0f, 1.0f);
    const float br = clampf(b, 0.0f, 1.0f);
    float vx = x;
    float vc = maxf(0.0f, c);
    if (std::fabs(ar - k) > kPqStep) {
        const Toe inverse = toe_for_black(ar, kf);
        vx = toe_inverse(inverse, vx);
        vc = toe_inverse(inverse, vc);
    }
    if (std::fabs(br - k) > kPqStep) {
        const Toe forward = toe_for_black(br, kf);
        vx = toe_forward(forward, vx);
        vc = toe_forward(forward, vc);
    }
    const float anchor = maxf(0.0f, c);
    if (x <= anchor) return x;
    return vx + anchor - vc;
}

float dm_cvm_mid_target(float sMin, float sMid, float sMax, float tMin, float tMax) {
    const float a = tMin + 0.1f;
    const float b = minf(tMin, sMin);
    const float y0 = minf(a, tMin + 0.02f);
    const float e = maxf(tMax, sMax);
    const float y1 = maxf(a, tMax - 0.1f);
    const float wl = a - b; // at least 0.1
    const float wu = e - a;
    const float ml = 3.0f * (a - y0) / wl;
    // An upper part narrower than nothing only occurs when the mid anchor lies below the knot: its slope then
    // only limits the knot slope, and a vanishing width makes it as steep as it gets.
    const float mu = wu > 0.0f ? 3.0f * (y1 - a) / wu : (y1 > a ? INFINITY : 0.0f);
    const float mk = minf(minf(maxf(0.0f, ml), maxf(0.0f, mu)), minf(2.0f * (tMax - tMin), 1.0f));
    const float m0 = minf(minf(maxf(0.0f, ml), 1.0f), (ml / 3.0f) * (ml / 3.0f));
    const float m1 = minf(minf(maxf(0.0f, mu), 1.0f), (mu / 3.0f) * (mu / 3.0f));

    const auto hermite = [](float t, float p0, float v0, float p1, float v1, float w) {
        const float t2 = t * t;
        const float t3 = t2 * t;
        const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
        const float h10 = t3 - 2.0f * t2 + t;
        const float h01 = -2.0f * t3 + 3.0f * t2;
        const float h11 = t3 - t2;
        return h00 * p0 + h10 * w * v0 + h01 * p1 + h11 * w * v1;
    };
    if (sMid <= a) return hermite((sMid - b) / wl, y0, m0, a, mk, wl);
    return hermite((sMid - a) / wu, a, mk, y1, m1, wu);
}

void dm_cvm_build_curve(__dm_cvm_vectors_t& vectors, const dm_cvm_params_t& params) {
    const dm_cvm_anchor_params_t& p = params.anchor;
    const dm_cvm_anchor_area_t& v = vectors.anchor;
    dm_tone_curve_t& c = vectors.curve;

    c.slope_factor = 1.0f + 2.0f * v.trim_slope;
    c.offset_term = 2.0f * v.trim_offset;
    c.power_factor = 1.0f + 2.0f * v.trim_power;
    c.range_max = pq_encode(p.target_peak);
    c.range_min = pq_encode(p.target_min);
    // The saturation fade near black keeps the panel's own black: the copy is taken before the surround lifts
    // the range and before older metadata widens it to [0, 1].
    c.range_min_copy = c.range_min;
    c.toe_removed_black = pq_encode(p.ambient.sSurroundY);
    c.toe_added_black = pq_encode(p.ambient.tSurroundY);

    segment_coefficients(c.lower, v.SMin, v.TMin, v.slopeMin, v.SMid, v.TMid, v.slopeMid);
    segment_coefficients(c.upper, v.SMid, v.TMid, v.slopeMid, v.SMax, v.TMax, v.slopeMax);
    c.lower_unused = 0.0f;
    c.upper_unused = 0.0f;

    if (p.ambient.ambient_on != 0.0f) {
        c.range_max = pq_encode(p.target_peak + p.ambient.tReflectionY);
        c.range_min = pq_encode(p.target_min + p.ambient.tReflectionY);
    }
    if (p.dm_version_class < 2) {
        c.range_max = 1.0f;
        c.range_min = 0.0f;
    }
    c.range = c.range_max - c.range_min;
    c.inv_range = c.range > 0.0f ? 1.0f / c.range : 0.0f;

    c.SMin = v.SMin;
    c.SMid = v.SMid;
    c.SMax = v.SMax;
    c.TMin = v.TMin;
    c.TMid = v.TMid;
    c.TMax = v.TMax;
    c.slopeMin = v.slopeMin;
    c.slopeMax = v.slopeMax;
    c.toe_luminance_offset = p.ambient.sReflectionY;
    c.target_luminance_offset = p.ambient.tReflectionY;
    c.toe_on = p.ambient.ambient_on;
    c.curve_on = p.dm_enable_cvm;
}

float dm_tone_curve_eval(const dm_tone_curve_t& c, float x) {
    if (c.toe_on != 0.0f) {
        x = pq_encode(pq_decode(dm_retoe(x, c.toe_removed_black, c.toe_added_black, c.SMin)) + c.toe_luminance_offset);
    }
    float y;
    if (x <= c.SMin) {
        y = c.TMin + (x - c.SMin) * c.slopeMin;
    } else if (x >= c.SMax) {
        y = c.TMax + (x - c.SMax) * c.slopeMax;
    } else if (x <= c.SMid) {
        const float d = x - c.SMin;
        y = c.TMin + d * (c.lower[0] + d * (c.lower[1] + d * c.lower[2]));
    } else {
        const float d = x - c.SMid;
        y = c.TMid + d * (c.upper[0] + d * (c.upper[1] + d * c.upper[2]));
    }

    const float z = (y - c.range_min) * c.inv_range * c.slope_factor + c.offset_term;
    const float powered = fast_powf(std::fabs(z), c.power_factor);
    y = std::copysign(powered, z) * c.range + c.range_min;

    if (c.toe_on != 0.0f && c.target_luminance_offset > 0.0f) {
        y = pq_encode_signed(pq_decode_signed(y) - c.target_luminance_offset);
    }
    return y;
}

float dm_tone_curve_sat_weight(const dm_tone_curve_t& c, float x, float y) {
    const float r = clampf((x - 0.006105006f) / 0.21367522f, 0.0f, 1.0f) - 1.0f;
    const float ramp = 1.0f - r * r;
    const float q = minf(1.0f, maxf(kPqStep, y - c.range_min_copy) / maxf(kPqStep, c.range_min_copy - c.SMin)) - 1.0f;
    const float fade = 1.0f - q * q;
    const float u = maxf(kPqStep, maxf(0.0f, y)) - 1.0f;
    const float A = 1.0f + u * u * u;
    const float v = maxf(kPqStep, x) - 1.0f;
    const float B = 1.0f + v * v * v;
    return c.saturation_gain_factor * fade * A * maxf(ramp, minf(1.0f, B / A)) / B;
}

void dm_cvm_build_tables(__dm_cvm_vectors_t& vectors, const dm_tone_curve_t& c) {
    const auto& p05 = dm_power_table_0_5();
    const auto& p15 = dm_power_table_1_5();
    const auto& p35 = dm_power_table_3_5();
    for (int32_t i = 0; i < kToneTableSize; ++i) {
        const float x = dm_tone_table_x(i);
        if (c.curve_on == 0) {
            vectors.tmi_lut[i] = clampf(x, c.range_min, c.range_max);
            vectors.tms_lut[i] = 1.0f;
            vectors.smi_lut[i] = 1.0f;
            vectors.sms_lut[i] = 1.0f;
            continue;
        }
        const float y = dm_tone_curve_eval(c, x);
        vectors.tmi_lut[i] = y;
        vectors.smi_lut[i] = dm_tone_curve_sat_weight(c, x, y);
        if (c.dm_mode >= kModeExtended) {
            vectors.tms_lut[i] = (1.0f + c.a[3] * p35[i]) * (1.0f + c.a[0] * p05[i]);
            vectors.sms_lut[i] = (1.0f + c.b[3] * p15[i]) * (1.0f + c.b[0] * p05[i]);
        } else {
            vectors.tms_lut[i] = (1.0f + c.a[0] * p05[i]) * minf(1.0f, maxf(c.a[2], 1.0f + c.a[1] * p15[i]));
            vectors.sms_lut[i] = (1.0f + c.b[0] * p05[i]) * minf(1.0f, maxf(c.b[2], 1.0f + c.b[1] * p15[i]));
        }
    }
}

void sort_with_index(const float* values, int32_t n, float* sorted, int32_t* index) {
    for (int32_t i = 0; i < n; ++i) {
        sorted[i] = values[i];
        index[i] = i;
    }
    // Insertion sort: the lists hold at most 19 entries, and equal values keep their order.
    for (int32_t i = 1; i < n; ++i) {
        const float v = sorted[i];
        const int32_t k = index[i];
        int32_t j = i - 1;
        while (j >= 0 && sorted[j] > v) {
            sorted[j + 1] = sorted[j];
            index[j + 1] = index[j];
            --j;
        }
        sorted[j + 1] = v;
        index[j + 1] = k;
    }
}

void bracket_sorted(const float* sorted, int32_t n, float v, int32_t& lo, int32_t& hi) {
    lo = 0;
    hi = 0;
    if (n <= 1 || !(v > sorted[0])) return; // below the list, on its first entry, or NaN: the first entry
    if (v >= sorted[n - 1]) {
        lo = hi = n - 1;
        return;
    }
    int32_t k = 0;
    while (k + 1 < n && sorted[k + 1] <= v) ++k;
    lo = k;
    hi = sorted[k] == v ? k : k + 1;
}
