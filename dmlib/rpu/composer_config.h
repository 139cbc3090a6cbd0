#pragma once

#include <cstddef>
#include <cstdint>

// Number limits of the composer configuration: the composer works on one partition with up to 9 pivots (8
// intervals) per component, polynomials up to the second order and MMR up to the third.
constexpr int kComposerComponents = 3;
constexpr int kComposerMaxPivots = 9;
constexpr int kComposerMaxIntervals = kComposerMaxPivots - 1;
constexpr int kComposerMaxPolyOrder = 2;
constexpr int kComposerMmrChroma = 2; // chroma components 1 and 2
constexpr int kComposerMmrOrders = 3;
constexpr int kComposerMmrTermsPerOrder = 7;
constexpr int kComposerMmrCoefficients = 1 + kComposerMmrOrders * kComposerMmrTermsPerOrder; // constant first
constexpr int kComposerSpatialHTaps = 8;
constexpr int kComposerSpatialVTaps = 6;
constexpr int kComposerSpatialVSets = 2;

// Index of an NLQ value in `nlq_coeff_int` and `nlq_coeff`.
constexpr int kNlqSlope = 0;
constexpr int kNlqVdrInMax = 1;
constexpr int kNlqThreshold = 2;

// The flag bytes that share one word of the configuration, in memory order.
struct rpu_composer_flags_t {
    uint8_t nlq_method_idc;
    uint8_t disable_residual_flag;
    uint8_t el_spatial_resampling_filter_flag;
    uint8_t bl_video_full_range_flag;
};

// The decoded RPU's fixed-point composer configuration: 450 words of 32 bits. A coefficient is an (integer part,
// fraction part) pair whose value is integer + fraction / 2^coefficient_log2_denom. Fields that an RPU does not
// carry stay 0 (the caller zeroes the record before the conversion).
struct rpu_ext_config_fixpt_main_s {
    int32_t vdr_bit_depth;
    int32_t bl_bit_depth;
    int32_t el_bit_depth;
    int32_t coefficient_log2_denom;
    int32_t num_pivots[kComposerComponents];
    uint32_t pivot_value[kComposerComponents][kComposerMaxPivots];
    int32_t mapping_idc[kComposerComponents]; // the method of the component's first interval
    int32_t poly_order[kComposerComponents][kComposerMaxIntervals];
    int32_t poly_coef_int[kComposerComponents][kComposerMaxIntervals][kComposerMaxPolyOrder + 1];
    uint32_t poly_coef[kComposerComponents][kComposerMaxIntervals][kComposerMaxPolyOrder + 1];
    int32_t mmr_order[kComposerMmrChroma];
    int32_t mmr_coef_int[kComposerMmrChroma][kComposerMmrCoefficients];
    uint32_t mmr_coef[kComposerMmrChroma][kComposerMmrCoefficients];
    rpu_composer_flags_t flags;
    int32_t nlq_offset[kComposerComponents];
    int32_t nlq_coeff_int[kComposerComponents][3]; // kNlqSlope, kNlqVdrInMax, kNlqThreshold
    uint32_t nlq_coeff[kComposerComponents][3];
    int32_t spatial_resampling_filter_flag;
    int32_t spatial_resampling_explicit_filter_flag;
    int32_t spatial_filter_log2_denom;
    int32_t spatial_resampling_mode_h;
    int32_t spatial_resampling_mode_v;
    int32_t spatial_filter_idc_h[kComposerComponents];
    int32_t spatial_filter_idc_v[kComposerComponents];
    int32_t spatial_filter_value[2];
    int32_t spatial_filter_h_int[kComposerComponents][kComposerSpatialHTaps];
    uint32_t spatial_filter_h[kComposerComponents][kComposerSpatialHTaps];
    int32_t spatial_filter_v_int[kComposerSpatialVSets][kComposerComponents][kComposerSpatialVTaps];
    uint32_t spatial_filter_v[kComposerSpatialVSets][kComposerComponents][kComposerSpatialVTaps];
};

constexpr size_t kComposerConfigBytes = 1800;
static_assert(sizeof(rpu_ext_config_fixpt_main_s) == kComposerConfigBytes);
static_assert(offsetof(rpu_ext_config_fixpt_main_s, mmr_order) == 205 * 4);
static_assert(offsetof(rpu_ext_config_fixpt_main_s, flags) == 295 * 4);
static_assert(offsetof(rpu_ext_config_fixpt_main_s, spatial_filter_h_int) == 330 * 4);
