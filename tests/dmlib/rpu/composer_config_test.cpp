// The composer configuration carries partition 0's first-interval methods, the polynomials, the chroma MMR sets,
// the NLQ values and the spatial filters, and never more than its fields hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "dmlib/lut/composer_lut.h"
#include "tests/dmlib/rpu/decoder_fixture.h"

namespace {

using rpu_test::Decoder;
using rpu_writer::Fixed;

constexpr int kDenom = 23;

std::unique_ptr<rpu_ext_config_fixpt_main_s> Convert(const rpu_test::Decoded& d) {
    auto cfg = std::make_unique<rpu_ext_config_fixpt_main_s>();
    std::memset(cfg.get(), 0, sizeof *cfg);
    rpu_decoder_get_composer_config(d.header, d.partitions, cfg.get());
    return cfg;
}

double Value(int32_t integer, uint32_t frac) {
    return integer + frac / double(1 << kDenom);
}

TEST(ComposerConfigTest, CarriesPolynomialsMmrAndNlq) {
    rpu_writer::Rpu r = rpu_writer::IdentityRpu();
    r.pivots[0] = {64, 300, 940};
    r.seq->disable_residual_flag = false;
    rpu_writer::IntervalMapping second;
    second.poly.coef = {Fixed(-0.25, kDenom), Fixed(1.5, kDenom), Fixed(0.125, kDenom)};
    r.partitions[0].mapping[0] = {r.partitions[0].mapping[0][0], second};
    rpu_writer::IntervalMapping mmr;
    mmr.mapping_idc = RPU_MAPPING_MMR;
    mmr.mmr.constant = Fixed(0.02, kDenom);
    for (int k = 0; k < 14; ++k) mmr.mmr.coef.push_back(Fixed(0.01 * k - 0.05, kDenom));
    r.partitions[0].mapping[2] = {mmr};
    r.partitions[0].nlq.assign(3, rpu_writer::NlqSet{});
    r.partitions[0].nlq[1] = {false, 0, 40, Fixed(2.5, kDenom), Fixed(0.75, kDenom), Fixed(0.5, kDenom), 0, 0};

    Decoder decoder;
    const auto d = decoder.Decode(r);
    ASSERT_GT(d.result, 0) << decoder.messages;
    const auto cfg = Convert(d);
    EXPECT_EQ(cfg->bl_bit_depth, 10);
    EXPECT_EQ(cfg->vdr_bit_depth, 12);
    EXPECT_EQ(cfg->coefficient_log2_denom, kDenom);
    EXPECT_EQ(cfg->num_pivots[0], 3);
    EXPECT_EQ(cfg->pivot_value[0][2], 940u);
    EXPECT_EQ(cfg->mapping_idc[0], RPU_MAPPING_POLYNOMIAL);
    EXPECT_EQ(cfg->mapping_idc[2], RPU_MAPPING_MMR);
    EXPECT_EQ(cfg->poly_order[0][1], 2);
    EXPECT_DOUBLE_EQ(Value(cfg->poly_coef_int[0][1][0], cfg->poly_coef[0][1][0]), -0.25);
    EXPECT_DOUBLE_EQ(Value(cfg->poly_coef_int[0][1][2], cfg->poly_coef[0][1][2]), 0.125);
    EXPECT_EQ(cfg->mmr_order[1], 2);
    EXPECT_EQ(cfg->mmr_order[0], 0); // chroma 1 is a polynomial
    EXPECT_NEAR(Value(cfg->mmr_coef_int[1][0], cfg->mmr_coef[1][0]), 0.02, 1e-7);
    EXPECT_NEAR(Value(cfg->mmr_coef_int[1][14], cfg->mmr_coef[1][14]), 0.08, 1e-7);
    EXPECT_EQ(cfg->mmr_coef_int[1][15], 0);
    EXPECT_EQ(cfg->flags.disable_residual_flag, 0);
    EXPECT_EQ(cfg->nlq_offset[1], 40);
    EXPECT_DOUBLE_EQ(Value(cfg->nlq_coeff_int[1][kNlqVdrInMax], cfg->nlq_coeff[1][kNlqVdrInMax]), 2.5);
    EXPECT_DOUBLE_EQ(Value(cfg->nlq_coeff_int[1][kNlqSlope], cfg->nlq_coeff[1][kNlqSlope]), 0.75);
    EXPECT_DOUBLE_EQ(Value(cfg->nlq_coeff_int[1][kNlqThreshold], cfg->nlq_coeff[1][kNlqThreshold]), 0.5);
}

// The composer reads fixed point only; a float-coded RPU decoded without a conversion option must still reach it
// with its values, not with float bits taken for fractions.
TEST(ComposerConfigTest, FloatCodedCoefficientsArriveAsFixedPoint) {
    rpu_writer::Rpu r = rpu_writer::IdentityRpu();
    r.seq->coefficient_data_type = 1;
    r.pivots[0] = {64, 300, 940};
    rpu_writer::IntervalMapping first, second;
    first.poly.coef = {rpu_writer::Float(0.0f), rpu_writer::Float(1.0f)};
    second.poly.coef = {rpu_writer::Float(-0.25f), rpu_writer::Float(1.5f), rpu_writer::Float(0.125f)};
    r.partitions[0].mapping[0] = {first, second};
    rpu_writer::IntervalMapping mmr;
    mmr.mapping_idc = RPU_MAPPING_MMR;
    mmr.mmr.constant = rpu_writer::Float(-0.02f);
    for (int k = 0; k < 7; ++k) mmr.mmr.coef.push_back(rpu_writer::Float(0.01f * k - 0.05f));
    r.partitions[0].mapping[2] = {mmr};
    for (auto& chroma : {1, 2})
        for (auto& interval : r.partitions[0].mapping[chroma])
            if (interval.mapping_idc == RPU_MAPPING_POLYNOMIAL)
                interval.poly.coef = {rpu_writer::Float(0.0f), rpu_writer::Float(1.0f)};

    Decoder decoder;
    const auto d = decoder.Decode(r);
    ASSERT_GT(d.result, 0) << decoder.messages;
    ASSERT_EQ(d.header->seq.coefficient_data_type, 1);
    const auto cfg = Convert(d);
    EXPECT_EQ(cfg->coefficient_log2_denom, kDenom);
    EXPECT_DOUBLE_EQ(Value(cfg->poly_coef_int[0][0][1], cfg->poly_coef[0][0][1]), 1.0);
    EXPECT_DOUBLE_EQ(Value(cfg->poly_coef_int[0][1][0], cfg->poly_coef[0][1][0]), -0.25);
    EXPECT_DOUBLE_EQ(Value(cfg->poly_coef_int[0][1][1], cfg->poly_coef[0][1][1]), 1.5);
    EXPECT_DOUBLE_EQ(Value(cfg->poly_coef_int[0][1][2], cfg->poly_coef[0][1][2]), 0.125);
    EXPECT_NEAR(Value(cfg->mmr_coef_int[1][0], cfg->mmr_coef[1][0]), -0.02, 1e-6);
    EXPECT_NEAR(Value(cfg->mmr_coef_int[1][7], cfg->mmr_coef[1][7]), 0.01, 1e-6);
}

TEST(ComposerConfigTest, LumaMmrIsNotCarried) {
    rpu_writer::Rpu r = rpu_writer::IdentityRpu();
    rpu_writer::IntervalMapping mmr;
    mmr.mapping_idc = RPU_MAPPING_MMR;
    mmr.mmr.constant = Fixed(0.5, kDenom);
    mmr.mmr.coef.assign(7, Fixed(0.25, kDenom));
    r.partitions[0].mapping[0] = {mmr};
    Decoder decoder;
    const auto d = decoder.Decode(r);
    ASSERT_GT(d.result, 0) << decoder.messages;
    const auto cfg = Convert(d);
    EXPECT_EQ(cfg->mapping_idc[0], RPU_MAPPING_MMR);
    EXPECT_EQ(cfg->poly_order[0][0], 0);
    for (const int32_t v : cfg->mmr_coef_int[0]) EXPECT_EQ(v, 0);
    for (const uint32_t v : cfg->mmr_coef[0]) EXPECT_EQ(v, 0u);
}

// A level-1 RPU may have 11 pivots and polynomials up to the fourth order; the record holds 9 pivots and the
// second order, and the conversion writes nothing beyond.
TEST(ComposerConfigTest, LargerMappingsAreCutToTheRecord) {
    rpu_writer::Rpu r = rpu_writer::IdentityRpu();
    r.vdr_rpu_level = 1;
    r.pivots[1].clear();
    for (uint32_t i = 0; i < 11; ++i) r.pivots[1].push_back(i * 100);
    rpu_writer::IntervalMapping quartic;
    quartic.poly.coef = {Fixed(0.5, kDenom), Fixed(0.25, kDenom), Fixed(0.125, kDenom), Fixed(3, kDenom),
                         Fixed(4, kDenom)};
    r.partitions[0].mapping[1].assign(10, quartic);
    Decoder decoder;
    const auto d = decoder.Decode(r);
    ASSERT_GT(d.result, 0) << decoder.messages;
    auto cfg = std::make_unique<rpu_ext_config_fixpt_main_s[]>(2);
    std::memset(cfg.get(), 0xEE, 2 * sizeof(rpu_ext_config_fixpt_main_s));
    std::memset(&cfg[0], 0, sizeof(rpu_ext_config_fixpt_main_s));
    rpu_decoder_get_composer_config(d.header, d.partitions, &cfg[0]);
    EXPECT_EQ(cfg[0].num_pivots[1], 9);
    EXPECT_EQ(cfg[0].pivot_value[1][8], 800u);
    EXPECT_EQ(cfg[0].poly_order[1][7], 2);
    EXPECT_DOUBLE_EQ(Value(cfg[0].poly_coef_int[1][7][2], cfg[0].poly_coef[1][7][2]), 0.125);
    EXPECT_EQ(cfg[0].pivot_value[2][0], 0u); // the next component's row is untouched
    const auto* guard = reinterpret_cast<const uint8_t*>(&cfg[1]);
    for (size_t i = 0; i < sizeof(rpu_ext_config_fixpt_main_s); ++i) ASSERT_EQ(guard[i], 0xEE) << i;
}

rpu_writer::Rpu WithSpatialFilters() {
    rpu_writer::Rpu r = rpu_writer::IdentityRpu();
    r.seq->spatial_resampling_filter_flag = true;
    r.seq->spatial_resampling_explicit_filter_flag = true;
    r.seq->spatial_filter_log2_denom = 10;
    r.spatial_resampling_mode_h = 1;
    r.spatial_resampling_mode_v = 1;
    r.spatial_filter_idc_h[0] = 7;
    r.spatial_filter_idc_v[0] = 7;
    r.spatial.value[0] = 1000;
    r.spatial.value[1] = 3000;
    r.spatial.h[2][7] = Fixed(-0.5, 10);
    r.spatial.v[1][1][5] = Fixed(0.75, 10);
    return r;
}

TEST(ComposerConfigTest, ExplicitSpatialFilters) {
    const rpu_writer::Rpu r = WithSpatialFilters();
    Decoder decoder;
    const auto d = decoder.Decode(r);
    ASSERT_GT(d.result, 0) << decoder.messages;
    const auto cfg = Convert(d);
    EXPECT_EQ(cfg->spatial_resampling_filter_flag, 1);
    EXPECT_EQ(cfg->spatial_resampling_explicit_filter_flag, 1);
    EXPECT_EQ(cfg->spatial_filter_log2_denom, 10);
    EXPECT_EQ(cfg->spatial_filter_idc_v[0], 7);
    EXPECT_EQ(cfg->spatial_filter_value[1], 3000);
    EXPECT_EQ(cfg->spatial_filter_h_int[2][7], -1);
    EXPECT_EQ(cfg->spatial_filter_h[2][7], 512u);
    EXPECT_EQ(cfg->spatial_filter_v_int[1][1][5], 0);
    EXPECT_EQ(cfg->spatial_filter_v[1][1][5], 768u);
}

// The identity mapping of an unknown id is built in records that an earlier RPU used; none of its filter taps
// may come through.
// The identity mapping of an RPU id never sent is y = x with an identity residual, in whatever coding the
// handed-out header states.
TEST(ComposerConfigTest, IdentityMappingIsTheIdentityInEveryCoefficientCoding) {
    struct Row {
        uint32_t coefficient_data_type;
        int32_t convert_to_float, convert_float_to_fixed;
    };
    for (const Row row : {Row{0, 0, 0}, Row{1, 0, 0}, Row{0, 1, 0}, Row{1, 0, 1}}) {
        Decoder decoder({1, 0, 0, 0, 0, 0, row.convert_to_float, row.convert_float_to_fixed});
        rpu_writer::Rpu unknown;
        unknown.seq->coefficient_data_type = row.coefficient_data_type;
        unknown.seq->disable_residual_flag = false;
        unknown.use_prev_vdr_rpu_flag = true;
        const auto d = decoder.Decode(unknown);
        ASSERT_GT(d.result, 0) << decoder.messages;
        ASSERT_TRUE(decoder.Warned(260));
        EXPECT_EQ(d.header->seq.disable_residual_flag, 1); // an identity residual is no residual
        const auto cfg = Convert(d);
        for (int c = 0; c < 3; ++c) {
            EXPECT_DOUBLE_EQ(Value(cfg->nlq_coeff_int[c][kNlqVdrInMax], cfg->nlq_coeff[c][kNlqVdrInMax]), 1.0);
            EXPECT_EQ(cfg->poly_order[c][0], 1);
            EXPECT_DOUBLE_EQ(Value(cfg->poly_coef_int[c][0][0], cfg->poly_coef[c][0][0]), 0.0) << c;
            EXPECT_DOUBLE_EQ(Value(cfg->poly_coef_int[c][0][1], cfg->poly_coef[c][0][1]), 1.0)
                << "type " << row.coefficient_data_type << " to float " << row.convert_to_float << " component " << c;
        }
    }
}

TEST(ComposerConfigTest, IdentityMappingCarriesNoEarlierFilters) {
    Decoder decoder({1, 1, 0, 0, 0, 0, 0, 0});
    rpu_writer::Rpu filtered = WithSpatialFilters();
    filtered.vdr_rpu_level = 1;
    ASSERT_GT(decoder.Decode(filtered).result, 0) << decoder.messages;
    ASSERT_GT(decoder.Decode(filtered).result, 0); // the first one's records become the spare
    rpu_writer::Rpu unknown;
    unknown.vdr_rpu_level = 1;
    unknown.seq.reset(); // the sequence information in force still has explicit spatial filters
    unknown.use_prev_vdr_rpu_flag = true;
    unknown.prev_vdr_rpu_id = 2;
    const auto d = decoder.Decode(unknown);
    ASSERT_GT(d.result, 0) << decoder.messages;
    const auto cfg = Convert(d);
    EXPECT_EQ(cfg->spatial_resampling_explicit_filter_flag, 1);
    EXPECT_EQ(cfg->spatial_filter_value[1], 0);
    EXPECT_EQ(cfg->spatial_filter_h_int[2][7], 0);
    EXPECT_EQ(cfg->spatial_filter_h[2][7], 0u);
    EXPECT_EQ(cfg->spatial_filter_v[1][1][5], 0u);
    EXPECT_EQ(cfg->poly_coef_int[0][0][1], 1);
}

// The composer's entry for a mapped value v: 16 bits of v reduced to the 12 of the output, 4096 v of 4095,
// within one step for its truncation.
double ComposerEntry(double v) {
    return std::min(std::round(v * 4096), 4095.0) / 4095;
}

// A first-order interval may carry its mapped values at its two pivots instead of coefficients: the composer
// gets the straight line between them. Coded both ways, a luma ramp from 0 at code 0 to 1 at code 1023 gives
// the same curve, code x at x / 1023 (c1 = 1024 / 1023 in t = x / 1024).
TEST(ComposerConfigTest, InterpolatedIntervalIsTheLineBetweenItsPivots) {
    float curves[2][kComposerCurveSize];
    for (int coded_as_values = 0; coded_as_values < 2; ++coded_as_values) {
        rpu_writer::Rpu r = rpu_writer::IdentityRpu();
        rpu_writer::IntervalMapping ramp;
        if (coded_as_values) {
            ramp.poly.linear_interp = true;
            ramp.poly.interp_start = Fixed(0.0, kDenom);
            ramp.poly.interp_end = Fixed(1.0, kDenom);
        } else {
            ramp.poly.coef = {Fixed(0.0, kDenom), Fixed(1024.0 / 1023.0, kDenom)};
        }
        r.partitions[0].mapping[0] = {ramp};
        Decoder decoder;
        const auto d = decoder.Decode(r);
        ASSERT_GT(d.result, 0) << decoder.messages;
        const auto cfg = Convert(d);
        EXPECT_EQ(cfg->poly_order[0][0], 1);
        composer_build_poly_curve(*cfg, 0, curves[coded_as_values]);
    }
    for (int x = 0; x < 1024; ++x) {
        ASSERT_EQ(curves[1][x], curves[0][x]) << x;
        ASSERT_NEAR(curves[1][x], ComposerEntry(x / 1023.0), 1.01 / 4095) << x;
    }
}

// Inner intervals end at the next interval's start value: its interpolated value, or an ordinary polynomial
// at the shared pivot. Pivots 0, 256, 512, 768, 1023: values 0.1 and 0.3 at codes 0 and 256; then 0.25 + 0.5 t
// from code 512, which is 0.5 there (t = 0.5); then 0.7 to 0.9 over the last interval.
TEST(ComposerConfigTest, InterpolatedIntervalsMeetTheirNeighbours) {
    rpu_writer::Rpu r = rpu_writer::IdentityRpu();
    r.pivots[0] = {0, 256, 512, 768, 1023};
    rpu_writer::IntervalMapping first, second, third, fourth;
    first.poly.linear_interp = true;
    first.poly.interp_start = Fixed(0.1, kDenom);
    second.poly.linear_interp = true;
    second.poly.interp_start = Fixed(0.3, kDenom);
    third.poly.coef = {Fixed(0.25, kDenom), Fixed(0.5, kDenom)};
    fourth.poly.linear_interp = true;
    fourth.poly.interp_start = Fixed(0.7, kDenom);
    fourth.poly.interp_end = Fixed(0.9, kDenom);
    r.partitions[0].mapping[0] = {first, second, third, fourth};
    Decoder decoder;
    const auto d = decoder.Decode(r);
    ASSERT_GT(d.result, 0) << decoder.messages;
    const auto cfg = Convert(d);
    float curve[kComposerCurveSize];
    composer_build_poly_curve(*cfg, 0, curve);
    const auto line = [](double x, double x0, double v0, double x1, double v1) {
        return v0 + (v1 - v0) * (x - x0) / (x1 - x0);
    };
    for (int x = 0; x < 1024; ++x) {
        double expected = line(x, 768, 0.7, 1023, 0.9);
        if (x < 256) {
            expected = line(x, 0, 0.1, 256, 0.3);
        } else if (x < 512) {
            expected = line(x, 256, 0.3, 512, 0.5);
        } else if (x < 768) {
            expected = 0.25 + 0.5 * x / 1024.0;
        }
        ASSERT_NEAR(curve[x], ComposerEntry(expected), 1.01 / 4095) << x;
    }
}

rpu_writer::IntervalMapping Interpolated(rpu_writer::Coef start, rpu_writer::Coef end = {}) {
    rpu_writer::IntervalMapping m;
    m.poly.linear_interp = true;
    m.poly.interp_start = start;
    m.poly.interp_end = end;
    return m;
}

// Interpolated intervals off the plain luma ramp: a chroma curve whose pivots lie inside the code range (held
// flat outside them), an 8-bit base layer (pivots scaled onto the composer's 10 bits), float coding, and an
// interval rising from 0 to a second-order neighbour's value at the shared pivot, 0.1 + 0.5 t^2 at t = 0.5:
// 0.225 (a line that ended anywhere lower would not be bridged by the monotonic repair).
TEST(ComposerConfigTest, InterpolatedIntervalsOnChromaEightBitsFloatsAndBeforeAPolynomial) {
    struct Row {
        const char* name;
        int component;
        int codes;
        std::function<void(rpu_writer::Rpu&)> code;
        std::function<double(double)> expected; // mapped value at base-layer code x
    };
    const auto line = [](double x, double x0, double v0, double x1, double v1) {
        return v0 + (v1 - v0) * (std::clamp(x, x0, x1) - x0) / (x1 - x0);
    };
    const Row rows[] = {
        {"chroma inside the range", 1, 1024,
         [](rpu_writer::Rpu& r) {
             r.pivots[1] = {64, 960};
             r.partitions[0].mapping[1] = {Interpolated(Fixed(0.2, kDenom), Fixed(0.8, kDenom))};
         },
         [&](double x) { return line(x, 64, 0.2, 960, 0.8); }},
        {"8-bit base layer", 0, 256,
         [](rpu_writer::Rpu& r) {
             r.seq->bl_bit_depth = 8;
             for (auto& pivots : r.pivots) pivots = {0, 255};
             r.nlq_pivots = {0, 255};
             r.partitions[0].mapping[0] = {Interpolated(Fixed(0.1, kDenom), Fixed(0.9, kDenom))};
         },
         [&](double x) { return line(x, 0, 0.1, 255, 0.9); }},
        {"float coded", 0, 1024,
         [](rpu_writer::Rpu& r) {
             r.seq->coefficient_data_type = 1;
             for (auto& component : r.partitions[0].mapping)
                 component[0].poly.coef = {rpu_writer::Float(0.0f), rpu_writer::Float(1.0f)};
             r.pivots[0] = {100, 500, 900};
             r.partitions[0].mapping[0] = {Interpolated(rpu_writer::Float(0.25f)),
                                           Interpolated(rpu_writer::Float(0.5f), rpu_writer::Float(0.75f))};
         },
         [&](double x) { return x < 500 ? line(x, 100, 0.25, 500, 0.5) : line(x, 500, 0.5, 900, 0.75); }},
        {"before a second-order interval", 0, 1024,
         [](rpu_writer::Rpu& r) {
             r.pivots[0] = {0, 512, 1023};
             rpu_writer::IntervalMapping curve;
             curve.poly.coef = {Fixed(0.1, kDenom), Fixed(0.0, kDenom), Fixed(0.5, kDenom)};
             r.partitions[0].mapping[0] = {Interpolated(Fixed(0.0, kDenom)), curve};
         },
         [&](double x) { return x < 512 ? line(x, 0, 0.0, 512, 0.225) : 0.1 + 0.5 * (x / 1024) * (x / 1024); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rpu_writer::Rpu r = rpu_writer::IdentityRpu();
        row.code(r);
        Decoder decoder;
        const auto d = decoder.Decode(r);
        ASSERT_GT(d.result, 0) << decoder.messages;
        const auto cfg = Convert(d);
        float curve[kComposerCurveSize];
        composer_build_poly_curve(*cfg, row.component, curve);
        for (int x = 0; x < row.codes; ++x) ASSERT_NEAR(curve[x], ComposerEntry(row.expected(x)), 1.01 / 4095) << x;
    }
}

} // namespace
