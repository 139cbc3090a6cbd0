/*
 * Serialises an in-memory RPU description into a bit stream, and offers helpers that build
 * coefficients and convert bytes to and from hex. Write makes an RpuWriter, which sends the
 * header, the mapping data, the Dm payload and a trailer, in that order, into one BitWriter. Many
 * field widths and conditions depend on the sequence info, so the one in force is settled before
 * the first bit. Counters of the parameter sets coded so far decide when a prediction flag is
 * written. Values go out largely as described, so keeping them consistent is up to the caller.
 */
#include "player/authoring/rpu_writer.h"

#include <bit>
#include <cmath>
#include <cstdio>

namespace rpu_writer {

namespace {

// Bits fill each byte from its top bit down. A new zero byte is added only when a bit needs it, so
// the padding bits of an unfinished byte are already zero.
class BitWriter {
public:
    void U(uint64_t value, int n) {
        for (int i = n - 1; i >= 0; --i) Bit(static_cast<int>(value >> i & 1u));
    }
    // Keeps the low n bits of the two's complement form: -1540 in 16 bits becomes 0xF9FC. The case
    // for 64 avoids a shift by the full width, which is undefined.
    void S(int64_t value, int n) { U(static_cast<uint64_t>(value) & ((n == 64 ? 0 : (uint64_t{1} << n)) - 1), n); }
    // Exponential-Golomb code: value + 1 in binary, preceded by one zero fewer than it has bits. 0
    // becomes 1, and 3 becomes 00100.
    void Ue(uint64_t value) {
        const uint64_t code = value + 1;
        const int bits = std::bit_width(code);
        U(0, bits - 1);
        U(code, bits);
    }
    // Folds signed values onto unsigned ones, so that small magnitudes stay short: 0, 1, -1, 2, -2
    // become 0, 1, 2, 3, 4.
    void Se(int64_t value) { Ue(value > 0 ? static_cast<uint64_t>(2 * value - 1) : static_cast<uint64_t>(-2 * value)); }
    void Align() {
        while (bits_ % 8 != 0) Bit(0);
    }
    size_t Bits() const { return bits_; }
    std::vector<uint8_t> Take() { return bytes_; }

private:
    void Bit(int bit) {
        if (bits_ % 8 == 0) bytes_.push_back(0);
        if (bit) bytes_.back() |= static_cast<uint8_t>(0x80u >> (bits_ % 8));
        ++bits_;
    }
    std::vector<uint8_t> bytes_;
    size_t bits_ = 0;
};

// True when bits 8 to 10 of the format are all zero. Bit depths, resampling fields and residual
// data are written just in that case.
bool BaseFormat(const Rpu& r) {
    return (r.rpu_format & 0x700) == 0;
}

// Widths of the fields of a block, in syntax order; a negative width is a signed field.
std::vector<int> FieldWidths(const ExtBlock& b) {
    switch (b.level) {
    case 1:
    case 3: return {12, 12, 12};
    case 2: return {12, 12, 12, 12, 12, 12, -13};
    case 4: return {12, 12};
    case 5: return {13, 13, 13, 13};
    case 6: return {16, 16, 16, 16};
    case 8: {
        std::vector<int> w = {8, 12, 12, 12, 12, 12, 12, 12, 12};
        for (int i = 0; i < 12; ++i) w.push_back(8);
        // The list is cut to the number of fields given, at most 21, so shorter forms of this
        // level can be written.
        w.resize(b.fields.size() < w.size() ? b.fields.size() : w.size());
        return w;
    }
    case 9: {
        std::vector<int> w = {8};
        // The eight signed values are added only when the first field is 19 or more; level 10
        // applies the same rule to its fourth field.
        if (!b.fields.empty() && b.fields[0] >= 19) w.insert(w.end(), 8, -16);
        return w;
    }
    case 10: {
        std::vector<int> w = {8, 12, 12, 8};
        if (b.fields.size() > 3 && b.fields[3] >= 19) w.insert(w.end(), 8, -16);
        return w;
    }
    case 11: return {8, 8, 8, 8};
    case 254: return {8, 8};
    case 255: return {8, 8, 8, 8, 8, 8};
    default: return std::vector<int>(b.fields.size(), 8);
    }
}

// Serves a single Write call, because the bit position and the counters carry on from what was
// written before. The Rpu is held by reference and has to outlive the writer.
class RpuWriter {
public:
    // An RPU that carries no sequence info is still written with the bit depths and denominators
    // of an earlier one, which the caller supplies in seq_in_force.
    explicit RpuWriter(const Rpu& r) : r_(r), seq_(r.seq ? *r.seq : r.seq_in_force) {}

    std::vector<uint8_t> Write() {
        Header();
        // This matches Header, which stops after the previous id when an earlier mapping is
        // reused.
        if (r_.rpu_type == 2 && !r_.use_prev_vdr_rpu_flag) MappingData();
        if (r_.dm) Dm(*r_.dm);
        w_.Align();
        // The trailer word is taken from the description as it stands; it is not computed from the
        // bytes before it.
        w_.U(r_.trailer_word, 32);
        w_.U(0x80, 8); // stop bit and alignment
        return w_.Take();
    }

private:
    void Header() {
        w_.U(r_.rpu_type, 6);
        if (r_.rpu_type < 2) return;
        w_.U(r_.rpu_format, 11);
        if (r_.rpu_type > 2) return;
        w_.U(r_.vdr_rpu_profile, 4);
        w_.U(r_.vdr_rpu_level, 4);
        w_.U(r_.seq ? 1 : 0, 1);
        if (r_.seq) Seq(*r_.seq);
        w_.U(r_.dm ? 1 : 0, 1);
        w_.U(r_.use_prev_vdr_rpu_flag, 1);
        if (r_.use_prev_vdr_rpu_flag) {
            w_.Ue(r_.prev_vdr_rpu_id);
            return;
        }
        w_.Ue(r_.vdr_rpu_id);
        w_.Ue(r_.mapping_color_space);
        w_.Ue(r_.mapping_chroma_format_idc);
        const bool base = BaseFormat(r_);
        if (base && r_.mapping_chroma_format_idc != 0) w_.U(r_.chroma_resampling_filter_idc, 4);
        if (Filters14()) {
            // Two bits hold the lengths 4, 6, 8 and 10 as 0 to 3.
            if (r_.mapping_chroma_format_idc == 2) w_.U(r_.vertical_filter_length / 2 - 2, 2);
            w_.U(r_.horizontal_filter_length / 2 - 2, 2);
        }
        for (int c = 0; c < 3; ++c) {
            const std::vector<uint32_t> coded = CodedPivots(c);
            // At least two pivots are needed, since they bound one interval; the code holds the
            // number beyond those two.
            w_.Ue(coded.size() - 2);
            for (uint32_t v : coded) w_.U(v, static_cast<int>(seq_.bl_bit_depth));
        }
        if (base && seq_.spatial_resampling_filter_flag) {
            w_.U(r_.spatial_resampling_mode_h, 3);
            if (r_.spatial_resampling_mode_h)
                for (uint32_t idc : r_.spatial_filter_idc_h) w_.U(idc, 3);
            w_.U(r_.spatial_resampling_mode_v, 3);
            if (r_.spatial_resampling_mode_v)
                for (uint32_t idc : r_.spatial_filter_idc_v) w_.U(idc, 3);
        }
        if (base && !seq_.disable_residual_flag) {
            w_.U(r_.nlq_method_idc, 3);
            if (r_.mapping_chroma_format_idc == 2) w_.Ue(r_.nlq_pivots.size() - 2);
            uint32_t previous = 0;
            for (size_t i = 0; i < r_.nlq_pivots.size(); ++i) {
                // The first pivot is absolute and the rest are differences, as for the mapping
                // pivots, but in el_bit_depth bits.
                w_.U(i == 0 ? r_.nlq_pivots[0] : r_.nlq_pivots[i] - previous, static_cast<int>(seq_.el_bit_depth));
                previous = r_.nlq_pivots[i];
            }
            if (r_.mapping_chroma_format_idc != 0) w_.U(r_.el_chroma_filter_idc, 3);
        }
        w_.Ue(r_.num_x_partitions - 1);
        w_.Ue(r_.num_y_partitions - 1);
        // With both counts at least 1, a sum of 3 means more than one partition; a single
        // partition has no such field.
        if (r_.num_x_partitions + r_.num_y_partitions >= 3) w_.Ue(r_.partition_info_idc);
    }

    void Seq(const SeqInfo& s) {
        w_.U(s.chroma_resampling_explicit_filter_flag, 1);
        w_.U(s.coefficient_data_type, 2);
        if (s.coefficient_data_type == 0) {
            w_.Ue(s.coefficient_log2_denom);
            if (s.chroma_resampling_explicit_filter_flag) w_.Ue(s.resampling_filter_log2_denom - 6);
        }
        w_.U(s.vdr_rpu_normalized_idc, 2);
        w_.U(s.bl_video_full_range_flag, 1);
        // For other formats the sequence info ends here, before the bit depths.
        if (!BaseFormat(r_)) return;
        w_.Ue(s.bl_bit_depth - 8);
        w_.Ue(s.el_bit_depth - 8);
        w_.Ue(s.vdr_bit_depth - 8);
        w_.U(s.spatial_resampling_filter_flag, 1);
        if (s.spatial_resampling_filter_flag) {
            w_.U(s.spatial_resampling_explicit_filter_flag, 1);
            if (s.spatial_resampling_explicit_filter_flag && s.coefficient_data_type == 0)
                w_.Ue(s.spatial_filter_log2_denom - 6);
        }
        w_.U(s.reserved_zero_3bits, 3);
        w_.U(s.el_spatial_resampling_filter_flag, 1);
        w_.U(s.disable_residual_flag, 1);
        if (!s.disable_residual_flag && s.coefficient_data_type == 0 && s.chroma_resampling_explicit_filter_flag)
            w_.Ue(s.el_chroma_filter_log2_denom - 10);
    }

    // Header asks this before writing the filter lengths and MappingData before writing the taps,
    // which keeps the two in step.
    bool Filters14() const {
        return BaseFormat(r_) && r_.mapping_chroma_format_idc != 0 && r_.chroma_resampling_filter_idc == 14;
    }

    std::vector<uint32_t> CodedPivots(int c) const {
        // An explicit list replaces the computed one as it stands, and Mapping takes its interval
        // count from it too. Otherwise pivots 0, 512, 1023 are coded as 0, 512, 511.
        if (r_.coded_pivots[c]) return *r_.coded_pivots[c];
        std::vector<uint32_t> coded;
        for (size_t i = 0; i < r_.pivots[c].size(); ++i)
            coded.push_back(i == 0 ? r_.pivots[c][0] : r_.pivots[c][i] - r_.pivots[c][i - 1]);
        return coded;
    }

    // With a non-zero data type only the 32 raw bits in frac are written and integer is ignored,
    // which suits what Float makes. Otherwise the integer part goes out in variable length,
    // followed by frac in denom bits, so Fixed must have been given the same denom.
    void CoefV(const Coef& c, bool unsigned_int, int denom) {
        if (seq_.coefficient_data_type != 0) {
            w_.U(c.frac, 32);
            return;
        }
        if (unsigned_int)
            w_.Ue(static_cast<uint64_t>(c.integer));
        else
            w_.Se(c.integer);
        w_.U(c.frac, denom);
    }
    void Coef_(const Coef& c) { CoefV(c, false, static_cast<int>(seq_.coefficient_log2_denom)); }

    void MappingData() {
        // Fewer partitions described than coded make an RPU that ends early, as some tests want.
        size_t count = static_cast<size_t>(r_.num_x_partitions) * r_.num_y_partitions;
        if (count > r_.partitions.size()) count = r_.partitions.size();
        for (size_t p = 0; p < count; ++p) {
            const Partition& part = r_.partitions[p];
            Mapping(part);
            if (Filters14()) {
                for (int cc = 0; cc < 2; ++cc) {
                    if (r_.mapping_chroma_format_idc == 2) ChromaFilter(part.chroma_filter[cc][0], cc, 0);
                    ChromaFilter(part.chroma_filter[cc][1], cc, 1);
                }
            }
            // The spatial filters belong to the whole RPU, so they are sent once, after the
            // mapping of the first partition.
            if (p == 0 && seq_.spatial_resampling_explicit_filter_flag &&
                (r_.spatial_filter_idc_h[0] == 7 || r_.spatial_filter_idc_v[0] == 7))
                Spatial();
            if (BaseFormat(r_) && !seq_.disable_residual_flag) {
                Nlq(part);
                if (p == 0 && r_.mapping_chroma_format_idc != 0 && r_.el_chroma_filter_idc == 7)
                    for (auto& pair : r_.el_chroma_filter)
                        for (auto& filter : pair)
                            for (uint32_t tap : filter)
                                w_.U(tap, seq_.coefficient_data_type
                                              ? 32
                                              : static_cast<int>(seq_.el_chroma_filter_log2_denom) + 2);
            }
        }
    }

    void Mapping(const Partition& part) {
        for (int c = 0; c < 3; ++c) {
            const size_t intervals = CodedPivots(c).size() - 1;
            for (size_t i = 0; i < intervals; ++i) {
                // The description must have a mapping for each coded interval; at throws when one
                // is lacking.
                const IntervalMapping& m = part.mapping[c].at(i);
                w_.Ue(m.mapping_idc);
                if (m.mapping_idc > 3) continue;
                // Counts the sets written in full for this method, component and interval. The
                // first has nothing to predict from, so it gets no flag. With one earlier set the
                // flag is enough; with two or more, a distance says which one is meant. Predicted
                // sets do not raise the count.
                int& coded = mapping_coded_[m.mapping_idc][c][i];
                if (coded > 0) w_.U(m.predict, 1);
                if (coded > 0 && m.predict) {
                    if (coded >= 2) w_.Ue(m.pred_distance_minus1);
                    continue;
                }
                ++coded;
                switch (m.mapping_idc) {
                case 0:
                    // Two coefficients code as 0 and three as 1. An empty list, possible with
                    // interpolation, codes as 0 too.
                    w_.Ue(m.poly.coef.empty() ? 0 : m.poly.coef.size() - 2);
                    if (m.poly.linear_interp || m.poly.coef.size() == 2) {
                        w_.U(m.poly.linear_interp, 1);
                        // Interpolation sends values at the pivots instead of coefficients: each
                        // such interval gives its start, and only the last one its end as well.
                        // The break leaves the switch, which skips the coefficient loop below.
                        if (m.poly.linear_interp) {
                            Coef_(m.poly.interp_start);
                            if (i + 1 == intervals) Coef_(m.poly.interp_end);
                            break;
                        }
                    }
                    for (const Coef& k : m.poly.coef) Coef_(k);
                    break;
                case 1:
                    // Coefficients come in groups of seven, so 7, 14 or 21 code as 0, 1 or 2; the
                    // constant is separate and not counted.
                    w_.U(m.mmr.coef.size() / 7 - 1, 2);
                    Coef_(m.mmr.constant);
                    for (const Coef& k : m.mmr.coef) Coef_(k);
                    break;
                case 2:
                    for (const Coef& k : m.method2) Coef_(k);
                    break;
                default:
                    for (const Coef& k : m.lut) Coef_(k);
                    break;
                }
            }
        }
    }

    // Follows the prediction rule of Mapping, with one count for each pair of chroma component and
    // direction. Direction 0 is coded just when Header writes the vertical length.
    void ChromaFilter(const Filter& f, int cc, int dir) {
        int& coded = filter_coded_[cc][dir];
        if (coded >= 1) w_.U(f.predict, 1);
        if (coded >= 1 && f.predict) {
            if (coded >= 2) w_.Ue(f.pred_distance_minus1);
            return;
        }
        ++coded;
        const int width = seq_.coefficient_data_type ? 32 : static_cast<int>(seq_.resampling_filter_log2_denom) + 1;
        for (uint32_t tap : f.taps) w_.U(tap, width);
    }

    void Spatial() {
        const SpatialFilters& s = r_.spatial;
        for (uint32_t v : s.value) w_.U(v, seq_.coefficient_data_type ? 32 : static_cast<int>(seq_.vdr_bit_depth));
        const int denom = static_cast<int>(seq_.spatial_filter_log2_denom);
        if (r_.spatial_filter_idc_h[0] == 7)
            for (auto& filter : s.h)
                for (const Coef& k : filter) CoefV(k, false, denom);
        if (r_.spatial_filter_idc_v[0] == 7) {
            // Vertical mode 1 sends two filter sets, each for all three components; other modes
            // send one.
            const int sets = r_.spatial_resampling_mode_v == 1 ? 2 : 1;
            for (int c = 0; c < 3; ++c)
                for (int f = 0; f < sets; ++f)
                    for (const Coef& k : s.v[f][c]) CoefV(k, false, denom);
        }
    }

    void Nlq(const Partition& part) {
        const int denom = static_cast<int>(seq_.coefficient_log2_denom);
        for (size_t i = 0; i + 1 < r_.nlq_pivots.size(); ++i) {
            for (int c = 0; c < 3; ++c) {
                // The sets lie flat, by pivot interval and then by component, so interval 1,
                // component 2 is entry 5. Prediction works as in Mapping.
                const NlqSet& s = part.nlq.at(i * 3 + static_cast<size_t>(c));
                int& coded = nlq_coded_[i][c];
                if (coded > 0) w_.U(s.predict, 1);
                if (coded > 0 && s.predict) {
                    if (coded > 1) w_.Ue(s.pred_distance_minus1);
                    continue;
                }
                ++coded;
                w_.U(s.offset, static_cast<int>(seq_.el_bit_depth));
                CoefV(s.vdr_in_max, true, denom);
                // Methods other than 0 and 1 add nothing after vdr_in_max.
                if (r_.nlq_method_idc == 0) {
                    CoefV(s.slope, true, denom);
                    CoefV(s.threshold, true, denom);
                } else if (r_.nlq_method_idc == 1) {
                    w_.U(s.param_a, static_cast<int>(seq_.el_bit_depth));
                    w_.Ue(s.param_b);
                }
            }
        }
    }

    void Dm(const DmPayload& d) {
        w_.Ue(d.affected_dm_metadata_id);
        w_.Ue(d.current_dm_metadata_id);
        w_.Ue(d.scene_refresh_flag);
        // Non-zero reserved bits leave out the whole signal description, so the ids, the refresh
        // flag and the blocks follow one another directly.
        if (seq_.reserved_zero_3bits == 0) {
            for (int16_t v : d.ycc_to_rgb_coef) w_.S(v, 16);
            for (uint32_t v : d.ycc_to_rgb_offset) w_.U(v, 32);
            for (int16_t v : d.rgb_to_lms_coef) w_.S(v, 16);
            w_.U(d.signal_eotf, 16);
            w_.U(d.signal_eotf_param0, 16);
            w_.U(d.signal_eotf_param1, 16);
            w_.U(d.signal_eotf_param2, 32);
            w_.U(d.signal_bit_depth, 5);
            w_.U(d.signal_color_space, 2);
            w_.U(d.signal_chroma_format, 2);
            w_.U(d.signal_full_range_flag, 2);
            w_.U(d.source_min_pq, 12);
            w_.U(d.source_max_pq, 12);
            w_.U(d.source_diagonal, 10);
        }
        // The coded count may be set apart from the number of blocks written, to describe a stream
        // that disagrees with itself.
        Blocks(d.blocks, d.coded_block_count.value_or(static_cast<uint32_t>(d.blocks.size())));
        if (d.blocks2) Blocks(*d.blocks2, static_cast<uint32_t>(d.blocks2->size()));
    }

    void Blocks(const std::vector<ExtBlock>& blocks, uint32_t coded_count) {
        w_.Ue(coded_count);
        // An empty list ends with its count; the alignment belongs to the first block and is not
        // written without one.
        if (blocks.empty()) return;
        w_.Align();
        for (const ExtBlock& b : blocks) {
            const std::vector<int> widths = FieldWidths(b);
            int bits = 0;
            for (int width : widths) bits += width < 0 ? -width : width;
            // Zero asks for a computed length: the fields' bits in bytes, rounded up, without the
            // level byte. Level 2 has 6 * 12 + 13 = 85 bits, hence 11 bytes and 3 bits of padding.
            const uint32_t length = b.length ? b.length : static_cast<uint32_t>((bits + 7) / 8);
            w_.Ue(length);
            w_.U(b.level, 8);
            for (size_t k = 0; k < widths.size(); ++k) {
                // Fields that the description lacks are written as zero, so the block keeps the
                // layout of its level.
                const int64_t value = k < b.fields.size() ? b.fields[k] : 0;
                if (widths[k] < 0)
                    w_.S(value, -widths[k]);
                else
                    w_.U(static_cast<uint64_t>(value), widths[k]);
            }
            // A length larger than the fields need is filled up with zero bits. A smaller one adds
            // none, and the fields still go out in full.
            for (int64_t pad = int64_t{length} * 8 - bits; pad > 0; --pad) w_.U(0, 1);
        }
    }

    const Rpu& r_;
    SeqInfo seq_;
    BitWriter w_;
    // Indexed by method, component and interval, so a component can have at most 16 intervals.
    int mapping_coded_[4][3][16] = {};
    int filter_coded_[2][2] = {};
    int nlq_coded_[16][3] = {};
};

} // namespace

// Rounds to the nearest step and then splits with a floor, so the fraction is never negative even
// when the value is. Fixed(-0.25, 23) is -2097152 steps, which gives integer -1 and fraction
// 6291456, that is -1 + 0.75.
Coef Fixed(double value, int denom) {
    const double scale = std::ldexp(1.0, denom);
    const int64_t steps = static_cast<int64_t>(std::llround(value * scale));
    const int64_t one = int64_t{1} << denom;
    const int64_t integer = steps >= 0 ? steps / one : -((-steps + one - 1) / one);
    return {static_cast<int32_t>(integer), static_cast<uint32_t>(steps - integer * one)};
}

// Puts the raw bits of the float in the fraction, the part CoefV writes when coefficient_data_type
// is not zero.
Coef Float(float value) {
    return {0, std::bit_cast<uint32_t>(value)};
}

// Gives each component a single interval with the polynomial 0 + 1 * x, so values pass unchanged.
// The coefficients have 23 fraction bits, and the sequence info they are written with must use the
// same denominator.
Rpu IdentityRpu() {
    Rpu r;
    Partition p;
    for (auto& component : p.mapping) {
        IntervalMapping m;
        m.poly.coef = {Fixed(0, 23), Fixed(1, 23)};
        component = {m};
    }
    r.partitions = {p};
    return r;
}

std::vector<uint8_t> Write(const Rpu& rpu) {
    return RpuWriter(rpu).Write();
}

std::string ToHex(const std::vector<uint8_t>& bytes) {
    std::string hex;
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    return hex;
}

// Reads digits in pairs and ignores an odd one at the end. Testing i + 1 rather than size() - 1
// keeps an empty string from wrapping round. std::stoi throws when a pair does not begin with a
// number.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace rpu_writer
