// What moves the target peak between frames (global dimming and its waiting, the change threshold), the
// backlight level that goes with it, and the white-point adaptation.
#include <cmath>

#include <gtest/gtest.h>

#include "dmlib/colour/colour_math.h"
#include "tests/dmlib/metadata/image_builder.h"
#include "tests/dmlib/tone/tone_fixture.h"

namespace {

test_image::Builder Frame(uint16_t anchor_pq = 0, uint16_t anchor_power = 0, bool level4 = false) {
    test_image::Builder image;
    image.Words(1, {62, 3500, 1500});
    image.Bytes(254, {0, 2});
    if (level4) image.Words(4, {anchor_pq, anchor_power});
    return image;
}

TEST(LuminanceFilter, SmallChangesDoNotReachTheDisplay) {
    struct Row {
        float peak;
        float filtered;
    };
    // The filter starts at 500 cd/m2 with the default threshold of 0.1 cd/m2.
    const Row rows[] = {{500.05f, 500.0f}, {500.2f, 500.2f}, {400.0f, 400.0f}};
    for (const Row& row : rows) {
        tone_test::Display display;
        display.peak = row.peak;
        const auto config = tone_test::MakeConfig(display);
        ASSERT_NEAR(config->gd_config.gd_linear_thresh, 0.1f, 1e-6);
        tone_test::Generator generator(*config);
        generator.state.filtered_peak = 500.0f;
        generator.state.filtered_min = 0.05f;
        auto image = Frame();
        generator.Frame(image.image(), false);
        EXPECT_FLOAT_EQ(generator.state.filtered_peak, row.filtered) << row.peak;
        EXPECT_FLOAT_EQ(generator.state.backlight_ratio, row.filtered / row.peak);
    }
}

TEST(Backlight, FollowsTheCurveUnlessForced) {
    auto config = tone_test::MakeConfig();
    const float scales[5] = {0.1f, 0.2f, 0.4f, 0.7f, 1.0f};
    const float pwm[5] = {10.0f, 40.0f, 100.0f, 180.0f, 255.0f};
    for (int k = 0; k < 5; ++k) {
        config->backlight.blu_max_scale[k] = scales[k];
        config->backlight.blu_pwm[k] = pwm[k];
    }
    struct Row {
        float force, ratio, level;
    };
    const Row rows[] = {
        {-1.0f, 0.3f, 70.0f},  {-1.0f, 1.0f, 255.0f}, {-1.0f, 0.0f, 10.0f},
        {50.0f, 0.3f, 127.5f}, {0.0f, 0.3f, 1.0f}, // a forced level never goes below 1
    };
    for (const Row& row : rows) {
        config->force_backlight = row.force;
        dm_cvm_state_t state{};
        state.backlight_ratio = row.ratio;
        EXPECT_NEAR(dm_compute_backlight(state, *config), row.level, 1e-4) << row.force << " " << row.ratio;
    }
}

TEST(GlobalDimming, WaitsForAnAnchorNearThePanelPeakThenFollowsIt) {
    auto config = tone_test::MakeConfig();
    config->gd_config.gd_enable = 1;
    config->gd_config.orig_gd_enable = 1;
    config->backlight.response_rise = 0.5f;
    config->backlight.response_fall = 0.5f;
    tone_test::Generator generator(*config);
    generator.state.last_gd_enable = 0; // enabled after the generator was built

    // A dark anchor keeps it waiting: the undimmed target.
    auto dark = Frame(100, 100, true);
    generator.Frame(dark.image(), false);
    EXPECT_EQ(generator.state.gd_waiting, 1);
    EXPECT_FLOAT_EQ(generator.params.anchor.scaled_peak, 500.0f);

    // An anchor whose dimmed peak reaches the panel peak starts it.
    auto bright = Frame(4095, 4095, true);
    generator.Frame(bright.image(), false);
    EXPECT_EQ(generator.state.gd_waiting, 0);
    EXPECT_FLOAT_EQ(generator.state.prev_gd_peak, generator.params.anchor.gd_peak);

    // A dark frame now pulls the peak half way towards its own each frame.
    const float before = generator.state.prev_gd_peak;
    generator.Frame(dark.image(), false);
    const float after = generator.params.anchor.gd_peak;
    EXPECT_LT(after, before);
    generator.Frame(dark.image(), false);
    EXPECT_LT(generator.params.anchor.gd_peak, after);
    EXPECT_GT(generator.params.anchor.scaled_min, 0.0f);

    // Switching it off clears the waiting and marks it pending.
    config->gd_config.gd_enable = 0;
    generator.Frame(dark.image(), false);
    EXPECT_EQ(generator.state.gd_waiting, 0);
    EXPECT_EQ(generator.state.gd_pending, 1);
    EXPECT_FLOAT_EQ(generator.params.anchor.scaled_peak, 500.0f);
}

TEST(WhitePoint, AmbientOffKeepsTheSourceWhite) {
    for (float shift : {-1.0f, 0.0f, 1.0f}) {
        auto config = tone_test::MakeConfig();
        config->color_shift = shift;
        dm_cvm_ambient_t ambient{};
        dm_white_point_adapt(ambient, *config, 6504.0f);
        // D65 in the 4 % crosstalk LMS, on the 12-bit grid, and no loss of luminance.
        mat34 to_lms;
        dm_colour_matrix(to_lms, dm_colour_id::kXyzToLmsCrosstalk4);
        const vec3 d65 = mat3_apply(to_lms, xy_to_xyz(0.3127f, 0.329f));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(ambient.tWhitePoint[i], d65[i], 2e-3) << shift;
        EXPECT_NEAR(ambient.percChangeTmax, 1.0f, 2e-3);
    }
}

TEST(WhitePoint, ColourShiftWarmsAndCools) {
    auto config = tone_test::MakeConfig();
    dm_cvm_ambient_t neutral{};
    neutral.ambient_on = 1.0f;
    neutral.white_x = 0.3127f;
    neutral.white_y = 0.329f;
    dm_cvm_ambient_t warm = neutral;
    dm_cvm_ambient_t cold = neutral;
    dm_white_point_adapt(neutral, *config, 6504.0f);
    config->color_shift = -1.0f;
    dm_white_point_adapt(warm, *config, 6504.0f);
    config->color_shift = 1.0f;
    dm_white_point_adapt(cold, *config, 6504.0f);
    // A warmer white has more long-wave and less short-wave light, a colder one the reverse.
    EXPECT_GT(warm.tWhitePoint[0] / warm.tWhitePoint[2], neutral.tWhitePoint[0] / neutral.tWhitePoint[2]);
    EXPECT_LT(cold.tWhitePoint[0] / cold.tWhitePoint[2], neutral.tWhitePoint[0] / neutral.tWhitePoint[2]);
    EXPECT_GT(warm.percChangeTmax, 0.0f);
    EXPECT_LE(warm.percChangeTmax, 1.0f + 1e-3f);
}

} // namespace
