/*
 * Reads the header of an RPU into ctx->header and builds the identity header and partition that
 * map a signal onto itself. rpu_parse_header takes the type and format, then settles the sequence
 * info, which is coded, saved from before or a default. After that comes either the number of an
 * earlier RPU to reuse or a new mapping header with pivots, spatial modes, NLQ pivots and
 * partition counts. The sequence info has to come first, because its bit depths are the widths of
 * the pivot fields.
 */
#include "dmlib/rpu/rpu_parser.h"

#include <bit>
#include <cstring>

#include "dmlib/rpu/rpu_report.h"

#define RPU_FAIL(ctx, code) rpu_report::Failure(ctx, "rpu_parser", __LINE__, code)

namespace {

constexpr int kMaxBitDepth = 16;     // pivots, NLQ offsets and LUT indexes are 16-bit
constexpr int kMaxFractionBits = 31; // fixed-point values are shifted in 32 bits

// An ue(v) plus an offset, or -1 when it is above `limit`.
int64_t ReadUeLimited(rpu_bit_reader_t* reader, uint32_t offset, uint32_t limit) {
    // Summed in 64 bits, so that the offset cannot wrap a large code back below the limit.
    const uint64_t value = uint64_t{rpu_read_ue(reader)} + offset;
    return value > limit ? -1 : static_cast<int64_t>(value);
}

// An ue(v) stored in a byte: larger values are held as 255, which every check that reads them refuses.
uint8_t ReadUeByte(rpu_bit_reader_t* reader) {
    const uint32_t value = rpu_read_ue(reader);
    return static_cast<uint8_t>(value > 255 ? 255 : value);
}

// Used when an RPU carries no sequence info and none was seen before: fixed-point coefficients
// with 15 fraction bits and 10-bit layers. The residual is disabled, so no NLQ syntax is read.
constexpr rpu_seq_info_t kDefaultSeqInfo = {
    .chroma_resampling_explicit_filter_flag = 0,
    .coefficient_data_type = 0,
    .coefficient_log2_denom = 15,
    .spatial_filter_log2_denom = 0,
    .resampling_filter_log2_denom = 0,
    .vdr_rpu_normalized_idc = 1,
    .bl_video_full_range_flag = 0,
    .bl_bit_depth = 10,
    .el_bit_depth = 10,
    .vdr_bit_depth = 14,
    .spatial_resampling_filter_flag = 0,
    .spatial_resampling_explicit_filter_flag = 0,
    .reserved_zero_3bits = 0,
    .el_spatial_resampling_filter_flag = 0,
    .disable_residual_flag = 1,
    .el_chroma_filter_log2_denom = 0,
};

// Starts from all zeros, so fields that are not coded read as 0. Formats other than the base one
// end after the full-range flag, which leaves the bit depths at 0; rpu_set_identity_header raises
// such depths to 8.
int32_t ParseSeqInfo(rpu_decoder_ctx_t* ctx, rpu_seq_info_t* seq) {
    rpu_bit_reader_t* r = &ctx->reader;
    const rpu_header_t* h = ctx->header;
    *seq = {};
    seq->chroma_resampling_explicit_filter_flag = static_cast<uint8_t>(rpu_read_flag(r));
    seq->coefficient_data_type = static_cast<uint8_t>(rpu_read_bits(r, 2));
    if (seq->coefficient_data_type > 1) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU); // no profile table for it
    const bool fixed = seq->coefficient_data_type == 0;
    if (fixed) {
        const int64_t denom = ReadUeLimited(r, 0, kMaxFractionBits);
        if (denom < 0) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
        seq->coefficient_log2_denom = static_cast<uint8_t>(denom);
        if (seq->chroma_resampling_explicit_filter_flag) {
            const int64_t filter_denom = ReadUeLimited(r, 6, kMaxFractionBits); // taps are i(denom + 1)
            if (filter_denom < 0) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
            seq->resampling_filter_log2_denom = static_cast<uint8_t>(filter_denom);
        }
    }
    seq->vdr_rpu_normalized_idc = static_cast<uint8_t>(rpu_read_bits(r, 2));
    seq->bl_video_full_range_flag = static_cast<uint8_t>(rpu_read_flag(r));
    if (!rpu_base_format(h)) return 0;
    // Depths are coded less 8: a coded 2 means 10 bits, and a coded 9 would be 17 and is refused.
    const int64_t bl = ReadUeLimited(r, 8, kMaxBitDepth);
    const int64_t el = ReadUeLimited(r, 8, kMaxBitDepth);
    const int64_t vdr = ReadUeLimited(r, 8, kMaxBitDepth);
    if (bl < 0 || el < 0 || vdr < 0) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
    seq->bl_bit_depth = static_cast<uint8_t>(bl);
    seq->el_bit_depth = static_cast<uint8_t>(el);
    seq->vdr_bit_depth = static_cast<uint8_t>(vdr);
    seq->spatial_resampling_filter_flag = static_cast<uint8_t>(rpu_read_flag(r));
    if (seq->spatial_resampling_filter_flag) {
        seq->spatial_resampling_explicit_filter_flag = static_cast<uint8_t>(rpu_read_flag(r));
        if (seq->spatial_resampling_explicit_filter_flag && fixed) {
            const int64_t denom = ReadUeLimited(r, 6, kMaxFractionBits);
            if (denom < 0) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
            seq->spatial_filter_log2_denom = static_cast<uint8_t>(denom);
        }
    }
    // Nothing here depends on the value, but the bits must be consumed for the two flags behind
    // them to be read from the right place.
    seq->reserved_zero_3bits = static_cast<uint8_t>(rpu_read_bits(r, 3));
    seq->el_spatial_resampling_filter_flag = static_cast<uint8_t>(rpu_read_flag(r));
    seq->disable_residual_flag = static_cast<uint8_t>(rpu_read_flag(r));
    if (!seq->disable_residual_flag && fixed && seq->chroma_resampling_explicit_filter_flag) {
        // A coded 0 means 10. The limit is 30 and not 31 because the taps are two bits wider than
        // this, which keeps them within 32.
        const int64_t denom = ReadUeLimited(r, 10, 30); // taps are i(denom + 2)
        if (denom < 0) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
        seq->el_chroma_filter_log2_denom = static_cast<uint8_t>(denom);
    }
    return 0;
}

// Pivots as coded: counts and values; the absolute values follow with the mapping data.
int32_t ParsePivots(rpu_decoder_ctx_t* ctx) {
    rpu_bit_reader_t* r = &ctx->reader;
    rpu_header_t* h = ctx->header;
    for (int c = 0; c < kRpuComponents; ++c) {
        // There are at least two pivots, hence at least one interval, and the mapping parser can
        // count on num_pivots - 2 being the last one.
        const int64_t count = ReadUeLimited(r, 2, kRpuMaxPivots);
        if (count < 0) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
        h->num_pivots[c] = static_cast<uint8_t>(count);
        for (int i = 0; i < count; ++i)
            h->pred_pivot_value[c][i] = static_cast<uint16_t>(rpu_read_bits(r, h->seq.bl_bit_depth));
    }
    return 0;
}

// Filter indexes follow a mode only when it is not zero; for a zero mode the header keeps the
// values it came in with.
void ParseSpatialModes(rpu_decoder_ctx_t* ctx) {
    rpu_bit_reader_t* r = &ctx->reader;
    rpu_header_t* h = ctx->header;
    h->spatial_resampling_mode_h = static_cast<uint8_t>(rpu_read_bits(r, 3));
    if (h->spatial_resampling_mode_h != 0)
        for (uint8_t& idc : h->spatial_filter_idc_h) idc = static_cast<uint8_t>(rpu_read_bits(r, 3));
    h->spatial_resampling_mode_v = static_cast<uint8_t>(rpu_read_bits(r, 3));
    if (h->spatial_resampling_mode_v != 0)
        for (uint8_t& idc : h->spatial_filter_idc_v) idc = static_cast<uint8_t>(rpu_read_bits(r, 3));
}

// There are two pivots, thus one NLQ interval, unless the chroma format is 2, where the count is
// coded. The values are as wide as the enhancement depth, so h->seq must be settled before.
int32_t ParseNlqPivots(rpu_decoder_ctx_t* ctx) {
    rpu_bit_reader_t* r = &ctx->reader;
    rpu_header_t* h = ctx->header;
    h->nlq_method_idc = static_cast<uint8_t>(rpu_read_bits(r, 3));
    h->nlq_num_pivots = 2;
    if (h->mapping_chroma_format_idc == 2) {
        const int64_t count = ReadUeLimited(r, 2, kRpuMaxNlqPivots);
        if (count < 0) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
        h->nlq_num_pivots = static_cast<uint8_t>(count);
    }
    for (int i = 0; i < h->nlq_num_pivots; ++i)
        h->nlq_pred_pivot_value[i] = static_cast<uint16_t>(rpu_read_bits(r, h->seq.el_bit_depth));
    if (h->mapping_chroma_format_idc != 0) h->el_chroma_filter_idc = static_cast<uint8_t>(rpu_read_bits(r, 3));
    return 0;
}

} // namespace

// Describes a single partition with one interval over the full base-layer range, 0 to 1023 at 10
// bits. Absolute pivots are written along with the coded ones because rpu_parse_mapping_data,
// which derives them otherwise, returns early for an RPU that reuses another.
void rpu_set_identity_header(rpu_header_t* h) {
    h->vdr_rpu_id = 0;
    h->mapping_color_space = 0;
    h->mapping_chroma_format_idc = 0;
    if (h->seq.bl_bit_depth < 8) h->seq.bl_bit_depth = 8;
    if (h->seq.el_bit_depth < 8) h->seq.el_bit_depth = 8;
    const uint16_t bl_max = static_cast<uint16_t>((1u << h->seq.bl_bit_depth) - 1);
    for (int c = 0; c < kRpuComponents; ++c) {
        h->num_pivots[c] = 2;
        h->pred_pivot_value[c][0] = h->pivot_value[c][0] = 0;
        h->pred_pivot_value[c][1] = h->pivot_value[c][1] = bl_max;
    }
    h->nlq_method_idc = 0;
    h->nlq_num_pivots = 2;
    h->nlq_pred_pivot_value[0] = h->nlq_pivot_value[0] = static_cast<uint16_t>((1u << h->seq.el_bit_depth) - 1);
    h->nlq_pred_pivot_value[1] = h->nlq_pivot_value[1] = 0;
    h->num_x_partitions = 1;
    h->num_y_partitions = 1;
}

// Gives each component the first-order polynomial 0 + 1 * x, so the output equals the input. Only
// interval 0 is set, which matches the two pivots of the identity header, and the refs name
// partition 0 as the source. `floats` selects how the 1 is stored.
void rpu_set_identity_partition(const rpu_header_t* h, rpu_partition_t* p, bool floats) {
    // Zero is all zero bits in both codings.
    const rpu_coef_t one = floats ? rpu_coef_t{0, std::bit_cast<uint32_t>(1.0f)} : rpu_coef_t{1, 0};
    rpu_clear_partition_extras(p);
    for (int c = 0; c < kRpuComponents; ++c) {
        p->mapping[c][0] = {RPU_MAPPING_POLYNOMIAL, {0, 0, 0}};
        rpu_poly_set_t& poly = p->poly[c][0];
        poly = {};
        poly.poly_order = 1;
        poly.coef[1] = one;
        p->nlq[0][c] = {};
        if (!h->seq.disable_residual_flag) p->nlq[0][c].vdr_in_max = one;
    }
}

// Returns the bits read or a negative error. A success can still rest on a fallback, since missing
// sequence info or an unknown RPU number is only a warning.
int32_t rpu_parse_header(rpu_decoder_ctx_t* ctx) {
    rpu_bit_reader_t* r = &ctx->reader;
    rpu_header_t* h = ctx->header;
    const uint32_t start = r->bits_read;

    h->rpu_type = static_cast<uint8_t>(rpu_read_bits(r, 6));
    // Tested before the type is judged, so that data that ends too soon is reported as invalid and
    // not as an unsupported type.
    if (r->overrun) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
    if (h->rpu_type < 2) {
        rpu_report::Message(ctx, "RPU Error: RPU type: %d not supported\n", h->rpu_type);
        return RPU_FAIL(ctx, RPU_ERR_NOT_SUPPORTED);
    }
    h->rpu_format = static_cast<uint16_t>(rpu_read_bits(r, 11));
    // Types above 2 end here after 17 bits, 6 for the type and 11 for the format;
    // rpu_parse_mapping_data returns 0 for them.
    if (h->rpu_type > 2)
        return r->overrun ? RPU_FAIL(ctx, RPU_ERR_INVALID_RPU) : static_cast<int32_t>(r->bits_read - start);

    h->vdr_rpu_profile = static_cast<uint8_t>(rpu_read_bits(r, 4));
    h->vdr_rpu_level = static_cast<uint8_t>(rpu_read_bits(r, 4));
    h->vdr_seq_info_present_flag = static_cast<uint8_t>(rpu_read_flag(r));
    if (h->vdr_seq_info_present_flag) {
        if (const int32_t err = ParseSeqInfo(ctx, &h->seq)) return err;
    } else if (ctx->seq_seen) {
        h->seq = ctx->saved_seq;
    } else {
        rpu_report::Warning(ctx, 259, "No previous sequence header found, using default values.");
        h->seq = kDefaultSeqInfo;
    }
    // Held apart from saved_seq, which this function reads but does not update.
    ctx->pending_seq = h->seq;
    h->coded_coefficient_data_type = h->seq.coefficient_data_type;

    h->vdr_dm_metadata_present_flag = static_cast<uint8_t>(rpu_read_flag(r));
    h->use_prev_vdr_rpu_flag = static_cast<uint8_t>(rpu_read_flag(r));
    if (h->use_prev_vdr_rpu_flag) {
        h->prev_vdr_rpu_id = ReadUeByte(r);
        // The mask has one bit per stored RPU: 0b101 means that 0 and 2 can be reused and 1
        // cannot. The limit is tested first, so a number above it, such as the capped 255, never
        // reaches the shift.
        const bool stored =
            h->prev_vdr_rpu_id <= ctx->limits.max_rpu_id && (ctx->rpu_id_mask >> h->prev_vdr_rpu_id & 1u);
        if (!stored) {
            rpu_report::Warning(ctx, 260, "RPU ID %d not available", h->prev_vdr_rpu_id);
            rpu_set_identity_header(h);
        }
        if (r->overrun) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
        return static_cast<int32_t>(r->bits_read - start);
    }

    h->vdr_rpu_id = ReadUeByte(r);
    h->prev_vdr_rpu_id = 0;
    h->mapping_color_space = ReadUeByte(r);
    h->mapping_chroma_format_idc = ReadUeByte(r);
    const bool base = rpu_base_format(h);
    if (base && h->mapping_chroma_format_idc != 0)
        h->chroma_resampling_filter_idc = static_cast<uint8_t>(rpu_read_bits(r, 4));
    // The index is assigned only in the branch above, so the header must not come in with a
    // leftover value. Each length is coded in two bits and comes out as 4, 6, 8 or 10 taps.
    if (h->chroma_resampling_filter_idc == kRpuExplicitChromaFilterIdc) {
        if (h->mapping_chroma_format_idc == 2)
            h->vertical_filter_length = static_cast<uint8_t>((rpu_read_bits(r, 2) + 2) * 2);
        h->horizontal_filter_length = static_cast<uint8_t>((rpu_read_bits(r, 2) + 2) * 2);
    }
    if (const int32_t err = ParsePivots(ctx)) return err;
    if (base && h->seq.spatial_resampling_filter_flag) ParseSpatialModes(ctx);
    if (base && !h->seq.disable_residual_flag)
        if (const int32_t err = ParseNlqPivots(ctx)) return err;
    const int64_t num_x = ReadUeLimited(r, 1, 255);
    const int64_t num_y = ReadUeLimited(r, 1, 255);
    if (num_x < 0 || num_y < 0) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
    h->num_x_partitions = static_cast<uint8_t>(num_x);
    h->num_y_partitions = static_cast<uint8_t>(num_y);
    // A sum of 3 or more means more than one partition: 1 by 1 gives 2, while 1 by 2 gives 3.
    if (h->num_x_partitions + h->num_y_partitions >= 3) h->partition_info_idc = ReadUeByte(r);
    // The helpers do not test for overrun, so this covers their reads as well.
    if (r->overrun) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
    return static_cast<int32_t>(r->bits_read - start);
}
