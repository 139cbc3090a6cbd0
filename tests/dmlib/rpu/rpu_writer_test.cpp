// What the writer makes decodes back to what it was given, through the parts of the syntax that the scenes do not
// use: several partitions, chroma resampling filters, NLQ data, enhancement-layer filters and float coefficients.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "tests/dmlib/rpu/decoder_fixture.h"

namespace {

using rpu_test::Decoder;
using rpu_writer::Fixed;

// Builds one description that the tests below write, decode and compare against literal numbers,
// so a value changed here has to change in their assertions too. A data_type of 0 gives
// fixed-point coefficients and 1 gives floats; the real numbers behind them are the same in both
// cases.
rpu_writer::Rpu FullSyntax(uint32_t data_type) {
    rpu_writer::Rpu r;
    r.vdr_rpu_profile = 2;
    r.vdr_rpu_level = 1;
    r.vdr_rpu_id = 3;
    r.seq->coefficient_data_type = data_type;
    // Has to agree with the 20 passed to Fixed in coef and to rpu_test::Value in the first test,
    // since a fixed-point value means nothing without its denominator.
    r.seq->coefficient_log2_denom = 20;
    r.seq->chroma_resampling_explicit_filter_flag = true;
    r.seq->resampling_filter_log2_denom = 9;
    r.seq->el_chroma_filter_log2_denom = 12;
    r.seq->disable_residual_flag = false;
    r.seq->el_bit_depth = 8;
    r.mapping_color_space = 1;
    r.mapping_chroma_format_idc = 2;
    r.chroma_resampling_filter_idc = 14;
    r.vertical_filter_length = 6;
    r.horizontal_filter_length = 10;
    // Three pivots make two intervals, 0 to 500 and 500 to 1023, so mapping[0] of each partition
    // needs exactly two entries.
    r.pivots[0] = {0, 500, 1023};
    r.nlq_method_idc = 1;
    r.nlq_pivots = {0, 255}; // every level row allows two NLQ pivots
    r.el_chroma_filter_idc = 7;
    r.num_x_partitions = 2;
    r.partition_info_idc = 5;
    r.trailer_word = 0x12345678;

    auto coef = [&](double v) { return data_type ? rpu_writer::Float(static_cast<float>(v)) : Fixed(v, 20); };
    rpu_writer::Partition p0;
    rpu_writer::IntervalMapping poly;
    poly.poly.coef = {coef(0.125), coef(-0.5), coef(0.25)};
    rpu_writer::IntervalMapping lut;
    lut.mapping_idc = RPU_MAPPING_LUT;
    // Both ends are included, which gives 1023 - 500 + 1 = 524 entries. The decoded table is
    // indexed by the level itself, so entry 1023 reads back as 1023/1024.
    for (int v = 500; v <= 1023; ++v) lut.lut.push_back(coef(v / 1024.0));
    p0.mapping[0] = {poly, lut};
    rpu_writer::IntervalMapping interp;
    interp.poly.linear_interp = true;
    interp.poly.interp_start = coef(0.0625);
    interp.poly.interp_end = coef(0.875);
    p0.mapping[1] = {interp};
    rpu_writer::IntervalMapping method2;
    method2.mapping_idc = RPU_MAPPING_METHOD2;
    for (int k = 0; k < 5; ++k) method2.method2.push_back(coef(k * 0.5));
    p0.mapping[2] = {method2};
    for (int cc = 0; cc < 2; ++cc) {
        // The tap counts follow the filter lengths set above: six for the vertical filter and ten
        // for the horizontal one.
        p0.chroma_filter[cc][0].taps = {1, 2, 3, 4, 5, 6};
        p0.chroma_filter[cc][1].taps = {10, 20, 30, 40, 50, 60, 70, 80, 90, data_type ? 0x3F800000u : 0x3FFu};
    }
    // Each set gets different numbers, so a mix-up between sets shows. The last one, k = 2, is the
    // one checked: offset 12, vdr_in_max 3.5, param_a 102 and param_b 1002.
    for (int k = 0; k < 3; ++k) {
        rpu_writer::NlqSet s;
        s.offset = static_cast<uint16_t>(10 + k);
        s.vdr_in_max = coef(1.5 + k);
        s.param_a = static_cast<uint16_t>(100 + k);
        s.param_b = static_cast<uint32_t>(1000 + k);
        p0.nlq.push_back(s);
    }
    r.el_chroma_filter[1][0][16] = data_type ? 0xBF000000u : 0x3FFFu; // -0.5 or -1 in 14 bits

    rpu_writer::Partition p1 = p0; // predicts everything but the luma LUT interval
    for (auto& component : p1.mapping)
        for (auto& m : component) m.predict = m.mapping_idc != RPU_MAPPING_LUT;
    // The replacement table keeps the 524 entries of the interval. Level 700 then reads 0.5 in
    // this partition but 700/1024 in the first, which tells an own table from a predicted one.
    p1.mapping[0][1].lut.assign(524, coef(0.5));
    for (auto& pair : p1.chroma_filter)
        for (auto& f : pair) f.predict = true;
    for (auto& s : p1.nlq) s.predict = true;
    r.partitions = {p0, p1};

    rpu_writer::DmPayload dm;
    dm.affected_dm_metadata_id = 3;
    dm.current_dm_metadata_id = 4;
    dm.signal_eotf_param2 = 0xDEADBEEF;
    dm.signal_chroma_format = 2;
    dm.source_diagonal = 1000;
    // Each entry is a level followed by its fields. The closing -4096 of level 2 is there to show
    // that a negative field keeps its sign.
    dm.blocks = {{1, {1, 2, 3}},
                 {2, {2000, 4095, 0, 1, 2, 3, -4096}},
                 {4, {5, 6}},
                 {5, {8191, 0, 1, 2}},
                 {255, {1, 2, 3, 4, 5, 6}}};
    dm.blocks2 = std::vector<rpu_writer::ExtBlock>{
        {3, {7, 8, 9}}, {10, {1, 2000, 100, 2}}, {11, {1, 2, 3, 4}}, {254, {1, 2}}, {32, {9, 8, 7}}};
    r.dm = dm;
    return r;
}

TEST(RpuWriterTest, FullSyntaxDecodesToTheDescription) {
    for (const uint32_t data_type : {0u, 1u}) {
        SCOPED_TRACE(data_type ? "float" : "fixed point");
        const rpu_writer::Rpu r = FullSyntax(data_type);
        // The last two options are the ones the later tests switch on, to store floats and to
        // split floats into fixed point. With both at 0 the coefficients stay in the form they
        // were coded in.
        Decoder decoder({1, 1, 0, 0, 0, 1, 0, 0});
        const auto d = decoder.Decode(r);
        ASSERT_GT(d.result, 0) << decoder.messages;
        const rpu_header_t& h = *d.header;
        EXPECT_EQ(h.vdr_rpu_id, 3);
        EXPECT_EQ(h.mapping_color_space, 1);
        EXPECT_EQ(h.vertical_filter_length, 6);
        EXPECT_EQ(h.horizontal_filter_length, 10);
        EXPECT_EQ(h.nlq_pivot_value[1], 255);
        EXPECT_EQ(h.partition_info_idc, 5);
        // The description sets 9 in both rounds, yet with float coefficients the decoder reports
        // 0.
        EXPECT_EQ(h.seq.resampling_filter_log2_denom, data_type ? 0 : 9);

        // A float coefficient keeps its 32-bit pattern in frac_part, while a fixed-point one is
        // rebuilt from its parts. The numbers compared are exact in both forms, so no tolerance is
        // needed.
        auto value = [&](const rpu_coef_t& c) {
            return data_type ? std::bit_cast<float>(c.frac_part) : rpu_test::Value(c, 20);
        };
        for (int p = 0; p < 2; ++p) {
            SCOPED_TRACE(p);
            const rpu_partition_t& part = d.partitions[p];
            // Only the LUT interval of partition 1 is coded anew and names itself as source. The
            // predicted parts point back to partition 0.
            const int own = p == 1 ? 1 : 0;
            EXPECT_EQ(part.mapping[0][0].ref.source_partition, 0);
            EXPECT_EQ(part.mapping[0][1].ref.source_partition, own);
            EXPECT_EQ(part.chroma_filter[1][1].ref.source_partition, 0);
            EXPECT_EQ(part.nlq[0][2].ref.source_partition, 0);
        }
        const rpu_partition_t& p0 = d.partitions[0];
        EXPECT_DOUBLE_EQ(value(p0.poly[0][0].coef[1]), -0.5);
        EXPECT_DOUBLE_EQ(value(p0.lut[0][1023]), 1023 / 1024.0);
        EXPECT_DOUBLE_EQ(value(d.partitions[1].lut[0][700]), 0.5);
        EXPECT_EQ(p0.poly[1][0].linear_interp_flag, 1);
        EXPECT_DOUBLE_EQ(value(p0.poly[1][0].interp_value), 0.0625);
        EXPECT_DOUBLE_EQ(value(p0.poly[1][1].interp_value), 0.875);
        EXPECT_DOUBLE_EQ(value(p0.method2[2][0].coef[4]), 2.0);
        EXPECT_EQ(p0.chroma_filter[0][0].taps[5], 6);
        EXPECT_EQ(p0.chroma_filter[1][1].taps[9], data_type ? 0x3F800000 : -1); // 10 signed bits
        EXPECT_EQ(p0.nlq[0][2].nlq_offset, 12);
        EXPECT_DOUBLE_EQ(value(p0.nlq[0][2].vdr_in_max), 3.5);
        EXPECT_EQ(p0.nlq[0][2].nlq_param_a, 102);
        EXPECT_EQ(p0.nlq[0][2].nlq_param_b, 1002u);
        // Fourteen set bits read as a signed number give -1; the float round keeps the raw
        // pattern.
        EXPECT_EQ(p0.el_chroma_filter[1][0][16], data_type ? static_cast<int32_t>(0xBF000000u) : -1);

        const rpu_dm_payload_t& dm = *d.dm;
        EXPECT_EQ(dm.affected_dm_metadata_id, 3);
        EXPECT_EQ(dm.current_dm_metadata_id, 4);
        EXPECT_EQ(dm.signal_eotf_param2, 0xDEADBEEFu);
        EXPECT_EQ(dm.signal_chroma_format, 2);
        EXPECT_EQ(dm.source_diagonal, 1000);
        ASSERT_EQ(dm.num_ext_blocks, 10);
        // Blocks of the first payload come before those of the second, each in the order given and
        // not sorted by level: five plus five make the ten expected.
        const int levels[] = {1, 2, 4, 5, 255, 3, 10, 11, 254, 32};
        for (int i = 0; i < 10; ++i) EXPECT_EQ(dm.ext_blocks[i].ext_block_level, levels[i]);
        int16_t ms_weight;
        // Six two-byte fields precede the weight, hence byte 12. Copying the bytes avoids an
        // unaligned read and takes them in host byte order.
        std::memcpy(&ms_weight, dm.ext_blocks[1].payload + 12, 2);
        EXPECT_EQ(ms_weight, -4096);
        EXPECT_EQ(dm.ext_blocks[9].payload[2], 7);
        // What is left is the alignment, the trailer word and the stop byte.
        const int64_t left = rpu_bits_remaining(&decoder.ctx()->reader);
        // The trailer word takes 32 bits and the stop byte 8, which makes 40; alignment adds 0 to
        // 7 more, so 47 is the largest valid remainder.
        EXPECT_GE(left, 40);
        EXPECT_LT(left, 48);
    }
}

TEST(RpuWriterTest, FloatToFixedOptionSplitsTheCoefficients) {
    const rpu_writer::Rpu r = FullSyntax(1);
    Decoder decoder({1, 1, 0, 0, 0, 1, 0, 1});
    const auto d = decoder.Decode(r);
    ASSERT_GT(d.result, 0) << decoder.messages;
    EXPECT_EQ(d.header->seq.coefficient_data_type, 0);
    // The description asked for 20, but converted floats come out with 23 fraction bits.
    EXPECT_EQ(d.header->seq.coefficient_log2_denom, 23);
    const rpu_coef_t minus_half = d.partitions[0].poly[0][0].coef[1];
    // The integer part is rounded down and the fraction is never negative: -0.5 becomes -1 +
    // 2^22/2^23.
    EXPECT_EQ(minus_half.int_part, -1);
    EXPECT_EQ(minus_half.frac_part, 1u << 22);
    const rpu_coef_t in_max = d.partitions[0].nlq[0][2].vdr_in_max; // 3.5
    EXPECT_EQ(in_max.int_part, 3);
    EXPECT_EQ(in_max.frac_part, 1u << 22);
}

TEST(RpuWriterTest, ToFloatOptionStoresFloats) {
    // Starts from fixed-point input, the reverse of the test above, and expects the header to
    // report the float type after conversion.
    const rpu_writer::Rpu r = FullSyntax(0);
    Decoder decoder({1, 1, 0, 0, 0, 1, 1, 0});
    const auto d = decoder.Decode(r);
    ASSERT_GT(d.result, 0) << decoder.messages;
    EXPECT_EQ(d.header->seq.coefficient_data_type, 1);
    EXPECT_EQ(std::bit_cast<float>(d.partitions[0].poly[0][0].coef[2].frac_part), 0.25f);
    // Level 512 lies in the LUT interval that starts at 500, so it holds 512/1024 = 0.5.
    EXPECT_EQ(std::bit_cast<float>(d.partitions[0].lut[0][512].frac_part), 512 / 1024.0f);
}

} // namespace
