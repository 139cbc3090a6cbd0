// The rational path: chosen for older content on a DM3 target, its direction by the target's brightness, its
// level-2 trims and its never-decreasing tables.
#include <gtest/gtest.h>

#include <algorithm>

#include "dmlib/colour/colour_math.h"
#include "tests/dmlib/metadata/image_builder.h"
#include "tests/dmlib/tone/tone_fixture.h"

namespace {

// Older content: level 254 with version index 1, source peak code 3079 (about 1000 cd/m2).
test_image::Builder OlderFrame() {
    test_image::FixedPart fixed;
    fixed.max_pq = 3079;
    test_image::Builder image(fixed);
    image.Words(1, {62, 2900, 1500});
    image.Bytes(254, {0, 1});
    return image;
}

std::unique_ptr<__control_config_t> Dm3Config(float peak) {
    tone_test::Display display;
    display.peak = peak;
    display.minimum = 0.01f;
    auto config = tone_test::MakeConfig(display);
    config->supports_dm3 = 1;
    return config;
}

TEST(RationalPath, DirectionFollowsTheTargetBrightness) {
    struct Row {
        float peak;
        int32_t direction;
    };
    // Within 2 cd/m2 of the source peak the forward curve still applies.
    const float source_peak = pq_decode(3079.0f / 4095.0f);
    const Row rows[] = {{300.0f, 1}, {source_peak + 1.0f, 1}, {source_peak + 3.0f, -1}, {4000.0f, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.peak);
        const auto config = Dm3Config(row.peak);
        tone_test::Generator generator(*config);
        auto image = OlderFrame();
        generator.Frame(image.image());
        ASSERT_EQ(generator.params.path_flag, 0);
        const dm_cvm_rational_params_t& p = generator.params.rational;
        EXPECT_EQ(p.direction, row.direction);
        const float lo = pq_encode(p.target_min);
        const float hi = pq_encode(p.target_peak);
        const __dm_cvm_vectors_t& v = *generator.vectors;
        for (int i = 0; i < kToneTableSize; ++i) {
            EXPECT_GE(v.tmi_lut[i], lo - 1e-6f) << i;
            EXPECT_LE(v.tmi_lut[i], hi + 1e-6f) << i;
            if (i > 0) {
                EXPECT_GE(v.tmi_lut[i], v.tmi_lut[i - 1]) << i;
            }
            EXPECT_GE(v.smi_lut[i], 0.0f);
            EXPECT_LE(v.smi_lut[i], 2.0f);
        }
        // The rational path returns through IPT with 2 % crosstalk.
        mat34 ipt_to_lms;
        dm_colour_matrix(ipt_to_lms, dm_colour_id::kIptToLms);
        for (int k = 0; k < 12; ++k) EXPECT_EQ(v.ipt2lms[k], ipt_to_lms[k]);
    }
}

TEST(RationalPath, TargetPeakIsHeldBetween100And10000) {
    struct Row {
        float peak, target;
    };
    const Row rows[] = {{50.0f, 100.0f}, {600.0f, 600.0f}, {20000.0f, 10000.0f}};
    for (const Row& row : rows) {
        const auto config = Dm3Config(row.peak);
        tone_test::Generator generator(*config);
        auto image = OlderFrame();
        generator.Frame(image.image(), false);
        EXPECT_FLOAT_EQ(generator.params.rational.target_peak, row.target) << row.peak;
        EXPECT_FLOAT_EQ(generator.params.rational.peak_before_gd, row.target);
    }
}

TEST(RationalPath, LevelTwoTrimsInterpolateByPeak) {
    const auto config = Dm3Config(600.0f);
    tone_test::Generator generator(*config);
    auto image = OlderFrame();
    // A trim for a 100 cd/m2 target (code 2081): slope 3048 / 4096 - 0.5.
    image.Words(2, {2081, 3048, 2048, 2048, 2048, 2048, 2048});
    generator.Frame(image.image());
    const dm_cvm_rational_area_t& v = generator.vectors->rational;
    ASSERT_EQ(v.l2.count, 2);
    EXPECT_FLOAT_EQ(v.l2.entries[1].target_max_pq, generator.params.rational.SmaxPQ);
    dm_l2_trim_t out = dm_cvm_interp_l2_trims(*generator.vectors, 2081.0f / 4095.0f);
    EXPECT_NEAR(out.slope, 3048.0f / 4096.0f - 0.5f, 1e-6);
    out = dm_cvm_interp_l2_trims(*generator.vectors, 0.01f); // below the list: its lowest entry
    EXPECT_NEAR(out.slope, 3048.0f / 4096.0f - 0.5f, 1e-6);
    out = dm_cvm_interp_l2_trims(*generator.vectors, 1.0f); // above: the source display, no trim
    EXPECT_EQ(out.slope, 0.0f);
    // At 600 cd/m2 the slope lies between the two.
    EXPECT_GT(v.trim_slope, 0.0f);
    EXPECT_LT(v.trim_slope, 3048.0f / 4096.0f - 0.5f);
}

} // namespace

namespace {

// A target that is the mastering display itself, with neutral picture controls and no trims, must show the
// content unchanged: the three-point curve collapses to y = x and every saturation weight to 1.
TEST(RationalPath, TargetEqualToTheSourceLeavesTheSignalAlone) {
    test_image::FixedPart fixed;
    fixed.min_pq = 0;
    fixed.max_pq = 3079;
    test_image::Builder image(fixed);
    image.Words(1, {0, 1200, 2600});
    image.Bytes(254, {0, 1});
    const float source_peak = pq_decode(3079.0f / 4095.0f);

    auto config = Dm3Config(source_peak);
    config->target.min_linear_luminance = 0.0f;
    tone_test::Generator generator(*config);
    generator.Frame(image.image());
    ASSERT_EQ(generator.params.path_flag, 0);
    ASSERT_EQ(generator.params.rational.direction, 1);

    const __dm_cvm_vectors_t& v = *generator.vectors;
    const float high = pq_encode(source_peak);
    for (int i = 0; i < kToneTableSize; ++i) {
        const float x = static_cast<float>(i) / 512.0f;
        SCOPED_TRACE(i);
        // The fast power is good to about 1e-4 of a code value.
        EXPECT_NEAR(v.tmi_lut[i], std::min(x, high), 1e-3f);
        EXPECT_NEAR(v.smi_lut[i], 1.0f + (x > high ? high - x : 0.0f), 1e-3f);
        EXPECT_NEAR(v.tms_lut[i], 1.0f, 1e-3f);
        EXPECT_NEAR(v.sms_lut[i], 1.0f, 1e-3f);
    }
}

} // namespace
