// The mapping data of an RPU: per partition the composer mapping, the chroma resampling filters, the explicit
// spatial filters and the NLQ data.
#include <cstring>

#include "dmlib/rpu/rpu_coefficients.h"
#include "dmlib/rpu/rpu_parser.h"
#include "dmlib/rpu/rpu_report.h"

// A macro and not a function, so that __LINE__ is the line of the check that failed. Its value is
// what the parsers return as their error.
#define RPU_FAIL(ctx, code) rpu_report::Failure(ctx, "rpu_parser", __LINE__, code)

namespace {

constexpr int kExplicitSpatialIdc = 7;
constexpr int kExplicitElChromaIdc = 7;

// Turns coded pivots into absolute ones by a running sum: the first is taken as it is, the others
// are steps from the one before. At 10 bits, coded 0, 512, 511 becomes 0, 512, 1023, while a last
// step of 512 would reach 1024 and is refused. A zero step passes and gives an empty interval.
bool AccumulatePivots(const uint16_t* coded, uint16_t* absolute, int count, int bit_depth) {
    const uint32_t limit = 1u << bit_depth;
    uint16_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = static_cast<uint16_t>(i == 0 ? coded[0] : value + coded[i]);
        if (value >= limit) return false;
        absolute[i] = value;
    }
    return true;
}

// Reads the sets of one RPU in bitstream order. It owns nothing: the pointers lead into the
// decoder context. `denom` is the fraction width of the mapping and NLQ coefficients; filter taps
// have their own in the sequence info.
struct Parser {
    rpu_decoder_ctx_t* ctx;
    rpu_header_t* h;
    rpu_partition_t* parts;
    int denom;

    bool Coef(rpu_int_coding coding, rpu_coef_t* out) {
        return rpu_read_coef(ctx, coding, denom, kRpuFloatToFixedBits, out);
    }
    bool Coefs(rpu_coef_t* out, int count) {
        for (int k = 0; k < count; ++k)
            if (!Coef(rpu_int_coding::Signed, &out[k])) return false;
        return true;
    }

    // Whether the set at partition p is taken from an earlier one: the flag is coded once a set of its kind has
    // been coded, the distance once two have (without one the set comes from `nearest`). Returns 1 with *from set
    // to the partition named, 0 for a set coded here, or the error of a partition out of range, logged with the
    // set's place ("ERROR: Partition p, cmp c, <what> <index>:  pred_part_idx_<name> ...").
    int32_t Predicted(rpu_set_ref_t& ref, int p, const rpu_coded_sets_t& coded, int64_t nearest, int c,
                      const char* what, int index, const char* name, int64_t* from) {
        // Starts out as a set that is its own source, which is what stands when the function
        // returns 0.
        ref = {0, 0, static_cast<uint8_t>(p)};
        if (coded.count > 0) ref.pred_flag = static_cast<uint8_t>(rpu_read_flag(&ctx->reader));
        if (!ref.pred_flag) return 0;
        int64_t q = nearest;
        if (coded.count >= 2) {
            // The stored distance is capped to fit a byte, while q comes from the full value in 64
            // bits, so a huge distance turns negative and is refused instead of wrapping. At p = 5
            // a coded 1 names partition 3, and a coded 5 gives -1.
            const uint32_t d = rpu_read_ue(&ctx->reader);
            ref.pred_distance = static_cast<uint8_t>(d >= 255 ? 255 : d + 1);
            q = static_cast<int64_t>(p) - (int64_t{d} + 1);
        }
        if (q < 0 || q > p - 1) {
            rpu_report::Message(ctx,
                                "ERROR: Partition %d, cmp %d, %s %d:  pred_part_idx_%s shall be in the range [0 .. %d] "
                                "but is %d\n",
                                p, c, what, index, name, p - 1, static_cast<int>(q));
            return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
        }
        *from = q;
        return 1;
    }

    // Reads a set of order n as either n + 1 coefficients from the constant upwards or, for order
    // 1 with the interpolation flag, just the mapped value at a pivot, with the coefficients left
    // at zero.
    int32_t Polynomial(rpu_partition_t& part, int c, int i) {
        rpu_poly_set_t& set = part.poly[c][i];
        set = {};
        // Added in 64 bits: in 32 bits a coded 4294967295 would wrap to order 0 and pass the
        // check.
        const uint64_t order = uint64_t{rpu_read_ue(&ctx->reader)} + 1;
        if (order > kRpuMaxPolyOrder) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
        set.poly_order = static_cast<uint8_t>(order);
        set.linear_interp_flag = 0;
        if (order == 1) {
            set.linear_interp_flag = static_cast<uint8_t>(rpu_read_flag(&ctx->reader));
            // With 3 pivots, interval 1 is the last one and also writes slot 2. No later call for
            // this partition clears that slot, because the intervals are visited in rising order.
            // So poly needs a slot per pivot, not per interval.
            if (set.linear_interp_flag) {
                if (!Coef(rpu_int_coding::Signed, &set.interp_value)) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
                // The last interval also carries the mapped value at its end pivot.
                if (i == h->num_pivots[c] - 2 && !Coef(rpu_int_coding::Signed, &part.poly[c][i + 1].interp_value))
                    return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
                return 0;
            }
        }
        if (!Coefs(set.coef, static_cast<int>(order) + 1)) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
        return 0;
    }

    // The coded order is 1 to 4 and is held to kRpuMaxMmrOrder before it serves as a loop bound.
    // The constant follows, then one row of coefficients per order; rows above the order stay
    // zero.
    int32_t Mmr(rpu_partition_t& part, int c, int i) {
        rpu_mmr_set_t& set = part.mmr[c][i];
        set = {};
        set.mmr_order = static_cast<uint8_t>(rpu_read_bits(&ctx->reader, 2) + 1);
        if (set.mmr_order > kRpuMaxMmrOrder) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
        if (!Coef(rpu_int_coding::Signed, &set.constant)) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
        for (int k = 0; k < set.mmr_order; ++k)
            if (!Coefs(set.coef[k], kRpuMmrTermsPerOrder)) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
        return 0;
    }

    // Each interval fills its stretch of the component's single table, indexed by the pivot values
    // themselves. The end pivot belongs to the next interval, except that the last interval takes
    // it too: pivots 0, 512, 1023 give entries 0 to 511 and then 512 to 1023.
    int32_t Lut(rpu_partition_t& part, int p, int c, int i) {
        const bool last = i == h->num_pivots[c] - 2;
        const int begin = h->pivot_value[c][i];
        const int end = h->pivot_value[c][i + 1] + (last ? 1 : 0);
        // Testing the end is enough, since the loop below runs upwards from `begin` and stops
        // before `end`.
        if (end > kRpuLutEntries) {
            rpu_report::Message(
                ctx, "ERROR: Partition %d, cmp %d, pivot_idx %d:  mapping LUT size is limited to %d but is %d\n", p, c,
                i, kRpuLutEntries, end);
            return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
        }
        // Stops early once the data has run out, without an error of its own; the overrun test in
        // rpu_parse_mapping_data reports it.
        for (int v = begin; v < end && !ctx->reader.overrun; ++v)
            if (!Coef(rpu_int_coding::Signed, &part.lut[c][v])) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
        return 0;
    }

    // Handles one set for each interval between neighbouring pivots. Partitions must be passed in
    // rising order, since prediction reads the refs of earlier ones, and the counters updated here
    // decide which flags the stream holds.
    int32_t Mapping(int p) {
        rpu_partition_t& part = parts[p];
        for (int c = 0; c < kRpuComponents; ++c) {
            for (int i = 0; i + 1 < h->num_pivots[c]; ++i) {
                rpu_mapping_ref_t& m = part.mapping[c][i];
                const uint32_t idc = rpu_read_ue(&ctx->reader);
                // Capped for storage alone. The tests below use the full value, so a coded 256
                // cannot pass for method 0.
                m.mapping_idc = static_cast<uint8_t>(idc > 255 ? 255 : idc);
                if (idc >= kRpuMappingMethods) {
                    m.ref = {0, 0, static_cast<uint8_t>(p)};
                    continue; // no syntax; the profile check refuses it
                }
                // Counted per method, component and interval: a method that first turns up at
                // partition 3 is coded there without a flag. That is also why the default source
                // is first_partition and not simply 0.
                rpu_coded_sets_t& coded = ctx->counters.mapping[idc][c][i];
                int64_t q = 0;
                const int32_t predicted =
                    Predicted(m.ref, p, coded, coded.first_partition, c, "pivot_idx", i, "mapping", &q);
                if (predicted < 0) return predicted;
                if (predicted) {
                    // A set is only taken from a partition that has one of the same method in force.
                    const rpu_mapping_ref_t& from = parts[q].mapping[c][i];
                    if (from.mapping_idc != idc) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
                    // Takes over the source of the named partition, not its number, so chains
                    // collapse: if 1 predicts from 0 and 2 from 1, partition 2 gets source 0 and
                    // one step leads to the data.
                    m.ref.source_partition = from.ref.source_partition;
                    continue;
                }
                int32_t err = 0;
                switch (idc) {
                case RPU_MAPPING_POLYNOMIAL: err = Polynomial(part, c, i); break;
                case RPU_MAPPING_MMR: err = Mmr(part, c, i); break;
                case RPU_MAPPING_METHOD2:
                    if (!Coefs(part.method2[c][i].coef, kRpuMethod2Coefficients))
                        err = RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
                    break;
                default: err = Lut(part, p, c, i); break;
                }
                if (err) return err;
                // Predicted sets have left the loop body by now and do not count. The first coded
                // one is remembered for the case where the stream names no distance.
                if (coded.count++ == 0) coded.first_partition = static_cast<uint8_t>(p);
            }
        }
        return 0;
    }

    // The default source is partition 0: whether these filters are present is settled for the
    // whole RPU, so the first set of each kind is coded there.
    int32_t Filter(int p, int cc, int dir) {
        rpu_resampling_filter_t& f = parts[p].chroma_filter[cc][dir];
        rpu_coded_sets_t& coded = ctx->counters.filter[cc][dir];
        int64_t q = 0;
        const int32_t predicted = Predicted(f.ref, p, coded, 0, cc, "dir", dir, "resampling1D", &q);
        if (predicted < 0) return predicted;
        if (predicted) {
            f.ref.source_partition = parts[q].chroma_filter[cc][dir].ref.source_partition;
            return 0;
        }
        const int taps = dir == RPU_FILTER_VERTICAL ? h->vertical_filter_length : h->horizontal_filter_length;
        const bool is_float = h->seq.coefficient_data_type != 0;
        // Float taps keep their raw 32 bits in the integer field. Fixed ones are signed and one
        // bit wider than the fraction, so a denominator of 6 means 7-bit taps.
        for (int t = 0; t < taps; ++t)
            f.taps[t] = is_float ? static_cast<int32_t>(rpu_read_bits(&ctx->reader, 32))
                                 : rpu_read_signed_bits(&ctx->reader, h->seq.resampling_filter_log2_denom + 1);
        ++coded.count;
        return 0;
    }

    // These filters are coded once per RPU and stored with partition 0. The spatial values come
    // first, ahead of the taps of either direction.
    int32_t SpatialFilters() {
        rpu_partition_t& part = parts[0];
        const bool is_float = h->seq.coefficient_data_type != 0;
        for (uint32_t& value : part.spatial_value)
            value = rpu_read_bits(&ctx->reader, is_float ? 32 : h->seq.vdr_bit_depth);
        // The taps have a denominator and a float scale of their own, so Coef, which uses `denom`,
        // does not fit here.
        const int spatial_denom = h->seq.spatial_filter_log2_denom;
        auto tap = [&](rpu_coef_t* out) {
            return rpu_read_coef(ctx, rpu_int_coding::Signed, spatial_denom, kRpuSpatialFloatToFixedBits, out);
        };
        if (h->spatial_filter_idc_h[0] == kExplicitSpatialIdc)
            for (int c = 0; c < kRpuComponents; ++c)
                for (int t = 0; t < kRpuSpatialHTaps; ++t)
                    if (!tap(&part.spatial_h[c][t])) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
        if (h->spatial_filter_idc_v[0] == kExplicitSpatialIdc) {
            // Mode 1 codes two vertical sets; otherwise the second keeps the zeros from
            // rpu_clear_partition_extras.
            const int sets = h->spatial_resampling_mode_v == 1 ? 2 : 1;
            for (int c = 0; c < kRpuComponents; ++c)
                for (int s = 0; s < sets; ++s)
                    for (int t = 0; t < kRpuSpatialVTaps; ++t)
                        if (!tap(&part.spatial_v[s][c][t])) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
        }
        return 0;
    }

    // Intervals are the outer loop and components the inner one, the reverse of Mapping. This is
    // the order in which the sets are read from the stream, so the loops cannot be swapped.
    int32_t Nlq(int p) {
        const bool is_float = h->seq.coefficient_data_type != 0;
        for (int i = 0; i + 1 < h->nlq_num_pivots; ++i) {
            for (int c = 0; c < kRpuComponents; ++c) {
                rpu_nlq_set_t& set = parts[p].nlq[i][c];
                rpu_coded_sets_t& coded = ctx->counters.nlq[i][c];
                int64_t q = 0;
                const int32_t predicted = Predicted(set.ref, p, coded, 0, c, "pivot_idx", i, "nlq", &q);
                if (predicted < 0) return predicted;
                if (predicted) {
                    set.ref.source_partition = parts[q].nlq[i][c].ref.source_partition;
                    continue;
                }
                // Clears old values but keeps the ref that Predicted has just filled in, as the
                // right side is built before the assignment. Fields that the method in use does
                // not read below therefore stay zero.
                set = {set.ref, 0, {}, {}, {}, 0, 0};
                set.nlq_offset = static_cast<uint16_t>(rpu_read_bits(&ctx->reader, h->seq.el_bit_depth));
                if (!Coef(rpu_int_coding::Unsigned, &set.vdr_in_max)) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
                if (h->nlq_method_idc == 0) {
                    if (!Coef(rpu_int_coding::Unsigned, &set.linear_deadzone_slope) ||
                        !Coef(rpu_int_coding::Unsigned, &set.linear_deadzone_threshold))
                        return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
                } else if (h->nlq_method_idc == 1) {
                    set.nlq_param_a = static_cast<uint16_t>(rpu_read_bits(&ctx->reader, h->seq.el_bit_depth));
                    set.nlq_param_b = rpu_read_ue(&ctx->reader);
                }
                // Float-coded NLQ limits are magnitudes. Converted values are checked as parsed.
                if (is_float && !ctx->config.convert_float_to_fixed &&
                    (rpu_coef_float(set.vdr_in_max) < 0 ||
                     (h->nlq_method_idc == 0 && rpu_coef_float(set.linear_deadzone_threshold) < 0)))
                    return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
                if (is_float && ctx->config.convert_float_to_fixed &&
                    (set.vdr_in_max.int_part < 0 ||
                     (h->nlq_method_idc == 0 && set.linear_deadzone_threshold.int_part < 0)))
                    return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
                ++coded.count;
            }
        }
        return 0;
    }

    // Has no error result: running out of data shows in the reader's overrun flag, which the
    // caller tests before the next partition. Fixed taps take the denominator plus 2 bits.
    void ElChromaFilters() {
        const bool is_float = h->seq.coefficient_data_type != 0;
        for (auto& pair : parts[0].el_chroma_filter)
            for (auto& filter : pair)
                for (int32_t& tap : filter)
                    tap = is_float ? static_cast<int32_t>(rpu_read_bits(&ctx->reader, 32))
                                   : rpu_read_signed_bits(&ctx->reader, h->seq.el_chroma_filter_log2_denom + 2);
    }
};

} // namespace

// Zeroes fields that are coded only under certain header settings, so that what the storage held
// before does not pass for data of this RPU. For NLQ just the first interval is covered.
void rpu_clear_partition_extras(rpu_partition_t* p) {
    std::memset(p->spatial_value, 0, sizeof p->spatial_value);
    std::memset(p->spatial_h, 0, sizeof p->spatial_h);
    std::memset(p->spatial_v, 0, sizeof p->spatial_v);
    std::memset(p->nlq[0], 0, sizeof p->nlq[0]);
    std::memset(p->el_chroma_filter, 0, sizeof p->el_chroma_filter);
}

// Needs the header that rpu_parse_header has filled, and returns the bits read or a negative
// error. Other RPU types, and RPUs that reuse an earlier one, give 0 and change nothing.
// ctx->partitions must hold num_x_partitions * num_y_partitions entries, 6 for a 2 by 3 layout.
int32_t rpu_parse_mapping_data(rpu_decoder_ctx_t* ctx) {
    rpu_header_t* h = ctx->header;
    if (h->rpu_type != 2 || h->use_prev_vdr_rpu_flag) return 0;
    rpu_bit_reader_t* r = &ctx->reader;
    const uint32_t start = r->bits_read;
    // Prediction does not reach across RPUs: with the counters at zero, partition 0 codes its sets
    // without a flag.
    std::memset(&ctx->counters, 0, sizeof ctx->counters);

    // Has to come before the partitions, since Lut takes its table range from the absolute pivots.
    for (int c = 0; c < kRpuComponents; ++c)
        if (!AccumulatePivots(h->pred_pivot_value[c], h->pivot_value[c], h->num_pivots[c], h->seq.bl_bit_depth))
            return RPU_FAIL(ctx, RPU_ERR_PIVOT_RANGE);
    if (!h->seq.disable_residual_flag &&
        !AccumulatePivots(h->nlq_pred_pivot_value, h->nlq_pivot_value, h->nlq_num_pivots, h->seq.el_bit_depth))
        return RPU_FAIL(ctx, RPU_ERR_PIVOT_RANGE);

    rpu_clear_partition_extras(&ctx->partitions[0]);

    Parser parser{ctx, h, ctx->partitions, h->seq.coefficient_log2_denom};
    const bool base = rpu_base_format(h);
    // Goes together with the header's conditions for reading the filter lengths, which Filter uses
    // as tap counts.
    const bool chroma_filters =
        base && h->mapping_chroma_format_idc != 0 && h->chroma_resampling_filter_idc == kRpuExplicitChromaFilterIdc;
    const int count = h->num_x_partitions * h->num_y_partitions;
    for (int p = 0; p < count; ++p) {
        if (const int32_t err = parser.Mapping(p)) return err;
        if (chroma_filters) {
            for (int cc = 0; cc < 2; ++cc) {
                if (h->mapping_chroma_format_idc == 2)
                    if (const int32_t err = parser.Filter(p, cc, RPU_FILTER_VERTICAL)) return err;
                if (const int32_t err = parser.Filter(p, cc, RPU_FILTER_HORIZONTAL)) return err;
            }
        }
        if (p == 0 && h->seq.spatial_resampling_explicit_filter_flag &&
            (h->spatial_filter_idc_h[0] == kExplicitSpatialIdc || h->spatial_filter_idc_v[0] == kExplicitSpatialIdc))
            if (const int32_t err = parser.SpatialFilters()) return err;
        if (base && !h->seq.disable_residual_flag) {
            if (const int32_t err = parser.Nlq(p)) return err;
            if (p == 0 && h->mapping_chroma_format_idc != 0 && h->el_chroma_filter_idc == kExplicitElChromaIdc)
                parser.ElChromaFilters();
        }
        // The reads above flag an overrun and mostly do not fail by themselves, so this test
        // covers the whole partition and ends the loop before further partitions are filled with
        // no data behind them.
        if (r->overrun) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
    }
    return static_cast<int32_t>(r->bits_read - start);
}
