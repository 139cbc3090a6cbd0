// The anchor path's trims (interpolated between the metadata's target displays by peak and by colour
// distance, then the picture controls) and its anchors (where source minimum, mid and maximum land on the
// target range, and the slopes there).

#include <cfloat>
#include <cmath>
#include <cstring>

#include "dmlib/colour/colour_math.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/tone/tone_curve.h"
#include "dmlib/tone/tone_math.h"

using namespace dm_tone;

namespace {

constexpr int32_t kModeExtended = 128;
constexpr float kTrimLimit = 0.5f;
// A prediction never looks at a red primary darker than this, cd/m2.
constexpr float kLeastPredictionLuminance = 5.0f;

float clamp_trim(float v) {
    return clampf(v, -kTrimLimit, kTrimLimit);
}

// (I, Ct, Cp) of LMS values: PQ, then the opponent matrix.
vec3 lms_to_itp(const vec3& lms) {
    const vec3 encoded = {pq_encode(lms[0]), pq_encode(lms[1]), pq_encode(lms[2])};
    mat34 opponent;
    dm_colour_matrix(opponent, dm_colour_id::kLmsToIctcp);
    return mat3_apply(opponent, encoded);
}

// (I, Ct, Cp) of a display's red primary at luminance `peak` (cd/m2): the red column of RGB to XYZ, then LMS with
// 4 % crosstalk.
vec3 red_primary_itp(const float primaries[8], float peak) {
    mat34 to_xyz;
    primaries_to_xyz_matrix(to_xyz, primaries);
    const vec3 red = {to_xyz[0] * peak, to_xyz[4] * peak, to_xyz[8] * peak};
    mat34 to_lms;
    dm_colour_matrix(to_lms, dm_colour_id::kXyzToLmsCrosstalk4);
    return lms_to_itp(mat3_apply(to_lms, red));
}

// The same through the display's RGB-to-LMS matrix.
vec3 predict_red(const float primaries[8], float luminance) {
    mat34 to_lms;
    primaries_to_matrix_by_id(to_lms, primaries, dm_colour_id::kXyzToLmsCrosstalk4);
    return lms_to_itp(mat3_apply(to_lms, {luminance, 0.0f, 0.0f}));
}

// How far a display lies from the PQ peak on the neutral axis: |peak PQ - I| + |Ct| + |Cp| of its red primary.
// A display whose primaries make no matrix sorts last.
float display_distance(const float primaries[8], float peak, float peak_pq) {
    const vec3 itp = red_primary_itp(primaries, peak);
    const float d = std::fabs(peak_pq - itp[0]) + std::fabs(itp[1]) + std::fabs(itp[2]);
    return std::isfinite(d) ? d : FLT_MAX;
}

void primaries_of(float out[8], const dm_primaries_t& p) {
    const float values[8] = {p.red_x, p.red_y, p.green_x, p.green_y, p.blue_x, p.blue_y, p.white_x, p.white_y};
    std::memcpy(out, values, sizeof(values));
}

// Interpolation weight of v between two sorted values (0 when they are equal).
float bracket_weight(float v, float lo, float hi) {
    if (!(hi > lo)) return 0.0f;
    return clampf((v - lo) / (hi - lo), 0.0f, 1.0f);
}

// Minimum, mid and maximum anchor (PQ).
struct Anchors {
    float min, mid, max;
};

// Places anchors s on the range [lo, hi] around its mid target: the mid first, then the two ends at their
// distances from it, held inside the range.
Anchors place_on_range(const Anchors& s, float lo, float hi, float mid_target) {
    const float e1 = minf(s.max - s.mid, hi - mid_target);
    const float f1 = minf(s.mid, hi - e1);
    const float e2 = minf(s.mid - s.min, mid_target - lo);
    const float f2 = maxf(s.mid, e2 + lo);
    Anchors t;
    t.mid = f1 + f2 - s.mid;
    t.min = maxf(lo, t.mid - s.mid + s.min);
    t.max = minf(hi, t.mid + s.max - s.mid);
    return t;
}

} // namespace

dm_l8_trim_t dm_cvm_interp_trims_by_peak(const dm_l8_trim_t* entries, int32_t count, float peak_pq) {
    dm_l8_trim_t out{};
    out.target.target_max_pq = peak_pq;
    if (count <= 0) return out;
    float peaks[kCvmTrimListCapacity];
    float sorted[kCvmTrimListCapacity];
    int32_t index[kCvmTrimListCapacity];
    const int32_t n = count < kCvmTrimListCapacity ? count : kCvmTrimListCapacity;
    for (int32_t i = 0; i < n; ++i) peaks[i] = entries[i].target.target_max_pq;
    sort_with_index(peaks, n, sorted, index);
    int32_t lo = 0;
    int32_t hi = 0;
    bracket_sorted(sorted, n, peak_pq, lo, hi);
    const float t = bracket_weight(peak_pq, sorted[lo], sorted[hi]);
    const dm_l8_trim_t& a = entries[index[lo]];
    const dm_l8_trim_t& b = entries[index[hi]];
    out.slope = lerpf(a.slope, b.slope, t);
    out.offset = lerpf(a.offset, b.offset, t);
    out.power = lerpf(a.power, b.power, t);
    out.ms_weight = lerpf(a.ms_weight, b.ms_weight, t);
    out.mid_contrast = lerpf(a.mid_contrast, b.mid_contrast, t);
    out.clip_trim = lerpf(a.clip_trim, b.clip_trim, t);
    return out;
}

namespace {

// The source display closes the trim list: with no trims of its own it is where the curve needs none. Returns
// the number of entries with it.
int32_t append_source_display(dm_cvm_trim_list_t& list, const dm_cvm_anchor_params_t& p) {
    int32_t n = list.count;
    if (n < 0) n = 0;
    if (n > kCvmTrimListCapacity - 1) n = kCvmTrimListCapacity - 1;
    dm_l8_trim_t& source = list.entries[n];
    source = dm_l8_trim_t{};
    source.target.target_display_index = -1;
    source.target.target_max_pq = p.source_peak_pq;
    source.target.target_min_pq = p.source_min_pq;
    std::memcpy(&source.target.primaries, p.source_primaries, sizeof(p.source_primaries));
    list.count = n + 1;
    return list.count;
}

// The pair of entries whose colour distances bracket the target's, and the weight between them.
struct Bracket {
    const dm_l8_trim_t* near;
    const dm_l8_trim_t* far;
    float t;
};
Bracket bracket_by_distance(const dm_cvm_trim_list_t& list, int32_t count, const __control_config_t& config,
                            float target_peak, float target_peak_pq) {
    float distances[kCvmTrimListCapacity];
    for (int32_t i = 0; i < count; ++i) {
        float primaries[8];
        primaries_of(primaries, list.entries[i].target.primaries);
        const float peak_pq = list.entries[i].target.target_max_pq;
        distances[i] = display_distance(primaries, pq_decode(peak_pq), peak_pq);
    }
    const float target_distance = display_distance(config.target.TPrimaries, target_peak, target_peak_pq);
    float sorted[kCvmTrimListCapacity];
    int32_t index[kCvmTrimListCapacity];
    sort_with_index(distances, count, sorted, index);
    int32_t lo = 0;
    int32_t hi = 0;
    bracket_sorted(sorted, count, target_distance, lo, hi);
    return {&list.entries[index[lo]], &list.entries[index[hi]],
            bracket_weight(target_distance, sorted[lo], sorted[hi])};
}

// The picture controls move the trims: a brighter bias lowers the power, a darker one the slope; saturation and
// contrast add to their trims.
void apply_picture_controls(dm_cvm_anchor_area_t& v, const dm_cvm_anchor_params_t& p,
                            const __control_config_t& config) {
    const float bias = config.brightnessBias;
    const float brighter = clampf(bias, 0.0f, 1.0f);
    const float darker = clampf(bias, -1.0f, 0.0f);
    const float saturation = clampf(config.sat_gain, -1.0f, 1.0f);
    const float contrast = clampf(config.contrast, -1.0f, 1.0f);
    v.trim_power = clamp_trim(v.trim_power + (1.0f / (brighter + 1.0f) - 1.0f) * 0.5f);
    v.trim_saturation_gain = clamp_trim(v.trim_saturation_gain + 0.5f * saturation);
    v.target_mid_contrast = clamp_trim(v.target_mid_contrast + 0.5f * contrast);
    v.trim_slope = clamp_trim(v.trim_slope + 0.25f * darker);
    if (p.clamp_offset != 0) v.trim_offset = minf(v.trim_offset, 0.0f);
}

// In low-power mode the configured trims replace everything.
void apply_low_power_trims(dm_cvm_anchor_area_t& v, const dm_low_power_trims_t& lp) {
    v.trim_slope = lp.slope;
    v.trim_offset = lp.offset;
    v.trim_power = lp.power;
    v.trim_chroma_weight = lp.chroma_weight;
    v.trim_saturation_gain = lp.saturation_gain;
    v.target_mid_contrast = lp.mid_contrast;
    v.trim_SMax = lp.clip_trim;
}

} // namespace

void dm_cvm_compute_trims(__dm_cvm_vectors_t& vectors, const dm_cvm_params_t& params,
                          const __control_config_t& config) {
    const dm_cvm_anchor_params_t& p = params.anchor;
    dm_cvm_anchor_area_t& v = vectors.anchor;
    const int32_t count = append_source_display(v.trims, p);

    // Chroma weight and saturation gain by colour distance, the others by peak; slope, offset and power held to
    // their range.
    const float target_peak_pq = pq_encode(p.target_peak);
    const dm_l8_trim_t by_peak = dm_cvm_interp_trims_by_peak(v.trims.entries, count, target_peak_pq);
    const Bracket b = bracket_by_distance(v.trims, count, config, p.target_peak, target_peak_pq);
    v.trim_chroma_weight = lerpf(b.near->chroma_weight, b.far->chroma_weight, b.t);
    v.trim_saturation_gain = lerpf(b.near->saturation_gain, b.far->saturation_gain, b.t);
    v.target_mid_contrast = by_peak.mid_contrast;
    v.trim_SMax = by_peak.clip_trim;
    v.trim_slope = clamp_trim(by_peak.slope);
    v.trim_offset = clamp_trim(by_peak.offset);
    v.trim_power = clamp_trim(by_peak.power);
    v.ms_weight = by_peak.ms_weight;

    if (config.low_power_mode == 0) apply_picture_controls(v, p, config);
    if (config.low_power_mode != 0 && config.low_power_trims.enable != 0.0f)
        apply_low_power_trims(v, config.low_power_trims);
}

namespace {

// The frame's source anchors, held a code step apart, with the clip trim on the top one.
Anchors source_anchors(const dm_cvm_anchor_params_t& p, float clip_trim) {
    Anchors s;
    s.mid = clampf(p.smid, kPqStep, 1.0f - kPqStep);
    s.min = clampf(p.smin, 0.0f, s.mid - kPqStep);
    s.max = minf(1.0f, maxf(s.mid + kPqStep, p.smax + clip_trim));
    return s;
}

// Newer content places its anchors on its own source range first; the curve then starts from those.
Anchors anchors_on_source_range(const Anchors& s, const dm_cvm_anchor_params_t& p) {
    const float smn = p.source_min_pq;
    const float smx = p.source_peak_pq;
    const float u = dm_cvm_mid_target(s.min, s.mid, s.max, smn, smx);
    const Anchors placed = place_on_range(s, smn, smx, u);
    Anchors shifted;
    shifted.mid = clampf(placed.mid, smn + kPqStep, smx - kPqStep);
    shifted.min = maxf(smn, shifted.mid - s.mid + s.min);
    shifted.max = minf(smx, shifted.mid + s.max - s.mid);
    return shifted;
}

// The surround: it lifts the target range by its reflection, and its toe moves the source black from the second
// ambient black to the first, leaving values below the lowest anchor alone.
struct Surround {
    bool on;
    float removed_black, added_black; // PQ
    float toe_offset;                 // cd/m2
    float target_offset;              // cd/m2

    explicit Surround(const dm_cvm_ambient_t& ambient)
        : on(ambient.ambient_on != 0.0f), removed_black(pq_encode(ambient.sSurroundY)),
          added_black(pq_encode(ambient.tSurroundY)), toe_offset(ambient.sReflectionY),
          target_offset(ambient.tReflectionY) {}

    Anchors Toe(const Anchors& a) const {
        const float anchor = a.min;
        const auto toe = [&](float x) {
            return pq_encode(pq_decode(dm_retoe(x, removed_black, added_black, anchor)) + toe_offset);
        };
        return {toe(a.min), toe(a.mid), toe(a.max)};
    }
};

struct Slopes {
    float min, mid, max;
};

// The slopes at the anchors: from the lower segment's rise, the upper segment's, and the mid contrast trim.
Slopes anchor_slopes(const Anchors& s, const Anchors& t, float mid_contrast, int32_t mode) {
    const float g = (t.mid - t.min) / span(s.mid - s.min);
    const float upper = (t.max - t.mid) / span(s.max - s.mid);
    const float h = 3.0f * upper;
    Slopes slopes;
    slopes.min = minf(g * g, 3.0f * g);
    slopes.mid = minf(minf(3.0f * g, h), maxf(0.0f, 1.0f - s.mid + t.mid + mid_contrast));
    slopes.max = mode < kModeExtended ? minf(minf(h, 1.0f), upper * upper) : minf(upper * upper, h);
    return slopes;
}

// (I, Ct, Cp) of the source's red primary at its top anchor and of the target's at its peak.
void predict_red_primaries(dm_cvm_anchor_area_t& v, const dm_cvm_anchor_params_t& p, const __control_config_t& config,
                           float source_top, int32_t mode) {
    float source_primaries[8];
    std::memcpy(source_primaries, p.source_primaries, sizeof(source_primaries));
    const float source_red = maxf(kLeastPredictionLuminance, pq_decode_fast(minf(source_top, 1.0f)));
    const vec3 in = predict_red(source_primaries, source_red);
    float target_red = pq_decode_fast(minf(pq_encode(p.target_peak), 1.0f));
    if (mode >= kModeExtended) target_red = maxf(kLeastPredictionLuminance, target_red);
    const vec3 out = predict_red(config.target.TPrimaries, target_red);
    for (int32_t i = 0; i < 3; ++i) {
        v.ITPredIn[i] = in[i];
        v.ITPredOut[i] = out[i];
    }
}

} // namespace

void dm_cvm_compute_anchors(__dm_cvm_vectors_t& vectors, const dm_cvm_params_t& params,
                            const __control_config_t& config) {
    const dm_cvm_anchor_params_t& p = params.anchor;
    dm_cvm_anchor_area_t& v = vectors.anchor;
    const int32_t mode = p.dm_mode;
    const Surround surround(p.ambient);

    Anchors s = source_anchors(p, v.trim_SMax);
    const Anchors on_source_range = mode >= kModeExtended ? anchors_on_source_range(s, p) : s;

    // The target range, lifted by the surround, and where the anchors land on it.
    float tp = pq_encode(p.target_peak);
    float tm = pq_encode(p.target_min);
    if (surround.on) {
        tm = pq_encode(p.target_min + surround.target_offset);
        tp = pq_encode(p.target_peak + surround.target_offset);
        s = surround.Toe(s);
    }
    const float mid_target = dm_cvm_mid_target(s.min, s.mid, s.max, tm, tp);
    const Anchors t = place_on_range(s, tm, tp, mid_target);

    // Newer content's curve starts from the anchors on its own source range.
    if (mode >= kModeExtended) s = surround.on ? surround.Toe(on_source_range) : on_source_range;

    const Slopes slopes = anchor_slopes(s, t, v.target_mid_contrast, mode);
    predict_red_primaries(v, p, config, s.max, mode);

    v.SMin = s.min;
    v.SMid = s.mid;
    v.SMax = s.max;
    v.TMin = t.min;
    v.TMid = t.mid;
    v.TMax = t.max;
    v.slopeMin = slopes.min;
    v.slopeMid = slopes.mid;
    v.slopeMax = slopes.max;
}
