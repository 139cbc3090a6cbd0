#pragma once

// The records of the tone-curve (CVM) computation: the state that one generator carries from frame to frame,
// the per-frame parameters, the curve block that the GPU stage reads and the computed vectors.
//
// Code values are PQ in [0, 1] unless a field says otherwise; luminances are cd/m2.

#include <cstddef>
#include <cstdint>

#include "dmlib/metadata/metadata_levels.h"

// Entries of the intensity and saturation tables: PQ intensity i / 512 for i = 0 .. 512.
constexpr int32_t kToneTableSize = 513;
constexpr int32_t kToneTableLastIndex = kToneTableSize - 1; // the entry of PQ 1.0

// The PQ intensity that entry i of the tables stands for.
inline float dm_tone_table_x(int32_t i) {
    return static_cast<float>(i) / static_cast<float>(kToneTableLastIndex);
}
// The trim lists hold the metadata's entries and the source display appended after them.
constexpr int32_t kCvmL2ListCapacity = kDmMaxL2Entries + 1;
constexpr int32_t kCvmTrimListCapacity = kDmMaxL8Entries + 1;

// The ambient block: what the ambient-light filter reports, and what the white-point adaptation adds to it.
struct dm_cvm_ambient_t {
    float ambient_on;     // non-zero = on
    float tSurroundY;     // first ambient black (cd/m2): the toe adds it
    float sSurroundY;     // second ambient black (cd/m2): the toe removes it
    float tReflectionY;   // target luminance offset (cd/m2), added to peak and minimum
    float sReflectionY;   // toe luminance offset (cd/m2)
    float tWhitePoint[3]; // white gains (LMS), written by the white-point adaptation
    float percChangeTmax; // luminance of the adapted white, written by the white-point adaptation
    float white_x, white_y;
};
static_assert(sizeof(dm_cvm_ambient_t) == 44);

// Tone-curve state of one generator; dm_cvm_init_state sets it once.
struct dm_cvm_state_t {
    float filtered_peak; // target luminance in force after the change threshold
    float filtered_min;
    float backlight_ratio; // filtered peak / unfiltered peak
    float prev_gd_peak;    // last output of the global-dimming response filter
    int32_t last_gd_enable;
    int32_t gd_waiting;
    int32_t gd_pending;
    dm_l1_hold_t l1_hold;
    float override_peak;
    float override_min;
    uint8_t override_flag; // 1: the prepare step uses the override pair instead of the panel's
};
static_assert(sizeof(dm_cvm_state_t) == 56);
static_assert(offsetof(dm_cvm_state_t, override_flag) == 52);

// Per-frame parameters of the anchor path.
struct dm_cvm_anchor_params_t {
    float target_peak; // cd/m2
    float target_min;  // cd/m2
    float gd_peak;     // global-dimming peak, cd/m2
    float source_peak_pq;
    float source_min_pq;
    float source_primaries[8]; // R, G, B, white x, y
    float smin, smid, smax;    // source anchors
    float scaled_peak;         // the luminance range that max_luminance and min_luminance report
    float scaled_min;
    float unscaled_peak; // before global dimming
    dm_cvm_ambient_t ambient;
    int32_t clamp_offset; // no active area
    int32_t dm_mode;      // level 254
    int32_t dm_version_class;
    int32_t dm_enable_cvm;
    dm_l1_hold_t new_l1_hold;
};
static_assert(sizeof(dm_cvm_anchor_params_t) == 38 * 4);

// Per-frame parameters of the rational path, over the same words.
struct dm_cvm_rational_params_t {
    float peak_before_gd; // cd/m2
    float target_peak;
    float target_min;
    float gd_peak;
    float l1_min, l1_mid, l1_max;
    float SmaxPQ, SminPQ; // x range
    float TmaxPQ, TminPQ; // y range
    int32_t clamp_offset;
    int32_t direction; // 1: the target is not brighter than the source; -1: the inverse curve
    int32_t dm_enable_cvm;
    dm_l1_hold_t new_l1_hold;
    uint32_t unused[20]; // zero; keeps the two views the same size
};
static_assert(sizeof(dm_cvm_rational_params_t) == sizeof(dm_cvm_anchor_params_t));

// Written by dm_cvm_prepare, read by dm_compute_cvm_vectors and dm_cvm_filter_tmax; the CVM key copies its
// 160 bytes.
struct dm_cvm_params_t {
    union {
        dm_cvm_anchor_params_t anchor;
        dm_cvm_rational_params_t rational;
    };
    int32_t path_flag; // 1 anchor path, 0 rational path
    int32_t dm_version_class;
};
static_assert(sizeof(dm_cvm_params_t) == 160);
static_assert(offsetof(dm_cvm_params_t, anchor.new_l1_hold) == 34 * 4);
static_assert(offsetof(dm_cvm_params_t, rational.new_l1_hold) == 14 * 4);
static_assert(offsetof(dm_cvm_params_t, path_flag) == 38 * 4);

// The tone curve as the GPU stage and dm_tone_curve_eval read it.
struct dm_tone_curve_t {
    float lower[3]; // c1, c2, c3 of the segment SMin .. SMid
    float lower_unused;
    float upper[3]; // c1, c2, c3 of the segment SMid .. SMax
    float upper_unused;
    int32_t curve_on;
    int32_t dm_mode;
    float slope_factor; // 1 + 2 trim_slope
    float offset_term;  // 2 trim_offset
    float power_factor; // 1 + 2 trim_power
    float range_max;    // PQ
    float range_min;
    float range_min_copy;
    float range;
    float inv_range;
    float toe_removed_black; // PQ
    float toe_added_black;   // PQ
    float SMin, SMid, SMax, TMin, TMid, TMax;
    float slopeMin, slopeMax;
    float toe_luminance_offset;    // cd/m2
    float target_luminance_offset; // cd/m2
    float toe_on;
    float a[4]; // chroma coefficients
    float saturation_gain_factor;
    float b[4]; // saturation coefficients
};
static_assert(sizeof(dm_tone_curve_t) == 160);
static_assert(offsetof(dm_tone_curve_t, curve_on) == 32);
static_assert(offsetof(dm_tone_curve_t, SMin) == 80);
static_assert(offsetof(dm_tone_curve_t, toe_on) == 120);
static_assert(offsetof(dm_tone_curve_t, b) == 144);

// The level-2 list with room for the appended source display.
struct dm_cvm_l2_list_t {
    int32_t count;
    dm_l2_trim_t entries[kCvmL2ListCapacity];
};
static_assert(sizeof(dm_cvm_l2_list_t) == 4 + 18 * 7 * 4);

// The level-8 trim list with room for the appended source display (target display index -1).
struct dm_cvm_trim_list_t {
    int32_t count;
    dm_l8_trim_t entries[kCvmTrimListCapacity];
};
static_assert(sizeof(dm_cvm_trim_list_t) == 4 + 18 * 31 * 4);

// Curve values and trims of the anchor path.
struct dm_cvm_anchor_area_t {
    float SMin, SMid, SMax, TMin, TMid, TMax;
    float slopeMin, slopeMid, slopeMax;
    float ITPredIn[3];  // (I, Ct, Cp) of the source's red primary at peak
    float ITPredOut[3]; // the same for the target
    float trim_slope, trim_offset, trim_power, ms_weight;
    float trim_chroma_weight, trim_saturation_gain, target_mid_contrast, trim_SMax;
    dm_l10_list_t l10;
    dm_cvm_l2_list_t l2;
    dm_cvm_trim_list_t trims;
};

// The rational path keeps its level-2 list and six trims from the start of the record instead.
struct dm_cvm_rational_area_t {
    dm_cvm_l2_list_t l2;
    float trim_slope, trim_offset, trim_power, ms_weight;
    float trim_chroma_weight, trim_saturation_gain;
};

// The output of one CVM computation: one per cached entry.
struct __dm_cvm_vectors_t {
    union {
        dm_cvm_anchor_area_t anchor;
        dm_cvm_rational_area_t rational;
    };
    float max_luminance; // cd/m2
    float min_luminance;
    float luminance_scale; // brings max_luminance to max_linear_luminance
    float luminance_offset;
    float output_max_clamp;
    float output_min_clamp;
    float output_scale[3];
    float output_offset[3];
    float tmi_lut[kToneTableSize]; // intensity tone curve
    float tms_lut[kToneTableSize]; // intensity-dependent saturation scale
    float smi_lut[kToneTableSize]; // tone-curve saturation weight
    float sms_lut[kToneTableSize]; // saturation scale of the second kind
    float ipt2lms[12];             // column reading
    float lms2rgb[12];
    int32_t path_flag;
    dm_tone_curve_t curve;
};
// The GPU stage reads the output scale and offset as the two floats after min_luminance.
static_assert(offsetof(__dm_cvm_vectors_t, luminance_scale) == offsetof(__dm_cvm_vectors_t, min_luminance) + 4);
static_assert(offsetof(__dm_cvm_vectors_t, luminance_offset) == offsetof(__dm_cvm_vectors_t, min_luminance) + 8);
