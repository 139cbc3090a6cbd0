// The anchor path: anchors and their limits, the target range, the trims and the picture controls, the toe,
// and the tables with the curve off.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "dmlib/colour/colour_math.h"
#include "tests/dmlib/metadata/image_builder.h"
#include "tests/dmlib/tone/tone_fixture.h"

namespace {

constexpr float kStep = 1.0f / 4095.0f;

// A source image with level 1 (min, max, avg as 12-bit codes) and level 254 (dm_mode 0, version index 2).
test_image::Builder Frame(uint16_t min, uint16_t max, uint16_t avg, uint8_t version = 2) {
    test_image::Builder image;
    image.Words(1, {min, max, avg});
    image.Bytes(254, {0, version});
    return image;
}

TEST(AnchorPrepare, SourceAnchorsKeepOneCodeStepApart) {
    struct Row {
        uint16_t min, max, avg;
        float smin, smid, smax;
    };
    const Row rows[] = {
        {62, 2850, 1500, 62 / 4095.0f, 1500 / 4095.0f, 2850 / 4095.0f},    // as given
        {62, 4095, 4095, 62 / 4095.0f, 1 - kStep, 1.0f},                   // mid held below the top
        {62, 0, 1000, 62 / 4095.0f, 1000 / 4095.0f, 1001 / 4095.0f},       // max raised above the mid
        {2000, 3000, 1000, 999 / 4095.0f, 1000 / 4095.0f, 3000 / 4095.0f}, // min lowered below the mid
        {0, 3000, 0, 0.0f, kStep, 3000 / 4095.0f},                         // mid raised off black
    };
    const auto config = tone_test::MakeConfig();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.avg);
        tone_test::Generator generator(*config);
        auto image = Frame(row.min, row.max, row.avg);
        generator.Frame(image.image(), false);
        EXPECT_NEAR(generator.params.anchor.smin, row.smin, 1e-6);
        EXPECT_NEAR(generator.params.anchor.smid, row.smid, 1e-6);
        EXPECT_NEAR(generator.params.anchor.smax, row.smax, 1e-6);
    }
}

TEST(AnchorPrepare, TargetMinimumStaysBelowAHundredthOfThePeak) {
    tone_test::Display display;
    display.peak = 100.0f;
    display.minimum = 5.0f;
    const auto config = tone_test::MakeConfig(display);
    tone_test::Generator generator(*config);
    auto image = Frame(62, 2850, 1500);
    generator.Frame(image.image());
    EXPECT_FLOAT_EQ(generator.params.anchor.target_min, 1.0f);
    EXPECT_FLOAT_EQ(generator.vectors->min_luminance, 1.0f);
}

TEST(AnchorPrepare, BrightnessScalesThePanelPeak) {
    struct Row {
        float brightness, factor;
    };
    const Row rows[] = {
        {0.0f, 1.0f}, {0.3f, 0.5f}, {-0.3f, 2.0f}, {1.0f, 1.0f / 4.3333333f}, {5.0f, 1.0f / 4.3333333f}};
    for (const Row& row : rows) EXPECT_NEAR(dm_brightness_factor(row.brightness), row.factor, 1e-5) << row.brightness;

    auto config = tone_test::MakeConfig();
    config->brightness = 0.3f;
    tone_test::Generator generator(*config);
    auto image = Frame(62, 2850, 1500);
    generator.Frame(image.image(), false);
    EXPECT_NEAR(generator.params.anchor.unscaled_peak, 250.0f, 1e-3);
}

TEST(AnchorCurve, CurveOffGivesTheClampedIdentity) {
    auto config = tone_test::MakeConfig();
    config->force_absolute_mode = 1;
    tone_test::Generator generator(*config);
    auto image = Frame(62, 3500, 1500);
    generator.Frame(image.image());
    const __dm_cvm_vectors_t& v = *generator.vectors;
    const float lo = pq_encode(config->target.min_linear_luminance);
    const float hi = pq_encode(config->target.max_linear_luminance);
    for (int i = 0; i < kToneTableSize; i += 32) {
        const float x = static_cast<float>(i) / 512.0f;
        EXPECT_FLOAT_EQ(v.tmi_lut[i], std::fmin(std::fmax(x, lo), hi)) << i;
        EXPECT_EQ(v.tms_lut[i], 1.0f);
        EXPECT_EQ(v.smi_lut[i], 1.0f);
        EXPECT_EQ(v.sms_lut[i], 1.0f);
    }
}

TEST(AnchorCurve, PassesThroughItsAnchorsAndRises) {
    const auto config = tone_test::MakeConfig();
    tone_test::Generator generator(*config);
    auto image = Frame(62, 3500, 1500);
    generator.Frame(image.image());
    const dm_tone_curve_t& c = generator.vectors->curve;
    // The trims are zero here, so the curve meets its anchors exactly.
    EXPECT_NEAR(dm_tone_curve_eval(c, c.SMin), c.TMin, 1e-5);
    EXPECT_NEAR(dm_tone_curve_eval(c, c.SMid), c.TMid, 1e-5);
    EXPECT_NEAR(dm_tone_curve_eval(c, c.SMax), c.TMax, 1e-5);
    for (int i = 1; i < kToneTableSize; ++i)
        EXPECT_GE(generator.vectors->tmi_lut[i], generator.vectors->tmi_lut[i - 1]);
}

TEST(AnchorTrims, PictureControlsMoveTheTrims) {
    struct Row {
        float bias, contrast, saturation;
        float power, mid_contrast, saturation_gain, slope;
    };
    const Row rows[] = {
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {1.0f, 0.0f, 0.0f, -0.25f, 0.0f, 0.0f, 0.0f},  // brighter: a quarter less power
        {-1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -0.25f}, // darker: a quarter less slope
        {0.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f},
        {0.0f, 0.0f, -1.0f, 0.0f, 0.0f, -0.5f, 0.0f},
        {0.0f, 3.0f, 3.0f, 0.0f, 0.5f, 0.5f, 0.0f}, // controls beyond their range are clamped
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bias + 10 * row.contrast + 100 * row.saturation);
        auto config = tone_test::MakeConfig();
        config->brightnessBias = row.bias;
        config->contrast = row.contrast;
        config->sat_gain = row.saturation;
        tone_test::Generator generator(*config);
        auto image = Frame(62, 3500, 1500);
        generator.Frame(image.image());
        const dm_cvm_anchor_area_t& v = generator.vectors->anchor;
        EXPECT_NEAR(v.trim_power, row.power, 1e-6);
        EXPECT_NEAR(v.target_mid_contrast, row.mid_contrast, 1e-6);
        EXPECT_NEAR(v.trim_saturation_gain, row.saturation_gain, 1e-6);
        EXPECT_NEAR(v.trim_slope, row.slope, 1e-6);
    }
}

TEST(AnchorTrims, SourceDisplayClosesTheTrimList) {
    const auto config = tone_test::MakeConfig();
    tone_test::Generator generator(*config);
    // One level-8 trim for target display 1 (100 cd/m2, BT.709): slope code 3000 reads 3000 / 4096 - 0.5.
    auto image = Frame(62, 3500, 1500);
    image.ByteWords(8, 1, {3000, 2048, 2048, 2048, 2048, 2048});
    generator.Frame(image.image());
    const dm_cvm_trim_list_t& list = generator.vectors->anchor.trims;
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.entries[1].target.target_display_index, -1);
    EXPECT_FLOAT_EQ(list.entries[1].target.target_max_pq, generator.source.source_max_pq);
    EXPECT_EQ(list.entries[1].slope, 0.0f);
    // A 500 cd/m2 target lies between the 100 cd/m2 trim and the source display's none.
    const float slope = 3000.0f / 4096.0f - 0.5f;
    const float t = (pq_encode(500.0f) - list.entries[0].target.target_max_pq) /
                    (list.entries[1].target.target_max_pq - list.entries[0].target.target_max_pq);
    EXPECT_NEAR(generator.vectors->anchor.trim_slope, slope * (1.0f - t), 1e-5);
}

TEST(TrimInterpolation, EqualPeaksTakeTheLowerEntry) {
    dm_l8_trim_t entries[3] = {};
    entries[0].target.target_max_pq = 0.5f;
    entries[0].slope = 0.1f;
    entries[1].target.target_max_pq = 0.5f;
    entries[1].slope = 0.3f;
    entries[2].target.target_max_pq = 0.8f;
    entries[2].slope = 0.4f;
    struct Row {
        float peak, slope;
    };
    const Row rows[] = {{0.5f, 0.1f}, {0.2f, 0.1f}, {0.9f, 0.4f}};
    for (const Row& row : rows) {
        EXPECT_NEAR(dm_cvm_interp_trims_by_peak(entries, 3, row.peak).slope, row.slope, 1e-6) << row.peak;
    }
}

TEST(Bracket, NearestEntryOutsideTheList) {
    const float sorted[] = {0.1f, 0.2f, 0.2f, 0.5f};
    struct Row {
        float v;
        int lo, hi;
    };
    const Row rows[] = {{0.0f, 0, 0}, {0.1f, 0, 0}, {0.15f, 0, 1}, {0.2f, 2, 2},
                        {0.3f, 2, 3}, {0.5f, 3, 3}, {0.9f, 3, 3},  {NAN, 0, 0}};
    for (const Row& row : rows) {
        int32_t lo = -1;
        int32_t hi = -1;
        bracket_sorted(sorted, 4, row.v, lo, hi);
        EXPECT_EQ(lo, row.lo) << row.v;
        EXPECT_EQ(hi, row.hi) << row.v;
    }
    const float values[] = {0.3f, 0.1f, 0.3f, 0.2f};
    float out[4];
    int32_t index[4];
    sort_with_index(values, 4, out, index);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.3f}));
    EXPECT_EQ(std::vector<int32_t>(index, index + 4), (std::vector<int32_t>{1, 3, 0, 2}));
}

TEST(Toe, EqualBlacksLeaveValuesAloneAndOthersKeepTheAnchor) {
    const float k5 = pq_encode(5.0f);
    for (float x : {0.0f, 0.05f, 0.3f, 0.9f}) {
        EXPECT_EQ(dm_retoe(x, 0.2f, 0.2f, 0.1f), x);
        EXPECT_EQ(dm_retoe(x, k5, k5, 0.0f), x);
    }
    // Moving the black from 5 to 0.5 cd/m2 leaves values at or below the anchor and keeps the order above it.
    const float removed = k5;
    const float added = pq_encode(0.5f);
    const float anchor = 0.05f;
    EXPECT_EQ(dm_retoe(0.03f, removed, added, anchor), 0.03f);
    float last = dm_retoe(anchor, removed, added, anchor);
    for (float x = anchor + 0.01f; x <= 1.0f; x += 0.01f) {
        const float y = dm_retoe(x, removed, added, anchor);
        EXPECT_GT(y, last) << x;
        last = y;
    }
}

TEST(AnchorCurve, DcvgKeepsTheTablesOfTheEntry) {
    auto config = tone_test::MakeConfig();
    tone_test::Generator generator(*config);
    for (int i = 0; i < kToneTableSize; ++i) generator.vectors->tmi_lut[i] = 0.25f;
    config->dcvg = 1;
    auto image = Frame(62, 3500, 1500);
    generator.Frame(image.image());
    EXPECT_EQ(generator.vectors->tmi_lut[100], 0.25f);
    EXPECT_GT(generator.vectors->anchor.TMax, 0.0f); // everything else is computed
}

} // namespace

namespace {

TEST(AnchorCurve, SurroundWithEqualBlacksChangesNothingAndABrightOneLiftsBlack) {
    const auto config = tone_test::MakeConfig();
    auto image = Frame(62, 3500, 1500);
    tone_test::Generator dark(*config);
    dark.Frame(image.image());

    tone_test::Generator equal(*config);
    equal.ambient = {1.0f, 5.0f, 5.0f, 0.0f, 0.0f, {}, 0.0f, 0.3127f, 0.329f};
    equal.Frame(image.image());

    tone_test::Generator bright(*config);
    bright.ambient = {1.0f, 50.0f, 5.0f, 5.0f, 0.0f, {}, 0.0f, 0.3127f, 0.329f};
    bright.Frame(image.image());

    for (int i = 0; i < kToneTableSize; i += 16)
        EXPECT_NEAR(equal.vectors->tmi_lut[i], dark.vectors->tmi_lut[i], 1e-3) << i;
    EXPECT_GT(bright.vectors->anchor.TMin, dark.vectors->anchor.TMin + 0.01f);
    EXPECT_GT(bright.vectors->tmi_lut[40], dark.vectors->tmi_lut[40]);
}

TEST(CommonFinish, PanelWhiteComesBackAsEqualRgb) {
    for (bool dm3 : {false, true}) {
        auto config = tone_test::MakeConfig();
        config->supports_dm3 = dm3 ? 1 : 0;
        tone_test::Generator generator(*config);
        auto image = Frame(62, 3500, 1500, dm3 ? 1 : 2); // older content on a DM3 target: the rational path
        generator.Frame(image.image());
        ASSERT_EQ(generator.params.path_flag, dm3 ? 0 : 1);
        // The white that the output matrix starts from: the white gains on the anchor path, equal LMS on the
        // rational one.
        const float* gains = generator.params.path_flag != 0 ? generator.params.anchor.ambient.tWhitePoint : nullptr;
        const vec3 white = gains != nullptr ? vec3{gains[0], gains[1], gains[2]} : vec3{1.0f, 1.0f, 1.0f};
        const vec3 rgb = mat3_apply(generator.vectors->lms2rgb, white);
        const float tolerance = gains != nullptr ? 2e-3f : 2e-2f;
        EXPECT_NEAR(rgb[0], rgb[1], tolerance) << dm3;
        EXPECT_NEAR(rgb[2], rgb[1], tolerance) << dm3;
        EXPECT_NEAR(rgb[1], 1.0f, gains != nullptr ? 5e-3f : 5e-2f) << dm3;
    }
}

} // namespace

namespace {

// The saturation fade near black measures from the panel's own black, PQ(target minimum), whatever the
// surround and the metadata's version do to the curve's range. Expected weights from a double-precision model
// of the fade (ST 2084 constants; PQ(1 cd/m2) = 0.1499457): w = fade x A x max(ramp, min(1, B / A)) / B with
// source x, mapped y, SMin 0 and a saturation gain factor of 1.
TEST(AnchorCurve, SaturationFadeStartsAtThePanelBlack) {
    struct Case {
        int32_t version_class;
        float ambient_on, reflection; // cd/m2
        float x, y, weight;
    };
    const Case cases[] = {
        {1, 0.0f, 0.0f, 0.2f, 0.16f, 0.1081749f},    // older metadata: the range is [0, 1]
        {1, 0.0f, 0.0f, 0.05f, 0.152f, 0.02744611f}, // just above black: nearly grey
        {2, 1.0f, 2.0f, 0.2f, 0.16f, 0.1081749f},    // the surround lifts the range, not the fade's black
        {2, 0.0f, 0.0f, 0.1f, 0.2f, 0.6868351f},
    };
    for (const Case& row : cases) {
        dm_cvm_params_t params{};
        params.anchor.target_peak = 500.0f;
        params.anchor.target_min = 1.0f; // a panel with a high black level
        params.anchor.dm_version_class = row.version_class;
        params.anchor.dm_enable_cvm = 1;
        params.anchor.ambient = {row.ambient_on, 5.0f, 5.0f, row.reflection, 0.0f, {}, 1.0f, 0.3127f, 0.329f};
        auto vectors = std::make_unique<__dm_cvm_vectors_t>();
        dm_cvm_anchor_area_t& v = vectors->anchor;
        v.SMin = 0.0f, v.SMid = 0.4f, v.SMax = 0.8f, v.TMin = 0.15f, v.TMid = 0.4f, v.TMax = 0.7f;
        v.slopeMin = v.slopeMid = v.slopeMax = 0.5f;
        dm_cvm_build_curve(*vectors, params);
        dm_tone_curve_t& curve = vectors->curve;
        curve.saturation_gain_factor = 1.0f;
        EXPECT_NEAR(curve.range_min_copy, 0.1499457f, 1e-6f) << row.version_class;
        EXPECT_NEAR(dm_tone_curve_sat_weight(curve, row.x, row.y), row.weight, 1e-4f * row.weight)
            << row.version_class << " " << row.x << " " << row.y;
    }
}

} // namespace
