#pragma once

#include <cstddef>
#include <cstdint>

// Records of one decoded RPU: its header, the mapping data of its partitions and its display-management payload.
// The decoder context owns them; callers read them through the pointers that rpu_decoder_decode hands out.

constexpr int kRpuComponents = 3;
constexpr int kRpuMaxPivots = 16;                   // per component
constexpr int kRpuMaxIntervals = kRpuMaxPivots - 1; // pivot intervals per component
constexpr int kRpuMaxNlqPivots = 16;
constexpr int kRpuMaxNlqIntervals = kRpuMaxNlqPivots - 1;
constexpr int kRpuMaxPolyOrder = 4;
constexpr int kRpuMaxMmrOrder = 3;
constexpr int kRpuMmrTermsPerOrder = 7;
constexpr int kRpuMethod2Coefficients = 5;
constexpr int kRpuLutEntries = 1024;  // mapping LUT entries per component
constexpr int kRpuMaxFilterTaps = 10; // one-dimensional chroma resampling filter
constexpr int kRpuSpatialHTaps = 8;
constexpr int kRpuSpatialVTaps = 6;
constexpr int kRpuElChromaTaps = 17;
constexpr int kRpuMappingMethods = 4; // polynomial, MMR, method 2, LUT

enum rpu_mapping_method_t : uint8_t {
    RPU_MAPPING_POLYNOMIAL = 0,
    RPU_MAPPING_MMR = 1,
    RPU_MAPPING_METHOD2 = 2,
    RPU_MAPPING_LUT = 3,
};

// The sequence information block: carried by some RPUs and remembered for the ones that follow.
struct rpu_seq_info_t {
    uint8_t chroma_resampling_explicit_filter_flag;
    uint8_t coefficient_data_type; // 0 fixed point, 1 IEEE-754 single precision
    uint8_t coefficient_log2_denom;
    uint8_t spatial_filter_log2_denom;
    uint8_t resampling_filter_log2_denom;
    uint8_t vdr_rpu_normalized_idc;
    uint8_t bl_video_full_range_flag;
    uint8_t bl_bit_depth;
    uint8_t el_bit_depth;
    uint8_t vdr_bit_depth;
    uint8_t spatial_resampling_filter_flag;
    uint8_t spatial_resampling_explicit_filter_flag;
    uint8_t reserved_zero_3bits; // 0 a full DM payload, otherwise an update payload
    uint8_t el_spatial_resampling_filter_flag;
    uint8_t disable_residual_flag;
    uint8_t el_chroma_filter_log2_denom;
};

struct rpu_header_t {
    uint8_t rpu_type;
    uint16_t rpu_format; // 11 bits
    uint8_t vdr_rpu_profile;
    uint8_t vdr_rpu_level;
    uint8_t vdr_seq_info_present_flag;
    rpu_seq_info_t seq;
    uint8_t vdr_dm_metadata_present_flag;
    uint8_t use_prev_vdr_rpu_flag;
    uint8_t prev_vdr_rpu_id;
    uint8_t vdr_rpu_id;
    uint8_t mapping_color_space;
    uint8_t mapping_chroma_format_idc;
    uint8_t chroma_resampling_filter_idc;
    uint8_t vertical_filter_length;   // taps
    uint8_t horizontal_filter_length; // taps
    uint8_t num_pivots[kRpuComponents];
    uint16_t pred_pivot_value[kRpuComponents][kRpuMaxPivots]; // as coded: first absolute, then differences
    uint16_t pivot_value[kRpuComponents][kRpuMaxPivots];      // absolute
    uint8_t spatial_resampling_mode_h;
    uint8_t spatial_filter_idc_h[kRpuComponents];
    uint8_t spatial_resampling_mode_v;
    uint8_t spatial_filter_idc_v[kRpuComponents];
    uint8_t nlq_method_idc;
    uint8_t nlq_num_pivots;
    uint16_t nlq_pred_pivot_value[kRpuMaxNlqPivots];
    uint16_t nlq_pivot_value[kRpuMaxNlqPivots];
    uint8_t el_chroma_filter_idc;
    uint8_t num_x_partitions;
    uint8_t num_y_partitions;
    uint8_t partition_info_idc;
    // coefficient_data_type as the partitions' coefficients were coded; a conversion option rewrites the field in
    // `seq`, while the profile's methods depend on this one.
    uint8_t coded_coefficient_data_type;
};

// A coefficient: fixed point (integer + fraction / 2^denom) or, for float-coded RPUs, the IEEE-754 bits of the
// value in the fraction word.
struct rpu_coef_t {
    int32_t int_part;
    uint32_t frac_part;
};

// How one partition came by a set: coded itself, or predicted from an earlier partition.
struct rpu_set_ref_t {
    uint8_t pred_flag;
    uint8_t pred_distance;    // diff_pred_part_idx_*_minus1 + 1 as coded, 0 when not coded
    uint8_t source_partition; // the partition whose own set is in force
};

struct rpu_mapping_ref_t {
    uint8_t mapping_idc;
    rpu_set_ref_t ref;
};

struct rpu_poly_set_t {
    uint8_t poly_order;
    uint8_t linear_interp_flag;
    rpu_coef_t interp_value; // the mapped value at the interval's start pivot when linear_interp_flag is 1
    rpu_coef_t coef[kRpuMaxPolyOrder + 1];
};

struct rpu_mmr_set_t {
    uint8_t mmr_order;
    rpu_coef_t constant;
    rpu_coef_t coef[kRpuMaxMmrOrder][kRpuMmrTermsPerOrder];
};

struct rpu_method2_set_t {
    rpu_coef_t coef[kRpuMethod2Coefficients];
};

enum rpu_filter_direction_t { RPU_FILTER_VERTICAL = 0, RPU_FILTER_HORIZONTAL = 1 };

struct rpu_resampling_filter_t {
    rpu_set_ref_t ref;
    int32_t taps[kRpuMaxFilterTaps]; // float bits or fixed point with resampling_filter_log2_denom + 1 bits
};

struct rpu_nlq_set_t {
    rpu_set_ref_t ref;
    uint16_t nlq_offset;
    rpu_coef_t vdr_in_max;
    rpu_coef_t linear_deadzone_slope;
    rpu_coef_t linear_deadzone_threshold;
    uint16_t nlq_param_a; // method 1
    uint32_t nlq_param_b; // method 1
};

// Mapping, resampling and NLQ data of one partition. A set that a partition predicts stays empty in its own
// record; the reference names the partition whose set is in force.
struct rpu_partition_t {
    rpu_mapping_ref_t mapping[kRpuComponents][kRpuMaxIntervals];
    // Polynomial sets hold one entry more: a linearly interpolated last interval stores its end value there.
    rpu_poly_set_t poly[kRpuComponents][kRpuMaxPivots];
    rpu_mmr_set_t mmr[kRpuComponents][kRpuMaxIntervals];
    rpu_method2_set_t method2[kRpuComponents][kRpuMaxIntervals];
    rpu_coef_t lut[kRpuComponents][kRpuLutEntries]; // indexed by the base-layer code value
    rpu_resampling_filter_t chroma_filter[2][2];    // chroma component, rpu_filter_direction_t
    // Explicit spatial filters and enhancement-layer chroma filters: partition 0 only.
    uint32_t spatial_value[2];
    rpu_coef_t spatial_h[kRpuComponents][kRpuSpatialHTaps];
    rpu_coef_t spatial_v[2][kRpuComponents][kRpuSpatialVTaps]; // filter set, component, tap
    rpu_nlq_set_t nlq[kRpuMaxNlqIntervals][kRpuComponents];
    int32_t el_chroma_filter[2][2][kRpuElChromaTaps];
};

// Display-management payload.
constexpr int kDmMaxExtBlocks = 255;
constexpr int kDmExtPayloadBytes = 256; // the largest block body kept

struct rpu_dm_ext_block_t {
    uint32_t ext_block_length; // bytes, as coded
    uint8_t ext_block_level;   // 0 ends the list when fewer than 255 blocks are present
    uint8_t raw;               // 1 for a level-32 block, kept as coded
    uint8_t payload[kDmExtPayloadBytes];
};

struct rpu_dm_payload_t {
    uint8_t affected_dm_metadata_id;
    uint8_t current_dm_metadata_id;
    uint8_t scene_refresh_flag;
    int16_t ycc_to_rgb_coef[9];
    uint32_t ycc_to_rgb_offset[3];
    int16_t rgb_to_lms_coef[9];
    uint16_t signal_eotf;
    uint16_t signal_eotf_param0;
    uint16_t signal_eotf_param1;
    uint32_t signal_eotf_param2;
    uint8_t signal_bit_depth;
    uint8_t signal_color_space;
    uint8_t signal_chroma_format;
    uint8_t signal_full_range_flag;
    uint16_t source_min_pq;
    uint16_t source_max_pq;
    uint16_t source_diagonal;
    uint8_t num_ext_blocks;
    rpu_dm_ext_block_t ext_blocks[kDmMaxExtBlocks];
};

// The decoder reports this size with every payload it hands out.
constexpr size_t kRpuDmPayloadBytes = 67396;
static_assert(sizeof(rpu_dm_payload_t) == kRpuDmPayloadBytes);
