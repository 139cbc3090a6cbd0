// The two records that the rest of the library reads: the composer configuration and the metadata image.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dmlib/metadata/byte_order.h"
#include "dmlib/rpu/rpu_coefficients.h"
#include "dmlib/rpu/rpu_decoder.h"
#include "dmlib/rpu/rpu_dm_payload.h"
#include "dmlib/rpu/signal_description.h"

namespace {

template <class T>
constexpr T Min(T a, T b) {
    return a < b ? a : b;
}

// The composer reads every coefficient as integer + fraction / 2^denom. A float-coded RPU that the decoder kept
// as floats is handed over in that same fixed-point form, with the fraction bits of the float-to-fixed option.
struct CoefWriter {
    bool floats;
    int fixed_bits;

    void operator()(const rpu_coef_t& coef, int32_t* int_part, uint32_t* frac_part) const {
        const rpu_coef_t fixed = floats ? rpu_coef_float_to_fixed(coef, fixed_bits) : coef;
        *int_part = fixed.int_part;
        *frac_part = fixed.frac_part;
    }
};

// The value of a coefficient pair: integer + fraction / 2^denom, or the float the pair holds.
double CoefValue(const rpu_coef_t& coef, bool floats, int denom) {
    if (floats) return rpu_coef_float(coef);
    return coef.int_part + std::ldexp(static_cast<double>(coef.frac_part), -denom);
}

// A value as a coefficient pair with `denom` fraction bits, the fraction counting upwards from the integer part
// as the composer reads it: (integer << denom) | fraction. Values beyond the 32-bit integer part saturate.
void PutFixed(double value, int denom, int32_t* int_part, uint32_t* frac_part) {
    const double scaled = std::nearbyint(std::ldexp(value, denom));
    const double whole = std::floor(std::ldexp(scaled, -denom));
    constexpr double kLargest = 2147483647.0;
    if (!(whole > -kLargest) || !(whole < kLargest)) {
        *int_part = value > 0 ? INT32_MAX : -INT32_MAX;
        *frac_part = 0;
        return;
    }
    *int_part = static_cast<int32_t>(whole);
    *frac_part = static_cast<uint32_t>(scaled - std::ldexp(whole, denom));
}

// The composer evaluates an interval's polynomial in t = x / 1024, an 8-bit base layer scaled onto 10 bits.
double PivotPosition(uint32_t pivot, int bl_bit_depth) {
    constexpr double kComposerCodes = 1024.0;
    const double scale = bl_bit_depth == 8 ? 4.0 : 1.0;
    return pivot * scale / kComposerCodes;
}

// A first-order set coded by its mapped values at the interval's two pivots, as the straight line between
// them: c0 + c1 t through (t0, v0) and (t1, v1). The value at the end pivot is the next interval's start value
// (the last interval codes it as the value of the interval past it); when the next interval is an ordinary
// polynomial, it is that polynomial at the shared pivot.
struct InterpolatedLine {
    double c0, c1;
};
InterpolatedLine LineThroughPivots(const rpu_header_t& h, const rpu_partition_t& part, int c, int i, bool floats,
                                   int denom) {
    const rpu_poly_set_t& set = part.poly[c][i];
    const rpu_poly_set_t& next = part.poly[c][i + 1];
    const double t0 = PivotPosition(h.pivot_value[c][i], h.seq.bl_bit_depth);
    const double t1 = PivotPosition(h.pivot_value[c][i + 1], h.seq.bl_bit_depth);
    const double v0 = CoefValue(set.interp_value, floats, denom);
    const bool last = i == h.num_pivots[c] - 2;
    double v1 = CoefValue(next.interp_value, floats, denom);
    if (!last && !(part.mapping[c][i + 1].mapping_idc == RPU_MAPPING_POLYNOMIAL && next.linear_interp_flag)) {
        v1 = 0.0;
        double power = 1.0;
        for (int k = 0; k <= next.poly_order && k <= kRpuMaxPolyOrder; ++k) {
            v1 += CoefValue(next.coef[k], floats, denom) * power;
            power *= t1;
        }
    }
    // Equal pivots leave no width to rise over: the interval holds its start value.
    const double c1 = t1 > t0 ? (v1 - v0) / (t1 - t0) : 0.0;
    return {v0 - c1 * t0, c1};
}

// The polynomial sets of one component's intervals; an interval coded by its values at the pivots becomes the
// line between them.
void ConvertPolynomials(const rpu_header_t& h, const rpu_partition_t& part, int c, const CoefWriter& put_coef,
                        rpu_ext_config_fixpt_main_s* cfg) {
    for (int i = 0; i + 1 < cfg->num_pivots[c]; ++i) {
        if (part.mapping[c][i].mapping_idc != RPU_MAPPING_POLYNOMIAL) continue;
        const rpu_poly_set_t& set = part.poly[c][i];
        // Orders above the second are cut; the composer evaluates up to x^2.
        const int order = Min<int>(set.poly_order, kComposerMaxPolyOrder);
        cfg->poly_order[c][i] = order;
        if (set.linear_interp_flag) {
            const InterpolatedLine line =
                LineThroughPivots(h, part, c, i, put_coef.floats, h.seq.coefficient_log2_denom);
            const int denom = cfg->coefficient_log2_denom;
            PutFixed(line.c0, denom, &cfg->poly_coef_int[c][i][0], &cfg->poly_coef[c][i][0]);
            PutFixed(line.c1, denom, &cfg->poly_coef_int[c][i][1], &cfg->poly_coef[c][i][1]);
            continue;
        }
        for (int k = 0; k <= order; ++k) put_coef(set.coef[k], &cfg->poly_coef_int[c][i][k], &cfg->poly_coef[c][i][k]);
    }
}

// The first interval's MMR set of chroma component c (1 or 2): the constant, then seven terms per order.
void ConvertMmr(const rpu_partition_t& part, int c, const CoefWriter& put_coef, rpu_ext_config_fixpt_main_s* cfg) {
    const rpu_mmr_set_t& set = part.mmr[c][0];
    const int chroma = c - 1;
    cfg->mmr_order[chroma] = set.mmr_order;
    put_coef(set.constant, &cfg->mmr_coef_int[chroma][0], &cfg->mmr_coef[chroma][0]);
    for (int k = 0; k < set.mmr_order; ++k)
        for (int t = 0; t < kComposerMmrTermsPerOrder; ++t) {
            const int at = 1 + k * kComposerMmrTermsPerOrder + t;
            put_coef(set.coef[k][t], &cfg->mmr_coef_int[chroma][at], &cfg->mmr_coef[chroma][at]);
        }
}

// The first NLQ interval of component c.
void ConvertNlq(const rpu_partition_t& part, int c, const CoefWriter& put_coef, rpu_ext_config_fixpt_main_s* cfg) {
    const rpu_nlq_set_t& nlq = part.nlq[0][c];
    cfg->nlq_offset[c] = nlq.nlq_offset;
    put_coef(nlq.linear_deadzone_slope, &cfg->nlq_coeff_int[c][kNlqSlope], &cfg->nlq_coeff[c][kNlqSlope]);
    put_coef(nlq.vdr_in_max, &cfg->nlq_coeff_int[c][kNlqVdrInMax], &cfg->nlq_coeff[c][kNlqVdrInMax]);
    put_coef(nlq.linear_deadzone_threshold, &cfg->nlq_coeff_int[c][kNlqThreshold], &cfg->nlq_coeff[c][kNlqThreshold]);
}

// The spatial resampling modes and filters, with the explicit taps when the RPU codes them.
void ConvertSpatialFilters(const rpu_header_t& h, const rpu_partition_t& part, rpu_ext_config_fixpt_main_s* cfg) {
    if (!h.seq.spatial_resampling_filter_flag) return;
    cfg->spatial_resampling_filter_flag = 1;
    cfg->spatial_resampling_explicit_filter_flag = h.seq.spatial_resampling_explicit_filter_flag;
    cfg->spatial_resampling_mode_h = h.spatial_resampling_mode_h;
    cfg->spatial_resampling_mode_v = h.spatial_resampling_mode_v;
    for (int c = 0; c < kComposerComponents; ++c) {
        cfg->spatial_filter_idc_h[c] = h.spatial_filter_idc_h[c];
        cfg->spatial_filter_idc_v[c] = h.spatial_filter_idc_v[c];
    }
    if (!h.seq.spatial_resampling_explicit_filter_flag) return;
    const bool floats = h.seq.coefficient_data_type != 0;
    cfg->spatial_filter_log2_denom = floats ? kRpuSpatialFloatToFixedBits : h.seq.spatial_filter_log2_denom;
    const CoefWriter put_spatial{floats, kRpuSpatialFloatToFixedBits};
    for (int k = 0; k < 2; ++k) cfg->spatial_filter_value[k] = static_cast<int32_t>(part.spatial_value[k]);
    for (int c = 0; c < kComposerComponents; ++c) {
        for (int t = 0; t < kComposerSpatialHTaps; ++t)
            put_spatial(part.spatial_h[c][t], &cfg->spatial_filter_h_int[c][t], &cfg->spatial_filter_h[c][t]);
        for (int s = 0; s < kComposerSpatialVSets; ++s)
            for (int t = 0; t < kComposerSpatialVTaps; ++t)
                put_spatial(part.spatial_v[s][c][t], &cfg->spatial_filter_v_int[s][c][t],
                            &cfg->spatial_filter_v[s][c][t]);
    }
}

} // namespace

void rpu_decoder_get_composer_config(const rpu_header_t* h, const rpu_partition_t* partitions,
                                     rpu_ext_config_fixpt_main_s* cfg) {
    if (!h || !partitions || !cfg) return;
    const rpu_partition_t& part = partitions[0];
    cfg->vdr_bit_depth = h->seq.vdr_bit_depth;
    cfg->bl_bit_depth = h->seq.bl_bit_depth;
    cfg->el_bit_depth = h->seq.el_bit_depth;
    const bool floats = h->seq.coefficient_data_type != 0;
    const CoefWriter put_coef{floats, kRpuFloatToFixedBits};
    cfg->coefficient_log2_denom = floats ? kRpuFloatToFixedBits : h->seq.coefficient_log2_denom;
    cfg->flags = {h->nlq_method_idc, h->seq.disable_residual_flag, h->seq.el_spatial_resampling_filter_flag,
                  h->seq.bl_video_full_range_flag};

    for (int c = 0; c < kComposerComponents; ++c) {
        // The composer holds 9 pivots; a mapping with more is cut at the ninth.
        const int pivots = Min<int>(h->num_pivots[c] < 2 ? 2 : h->num_pivots[c], kComposerMaxPivots);
        cfg->num_pivots[c] = pivots;
        for (int i = 0; i < pivots; ++i) cfg->pivot_value[c][i] = h->pivot_value[c][i];
        cfg->mapping_idc[c] = part.mapping[c][0].mapping_idc;
        if (cfg->mapping_idc[c] == RPU_MAPPING_POLYNOMIAL) ConvertPolynomials(*h, part, c, put_coef, cfg);
        if (c > 0 && cfg->mapping_idc[c] == RPU_MAPPING_MMR) ConvertMmr(part, c, put_coef, cfg);
        ConvertNlq(part, c, put_coef, cfg);
    }
    ConvertSpatialFilters(*h, part, cfg);
}

namespace {

// Writes big-endian values one after another into a block's image payload.
struct ImageWriter {
    std::span<uint8_t> bytes;
    size_t at;
    size_t start;

    void U8(uint8_t v) { bytes[at++] = v; }
    void U16(uint16_t v) {
        dm_be::Write16(bytes, at, v);
        at += 2;
    }
    void S16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    uint32_t Written() const { return static_cast<uint32_t>(at - start); }
};

template <class Fields>
Fields Load(const rpu_dm_ext_block_t& block) {
    Fields f;
    std::memcpy(&f, block.payload, sizeof f);
    return f;
}

// One packer per level with fields of its own: the fields big-endian in syntax order, the optional ones by the
// coded length or the primary index.
void PackL1(const rpu_dm_ext_block_t& block, ImageWriter& w) {
    const auto f = Load<dm_level1_fields_t>(block);
    w.U16(f.min_pq), w.U16(f.max_pq), w.U16(f.avg_pq);
}

void PackL2(const rpu_dm_ext_block_t& block, ImageWriter& w) {
    const auto f = Load<dm_level2_fields_t>(block);
    w.U16(f.target_max_pq), w.U16(f.trim_slope), w.U16(f.trim_offset), w.U16(f.trim_power);
    w.U16(f.trim_chroma_weight), w.U16(f.trim_saturation_gain), w.S16(f.ms_weight);
}

void PackL3(const rpu_dm_ext_block_t& block, ImageWriter& w) {
    const auto f = Load<dm_level3_fields_t>(block);
    w.U16(f.min_pq_offset), w.U16(f.max_pq_offset), w.U16(f.avg_pq_offset);
}

void PackL4(const rpu_dm_ext_block_t& block, ImageWriter& w) {
    const auto f = Load<dm_level4_fields_t>(block);
    w.U16(f.anchor_pq), w.U16(f.anchor_power);
}

void PackL5(const rpu_dm_ext_block_t& block, ImageWriter& w) {
    const auto f = Load<dm_level5_fields_t>(block);
    w.U16(f.active_area_left_offset), w.U16(f.active_area_right_offset);
    w.U16(f.active_area_top_offset), w.U16(f.active_area_bottom_offset);
}

void PackL6(const rpu_dm_ext_block_t& block, ImageWriter& w) {
    const auto f = Load<dm_level6_fields_t>(block);
    w.U16(f.max_display_mastering_luminance), w.U16(f.min_display_mastering_luminance);
    w.U16(f.max_content_light_level), w.U16(f.max_frame_average_light_level);
}

// The coded lengths past which level 8 carries its optional fields.
constexpr uint32_t kL8MidContrastAfter = 10;
constexpr uint32_t kL8ClipTrimAfter = 12;
constexpr uint32_t kL8SaturationAfter = 13;
constexpr uint32_t kL8HueAfter = 19;

void PackL8(const rpu_dm_ext_block_t& block, ImageWriter& w) {
    const auto f = Load<dm_level8_fields_t>(block);
    const uint32_t length = block.ext_block_length;
    w.U8(f.target_display_index);
    w.U16(f.trim_slope), w.U16(f.trim_offset), w.U16(f.trim_power);
    w.U16(f.trim_chroma_weight), w.U16(f.trim_saturation_gain), w.U16(f.ms_weight);
    if (length > kL8MidContrastAfter) w.U16(f.target_mid_contrast);
    if (length > kL8ClipTrimAfter) w.U16(f.clip_trim);
    if (length > kL8SaturationAfter)
        for (uint8_t v : f.saturation_vector_field) w.U8(v);
    if (length > kL8HueAfter)
        for (uint8_t v : f.hue_vector_field) w.U8(v);
}

void PackL9(const rpu_dm_ext_block_t& block, ImageWriter& w) {
    const auto f = Load<dm_level9_fields_t>(block);
    w.U8(f.source_primary_index);
    if (f.source_primary_index >= kDmFirstCodedPrimaryIndex)
        for (int16_t v : f.source_primaries) w.S16(v);
}

void PackL10(const rpu_dm_ext_block_t& block, ImageWriter& w) {
    const auto f = Load<dm_level10_fields_t>(block);
    w.U8(f.target_display_index), w.U16(f.target_max_pq), w.U16(f.target_min_pq), w.U8(f.target_primary_index);
    if (f.target_primary_index >= kDmFirstCodedPrimaryIndex)
        for (int16_t v : f.target_primaries) w.S16(v);
}

void PackL11(const rpu_dm_ext_block_t& block, ImageWriter& w) {
    for (uint8_t v : Load<dm_level11_fields_t>(block).values) w.U8(v);
}

void PackL254(const rpu_dm_ext_block_t& block, ImageWriter& w) {
    const auto f = Load<dm_level254_fields_t>(block);
    w.U8(f.dm_mode), w.U8(f.dm_version_index);
}

void PackL255(const rpu_dm_ext_block_t& block, ImageWriter& w) {
    const auto f = Load<dm_level255_fields_t>(block);
    w.U8(f.dm_run_mode), w.U8(f.dm_run_version);
    for (uint8_t v : f.dm_debug) w.U8(v);
}

// Every other level keeps its bytes as coded.
void PackRaw(const rpu_dm_ext_block_t& block, ImageWriter& w) {
    const uint32_t length = Min<uint32_t>(block.ext_block_length, dm_image::kBlockPayloadBytes);
    for (uint32_t i = 0; i < length; ++i) w.U8(block.payload[i]);
}

struct BlockPacker {
    uint8_t level;
    void (*pack)(const rpu_dm_ext_block_t&, ImageWriter&);
};
constexpr BlockPacker kBlockPackers[] = {
    {1, &PackL1}, {2, &PackL2}, {3, &PackL3},   {4, &PackL4},   {5, &PackL5},     {6, &PackL6},
    {8, &PackL8}, {9, &PackL9}, {10, &PackL10}, {11, &PackL11}, {254, &PackL254}, {255, &PackL255},
};

// Packs the block's image payload; returns the number of bytes written.
uint32_t PackBlock(const rpu_dm_ext_block_t& block, ImageWriter& w) {
    auto pack = &PackRaw;
    for (const BlockPacker& packer : kBlockPackers)
        if (packer.level == block.ext_block_level) pack = packer.pack;
    pack(block, w);
    return w.Written();
}

} // namespace

void rpu_decoder_pack_dm_metadata(const rpu_dm_payload_t* p, dm_metadata_image_t* image) {
    if (!p || !image) return;
    const std::span<uint8_t> out(image->bytes);
    out[dm_image::kIds] =
        static_cast<uint8_t>((p->affected_dm_metadata_id & 0xF) << 4 | (p->current_dm_metadata_id & 0xF));
    out[dm_image::kSceneRefreshFlag] = p->scene_refresh_flag;
    dm_signal::WriteImage(out, *p);
    out[dm_image::kNumExtBlocks] = p->num_ext_blocks;
    for (int i = 0; i < p->num_ext_blocks; ++i) {
        const rpu_dm_ext_block_t& block = p->ext_blocks[i];
        const size_t at = dm_image::BlockOffset(static_cast<size_t>(i));
        out[at + dm_image::kBlockLevel] = block.ext_block_level;
        const size_t payload = at + dm_image::kBlockPayload;
        ImageWriter w{out, payload, payload};
        dm_be::Write32(out, at + dm_image::kBlockLength, PackBlock(block, w));
    }
}
