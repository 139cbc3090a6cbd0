// PQ against published SMPTE ST 2084 values, the fast power against the standard one, the constant tables against
// the formulas they tabulate, and lookups that must stay inside their tables.
#include "dmlib/colour/colour_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct PqPoint {
    float luminance; // cd/m2
    float code;
};

// SMPTE ST 2084 reference points (0 cd/m2 encodes as c1^m2).
constexpr PqPoint kPqReference[] = {
    {0.0f, 7.309559e-7f},  {0.1f, 0.06233687f},    {1.0f, 0.14994573f},    {100.0f, 0.50807842f},
    {203.0f, 0.58068888f}, {1000.0f, 0.75182710f}, {4000.0f, 0.90257239f}, {10000.0f, 1.0f},
};

TEST(ColourMathPq, EncodeMatchesPublishedCodes) {
    for (const PqPoint& p : kPqReference) {
        EXPECT_NEAR(pq_encode(p.luminance), p.code, 1e-7f) << p.luminance;
        // The single-precision pair stays within a fifth of a 10-bit code (the power's log2 fit carries 2e-6 of an
        // octave, which the exponent m2 = 78.8 magnifies).
        EXPECT_NEAR(pq_encode_fast(p.luminance), p.code, 2e-4f) << p.luminance;
    }
    EXPECT_EQ(pq_encode(-5.0f), pq_encode(0.0f));
}

TEST(ColourMathPq, DecodeInvertsEncodeAndClampsTheCode) {
    for (const PqPoint& p : kPqReference) {
        if (p.luminance == 0.0f) continue; // the code of 0 decodes below the toe, to 0
        EXPECT_NEAR(pq_decode(p.code), p.luminance, p.luminance * 1e-5f) << p.luminance;
        EXPECT_NEAR(pq_decode_fast(p.code), p.luminance, p.luminance * 3e-4f) << p.luminance;
    }
    EXPECT_FLOAT_EQ(pq_decode(1.0f), 10000.0f);
    EXPECT_EQ(pq_decode(0.0f), 0.0f);
    EXPECT_EQ(pq_decode(-0.5f), 0.0f);
    EXPECT_EQ(pq_decode(kNaN), 0.0f);
    // Codes above 1.98 are read at 1.98, which is still finite.
    EXPECT_EQ(pq_decode(2.0f), pq_decode(1.98f));
    EXPECT_TRUE(std::isfinite(pq_decode(1.98f)));
    EXPECT_TRUE(std::isfinite(pq_decode_fast(5.0f)));
}

TEST(ColourMathPq, SignedPairReflectsThroughTheCodeOfBlack) {
    for (float l : {0.5f, 10.0f, 400.0f, 9000.0f}) {
        // Exact but for the rounding of a code near 1 (an ulp is 6e-8).
        EXPECT_NEAR(pq_encode_signed(l) + pq_encode_signed(-l), kPqSignedReflection, 1.2e-7f) << l;
        EXPECT_NEAR(pq_decode_signed(kPqSignedReflection - pq_encode(l)), -l, l * 1e-5f) << l;
    }
    EXPECT_EQ(pq_decode_signed(0.75f), pq_decode(0.75f));
}

TEST(ColourMathFastPow, TracksTheStandardPower) {
    // The log2 fit is good to 2.2e-6 of an octave and the exp2 fit to 3e-7 relative, so the relative error of
    // x^y is below 2.2e-6 ln(2) |y| + 3e-7, plus the rounding of single precision.
    for (float x = 1e-4f; x < 200.0f; x *= 1.37f) {
        for (float y : {-2.0f, -0.5f, 0.0126833f, 0.1593f, 0.5f, 1.0f, 2.4f, 6.2774f, 78.84375f}) {
            const double exact = std::pow(static_cast<double>(x), static_cast<double>(y));
            if (exact > 1e30 || exact < 1e-30) continue;
            const double bound = 1.6e-6 * std::fabs(y) + 6e-7 + 1e-7 * std::fabs(y * std::log2(x));
            EXPECT_LT(std::fabs(fast_powf(x, y) / exact - 1.0), bound) << x << "^" << y;
        }
    }
    EXPECT_NEAR(fast_powf(0.5f, 2.0f), 0.25f, 1e-6f);
    for (float x : {1e-3f, 0.7f, 1.0f, 3.0f, 5000.0f}) EXPECT_NEAR(fast_powf(x, 0.0f), 1.0f, 1e-6f) << x;
}

TEST(ColourMathFastPow, LimitsAreExact) {
    EXPECT_EQ(fast_powf(0.0f, 0.1593f), 0.0f);
    EXPECT_EQ(fast_powf(0.0f, 2.4f), 0.0f);
    EXPECT_EQ(fast_powf(0.0f, 0.0f), 1.0f);
    EXPECT_EQ(fast_powf(1e-30f, 20.0f), 0.0f); // underflow gives zero, not a wrapped exponent
    EXPECT_EQ(fast_powf(1e30f, 20.0f), kInf);  // overflow gives infinity
    // Far past the exponent range (a shaping order of 1e-6 raises to 1e6) the limits hold too, rather than
    // infinity times zero.
    for (float x : {1e-30f, 0.1f, 0.9f}) EXPECT_EQ(fast_powf(x, 1e6f), 0.0f) << x;
    for (float x : {1.5f, 1e30f}) EXPECT_EQ(fast_powf(x, 1e6f), kInf) << x;
    EXPECT_EQ(fast_powf(0.1f, -1e6f), kInf);
    EXPECT_TRUE(std::isnan(fast_powf(kNaN, 2.0f)));
}

TEST(ColourMathTables, PqTablesTabulateTheDecoder) {
    const auto& lum = dm_pq_luminance_table();
    const auto& shorter = dm_pq_slope_table_short();
    const auto& longer = dm_pq_slope_table_long();
    EXPECT_FLOAT_EQ(lum[2048], 10000.0f);
    EXPECT_EQ(lum[0], 0.0f);
    for (int i : {1, 300, 1024, 2047, 2048, 2500, 3072}) {
        EXPECT_EQ(lum[i], pq_decode(i / 2048.0f)) << i;
        EXPECT_EQ(longer[i].value, lum[i]) << i;
    }
    EXPECT_EQ(shorter[2048].slope, 0.0f);
    EXPECT_EQ(longer[3072].slope, 0.0f);
    EXPECT_EQ(shorter[1000].slope, lum[1001] - lum[1000]);
    EXPECT_GT(longer[2048].slope, 0.0f); // the long table continues past code 1
    for (const auto& entry : longer) EXPECT_TRUE(std::isfinite(entry.value) && std::isfinite(entry.slope));
}

TEST(ColourMathTables, SlopeLookupInterpolatesAndClamps) {
    // Between entries the lookup is the chord; on an entry it is the tabulated decode.
    const float code = 700.25f / 2048.0f;
    const float chord = pq_decode(700.0f / 2048.0f) * 0.75f + pq_decode(701.0f / 2048.0f) * 0.25f;
    EXPECT_NEAR(pq_slope_lookup_short(code), chord, chord * 1e-6f);
    EXPECT_NEAR(pq_slope_lookup_long(code), chord, chord * 1e-6f);
    EXPECT_NEAR(pq_slope_lookup_short(0.5f), pq_decode(0.5f), 1e-3f);

    struct Row {
        float code;
        float short_expected;
        float long_expected;
    };
    const float peak = dm_pq_luminance_table()[2048];
    const float top = dm_pq_luminance_table()[3072];
    const Row rows[] = {
        {-1.0f, 0.0f, 0.0f}, {kNaN, 0.0f, 0.0f}, {1.0f, peak, peak}, {1.2f, peak, pq_slope_lookup_long(1.2f)},
        {1.5f, peak, top},   {7.0f, peak, top},  {kInf, peak, top},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(pq_slope_lookup_short(r.code), r.short_expected) << r.code;
        EXPECT_EQ(pq_slope_lookup_long(r.code), r.long_expected) << r.code;
    }
    EXPECT_GT(pq_slope_lookup_long(1.2f), peak);
}

TEST(ColourMathTables, PowerTablesHoldTheirPowers) {
    const auto& p15 = dm_power_table_1_5();
    const auto& p35 = dm_power_table_3_5();
    const auto& p05 = dm_power_table_0_5();
    EXPECT_EQ(p15[0], 0.0f);
    EXPECT_EQ(p15[512], 1.0f);
    EXPECT_FLOAT_EQ(p15[256], 0.35355339f); // 0.5^1.5
    EXPECT_FLOAT_EQ(p35[128], 0.0078125f);  // 0.25^3.5
    EXPECT_FLOAT_EQ(p05[128], 0.5f);        // 0.25^0.5
    EXPECT_FLOAT_EQ(p05[2], 0.0625f);       // (1/256)^0.5
}

TEST(ColourMathTables, EotfPowerTableSpansOneAndAHalf) {
    float table[kEotfPowerTableSize];
    dm_build_power_table(table, 2.4f, 100.0f, 0.0f);
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_NEAR(table[512], 100.0f, 1e-3f);
    EXPECT_NEAR(table[256], 100.0f * std::pow(0.5f, 2.4f), 2e-4f);
    EXPECT_NEAR(table[767], 100.0f * std::pow(767.0f / 512.0f, 2.4f), 5e-3f);

    // A bias moves no entry: it is removed and added back, and negative codes read as 0.
    float biased[kEotfPowerTableSize];
    dm_build_power_table(biased, 2.4f, 100.0f, 0.25f);
    EXPECT_NEAR(biased[300], table[300], 1e-4f);
}

TEST(ColourMathInterpolation, TableLerpNeverLeavesItsTable) {
    const std::vector<float> table = {0.0f, 10.0f, 30.0f, 60.0f};
    struct Row {
        float position;
        float expected;
    };
    const Row rows[] = {
        {0.0f, 0.0f},  {0.5f, 5.0f},  {1.25f, 15.0f}, {2.9f, 57.0f}, {3.0f, 60.0f},
        {3.5f, 60.0f}, {1e9f, 60.0f}, {kInf, 60.0f},  {-2.0f, 0.0f}, {kNaN, 0.0f},
    };
    for (const Row& r : rows) EXPECT_FLOAT_EQ(table_lerp(table, r.position), r.expected) << r.position;
    EXPECT_EQ(table_lerp(std::span<const float>(), 1.0f), 0.0f);
    const float single[] = {7.0f};
    EXPECT_EQ(table_lerp(single, 0.5f), 7.0f);
}

TEST(ColourMathInterpolation, LinearTableHoldsEndsAndHitsBreakpoints) {
    const float xs[] = {0.0f, 0.1f, 0.5f, 1.0f};
    const float ys[] = {2.0f, 4.0f, 5.0f, 9.0f};
    struct Row {
        float x;
        float expected;
    };
    const Row rows[] = {
        {-1.0f, 2.0f}, {0.0f, 2.0f},  {0.05f, 3.0f}, {0.1f, 4.0f}, {0.3f, 4.5f},
        {0.5f, 5.0f},  {0.75f, 7.0f}, {1.0f, 9.0f},  {4.0f, 9.0f}, {kNaN, 2.0f},
    };
    for (const Row& r : rows) EXPECT_FLOAT_EQ(interp_linear_table(xs, ys, 4, r.x), r.expected) << r.x;
}

TEST(ColourMathInterpolation, SortAndQuantize) {
    const float in[] = {3.0f, -1.0f, 2.5f, 2.5f, 0.0f, -7.0f};
    float out[6];
    sort_floats_ascending(out, in, 6);
    const float sorted[] = {-7.0f, -1.0f, 0.0f, 2.5f, 2.5f, 3.0f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], sorted[i]) << i;

    float values[] = {0.5f, 0.0f, 1.0f, 0.1f, -0.1f};
    quantize_values(values, 5, 4095.0f);
    EXPECT_FLOAT_EQ(values[0], 2048.0f / 4095.0f);
    EXPECT_EQ(values[1], 0.0f);
    EXPECT_EQ(values[2], 1.0f);
    EXPECT_FLOAT_EQ(values[3], 410.0f / 4095.0f);
    EXPECT_FLOAT_EQ(values[4], -409.0f / 4095.0f); // truncation toward zero after adding one half
}

} // namespace
