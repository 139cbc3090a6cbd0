// Global dimming frame by frame on both curve paths, against values worked out apart from the library: it waits
// for an anchor near the panel peak, then follows each frame's level-4 anchor through the rise and fall
// responses, held above the lowest peak.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/dmlib/metadata/image_builder.h"
#include "tests/dmlib/tone/tone_fixture.h"

namespace {

// One frame with level 1 (62, 3500, 1500), level 254 of the given version index and level 4 (code, code).
test_image::Builder DimmingFrame(uint16_t anchor, uint8_t version_index) {
    test_image::Builder image;
    image.Words(1, {62, 3500, 1500});
    image.Bytes(254, {0, version_index});
    image.Words(4, {anchor, anchor});
    return image;
}

// A panel of 600 cd/m2 with global dimming switched on after the generator was built, so that it waits first.
std::unique_ptr<__control_config_t> DimmingConfig(float minimum) {
    tone_test::Display display;
    display.peak = 600.0f;
    display.minimum = minimum;
    auto config = tone_test::MakeConfig(display);
    config->brightness = 0.0f;
    config->backlight_trim = 1.0f;
    config->l1_thresh.enable = 0;
    config->gd_config.gd_enable = 1;
    config->gd_config.orig_gd_enable = 1;
    config->gd_config.dm3_gd_anchor_pq_coeff = 0.5f;
    config->gd_config.dm3_gd_anchor_power_coeff = 0.5f;
    config->gd_config.gd_lowest_tmax = 150.0f;
    config->target.tContrast = 1000.0f;
    // Unequal responses, so that a rise taken for a fall shows.
    config->backlight.response_rise = 0.6f;
    config->backlight.response_fall = 0.25f;
    return config;
}

struct Step {
    uint16_t anchor;
    int32_t waiting;
    float gd_peak, target_peak, target_min;
};

// Expected values from a double-precision model of the formulas (the fast power and the short PQ table
// reproduced as described), not from this library. Frame 1's anchor dims to 567.7 cd/m2 in the waiting test:
// near the panel peak, but not within 2 cd/m2, so it keeps waiting; frame 2's reaches the peak and starts it.
TEST(GlobalDimmingValues, AnchorPathFollowsTheAnchorFrameByFrame) {
    // Contrast 600 / 0.1 = 6000; anchor code 0.061 + 0.371 a + 0.224 p + 0.101 (SMax - a).
    const Step steps[] = {
        {400, 1, 600.0f, 600.0f, 0.1f},                  // dark anchor: waiting, undimmed
        {1424, 1, 600.0f, 600.0f, 0.1f},                 // 567.7 cd/m2 estimate: still waiting
        {4095, 0, 600.0f, 600.0f, 0.1f},                 // starts; the anchor is clipped to the panel peak
        {820, 0, 544.650364f, 544.650364f, 0.0907751f},  // falls towards 378.60 by 0.25
        {205, 0, 445.987773f, 445.987773f, 0.0743313f},  // 115 cd/m2, held at the lowest peak of 150
        {2048, 0, 538.395109f, 538.395109f, 0.0897325f}, // rises towards 600 by 0.6
    };
    const auto config = DimmingConfig(0.1f);
    tone_test::Generator generator(*config);
    generator.state.last_gd_enable = 0;
    int frame = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(frame++);
        auto image = DimmingFrame(step.anchor, 2);
        generator.Frame(image.image(), false);
        ASSERT_EQ(generator.params.path_flag, 1);
        const dm_cvm_anchor_params_t& p = generator.params.anchor;
        EXPECT_EQ(generator.state.gd_waiting, step.waiting);
        EXPECT_NEAR(p.gd_peak, step.gd_peak, 2e-3);
        EXPECT_NEAR(p.scaled_peak, step.gd_peak, 2e-3);
        EXPECT_NEAR(p.scaled_min, step.target_min, 1e-6);
        // The white luminance factor is 1 with ambient off.
        EXPECT_NEAR(p.target_peak, step.target_peak, 2e-3);
        EXPECT_NEAR(p.target_min, step.target_min, 1e-6);
        EXPECT_FLOAT_EQ(p.unscaled_peak, 600.0f);
    }
}

// The rational path dims by the short PQ table at 0.5 a + 0.5 p times 10^(0.5 log10 1000), and its minimum
// follows the panel's contrast 600 / 0.05. Values from the same model.
TEST(GlobalDimmingValues, RationalPathFollowsTheAnchorFrameByFrame) {
    const Step steps[] = {
        {400, 1, 600.0f, 600.0f, 0.05f},
        {1424, 1, 600.0f, 600.0f, 0.05f},
        {4095, 0, 600.0f, 600.0f, 0.05f},
        {1200, 0, 522.616633f, 522.616633f, 0.04355139f}, // falls towards 290.47
        {400, 0, 429.462475f, 429.462475f, 0.03578854f},  // held at the lowest peak of 150
        {1360, 0, 454.761609f, 454.761609f, 0.03789680f}, // rises towards 471.63
    };
    auto config = DimmingConfig(0.05f);
    config->supports_dm3 = 1;
    tone_test::Generator generator(*config);
    generator.state.last_gd_enable = 0;
    int frame = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(frame++);
        auto image = DimmingFrame(step.anchor, 1);
        generator.Frame(image.image(), false);
        ASSERT_EQ(generator.params.path_flag, 0);
        const dm_cvm_rational_params_t& p = generator.params.rational;
        EXPECT_EQ(generator.state.gd_waiting, step.waiting);
        EXPECT_NEAR(p.gd_peak, step.gd_peak, 2e-3);
        EXPECT_NEAR(p.target_peak, step.target_peak, 2e-3);
        EXPECT_NEAR(p.target_min, step.target_min, 1e-7);
        EXPECT_FLOAT_EQ(p.peak_before_gd, 600.0f);
    }
}

} // namespace
