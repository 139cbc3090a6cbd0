#pragma once

// Writes RPUs from a readable description, bit for bit as a decoder reads them: the payload from rpu_type on,
// ending with the alignment bits, a 32-bit trailer word and the stop bit. Tests make their RPUs with it, and the
// player's built-in clip makes its metadata with it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rpu_writer {

// One coefficient word pair: fixed point (integer + fraction / 2^denom) or, in a float-coded RPU, the IEEE-754
// bits of the value in `frac`.
struct Coef {
    int32_t integer = 0;
    uint32_t frac = 0;
};
Coef Fixed(double value, int denom); // rounded to the nearest step of 2^-denom
Coef Float(float value);

struct PolySet {
    std::vector<Coef> coef;        // lowest order first; poly_order = size - 1
    bool linear_interp = false;    // only for first-order sets: the mapped values at the interval's pivots instead
    Coef interp_start, interp_end; // interp_end is coded for the last interval only
};

struct MmrSet {
    Coef constant;
    std::vector<Coef> coef; // 7 per order, orders 1 ... mmr_order
};

struct IntervalMapping {
    uint32_t mapping_idc = 0; // 0 polynomial, 1 MMR, 2 method 2, 3 LUT; larger values carry nothing
    bool predict = false;     // take the set of an earlier partition
    uint32_t pred_distance_minus1 = 0;
    PolySet poly;
    MmrSet mmr;
    std::vector<Coef> method2; // five
    std::vector<Coef> lut;     // one per base-layer code value of the interval
};

struct Filter {
    bool predict = false;
    uint32_t pred_distance_minus1 = 0;
    std::vector<uint32_t> taps; // raw words: float bits, or two's complement of the coded width
};

struct NlqSet {
    bool predict = false;
    uint32_t pred_distance_minus1 = 0;
    uint16_t offset = 0;
    Coef vdr_in_max{1, 0}, slope, threshold;
    uint16_t param_a = 0;
    uint32_t param_b = 0;
};

struct Partition {
    std::vector<IntervalMapping> mapping[3]; // per component, per pivot interval
    Filter chroma_filter[2][2];              // chroma component, vertical / horizontal
    std::vector<NlqSet> nlq;                 // per NLQ interval, three components each: [i * 3 + c]
};

struct SpatialFilters {
    uint32_t value[2] = {0, 0};
    Coef h[3][8];
    Coef v[2][3][6]; // filter set, component, tap
};

struct SeqInfo {
    bool chroma_resampling_explicit_filter_flag = false;
    uint32_t coefficient_data_type = 0;
    uint32_t coefficient_log2_denom = 23;
    uint32_t resampling_filter_log2_denom = 6;
    uint32_t vdr_rpu_normalized_idc = 1;
    bool bl_video_full_range_flag = false;
    uint32_t bl_bit_depth = 10, el_bit_depth = 10, vdr_bit_depth = 12;
    bool spatial_resampling_filter_flag = false;
    bool spatial_resampling_explicit_filter_flag = false;
    uint32_t spatial_filter_log2_denom = 6;
    uint32_t reserved_zero_3bits = 0;
    bool el_spatial_resampling_filter_flag = false;
    bool disable_residual_flag = true;
    uint32_t el_chroma_filter_log2_denom = 10;
};

// An extension block: its level and its fields in syntax order (the widths follow from the level; levels without
// fields take raw bytes). `length` 0 codes the length the fields fill.
struct ExtBlock {
    uint32_t level = 0;
    std::vector<int64_t> fields;
    uint32_t length = 0;
};

struct DmPayload {
    uint32_t affected_dm_metadata_id = 0, current_dm_metadata_id = 0, scene_refresh_flag = 0;
    int16_t ycc_to_rgb_coef[9] = {9575, 0, 14742, 9575, -1754, -4383, 9575, 17372, 0};
    uint32_t ycc_to_rgb_offset[3] = {67108864, 536870912, 536870912};
    int16_t rgb_to_lms_coef[9] = {5845, 9702, 837, 2568, 12256, 1561, 0, 679, 15705};
    uint16_t signal_eotf = 65535, signal_eotf_param0 = 0, signal_eotf_param1 = 0;
    uint32_t signal_eotf_param2 = 0;
    uint32_t signal_bit_depth = 12, signal_color_space = 0, signal_chroma_format = 0, signal_full_range_flag = 1;
    uint32_t source_min_pq = 7, source_max_pq = 3696, source_diagonal = 42;
    std::vector<ExtBlock> blocks;                 // extension payload 1
    std::optional<std::vector<ExtBlock>> blocks2; // extension payload 2
    std::optional<uint32_t> coded_block_count;    // codes another count for payload 1 than blocks.size()
};

struct Rpu {
    uint32_t rpu_type = 2;
    uint32_t rpu_format = 0;
    uint32_t vdr_rpu_profile = 1;
    uint32_t vdr_rpu_level = 0;
    std::optional<SeqInfo> seq = SeqInfo{}; // none: the RPU carries no sequence information
    // The sequence information in force when `seq` is absent: what decides the syntax that follows.
    SeqInfo seq_in_force;
    bool use_prev_vdr_rpu_flag = false;
    uint32_t prev_vdr_rpu_id = 0;
    uint32_t vdr_rpu_id = 0;
    uint32_t mapping_color_space = 0;
    uint32_t mapping_chroma_format_idc = 0;
    uint32_t chroma_resampling_filter_idc = 0;
    uint32_t vertical_filter_length = 4, horizontal_filter_length = 4;   // taps: 4, 6, 8 or 10
    std::vector<uint32_t> pivots[3] = {{0, 1023}, {0, 1023}, {0, 1023}}; // absolute
    std::optional<std::vector<uint32_t>> coded_pivots[3]; // pred_pivot_value as coded, in place of the differences
    uint32_t spatial_resampling_mode_h = 0, spatial_resampling_mode_v = 0;
    uint32_t spatial_filter_idc_h[3] = {0, 0, 0}, spatial_filter_idc_v[3] = {0, 0, 0};
    uint32_t nlq_method_idc = 0;
    std::vector<uint32_t> nlq_pivots = {0, 1023}; // absolute
    uint32_t el_chroma_filter_idc = 0;
    uint32_t num_x_partitions = 1, num_y_partitions = 1;
    uint32_t partition_info_idc = 0;
    std::vector<Partition> partitions;
    SpatialFilters spatial;
    uint32_t el_chroma_filter[2][2][17] = {};
    std::optional<DmPayload> dm;
    uint32_t trailer_word = 0;
};

// A polynomial on every component over the full 10-bit range: y = x.
Rpu IdentityRpu();

std::vector<uint8_t> Write(const Rpu& rpu);

std::string ToHex(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> FromHex(const std::string& hex);

} // namespace rpu_writer
