// Whatever the configuration or the metadata holds, the finished vectors hold finite numbers only.
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "tests/dmlib/metadata/image_builder.h"
#include "tests/dmlib/tone/tone_fixture.h"

namespace {

// ASSERT in a void helper returns from the helper only, so a bad vector set reports its first
// non-finite value and the calling loop still goes on to its next row. The caller's SCOPED_TRACE
// names the row that failed.
void ExpectFinite(const __dm_cvm_vectors_t& v) {
    for (int i = 0; i < kToneTableSize; ++i) {
        ASSERT_TRUE(std::isfinite(v.tmi_lut[i])) << "tmi " << i;
        ASSERT_TRUE(std::isfinite(v.tms_lut[i])) << "tms " << i;
        ASSERT_TRUE(std::isfinite(v.smi_lut[i])) << "smi " << i;
        ASSERT_TRUE(std::isfinite(v.sms_lut[i])) << "sms " << i;
    }
    // Both matrices are checked over 12 floats, three groups of four, so the fourth float of each
    // group must be finite too.
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(std::isfinite(v.lms2rgb[i])) << "lms2rgb " << i;
        ASSERT_TRUE(std::isfinite(v.ipt2lms[i])) << "ipt2lms " << i;
    }
}

TEST(FiniteTables, DegenerateConfigurations) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* name;
        std::function<void(__control_config_t&)> change;
    };
    // Each change runs on a fresh default configuration, so no row inherits the values of the one
    // before.
    const Row rows[] = {
        {"peak NaN", [=](__control_config_t& c) { c.target.max_linear_luminance = nan; }},
        {"peak infinite", [=](__control_config_t& c) { c.target.max_linear_luminance = inf; }},
        {"peak zero", [](__control_config_t& c) { c.target.max_linear_luminance = 0.0f; }},
        {"minimum above peak", [](__control_config_t& c) { c.target.min_linear_luminance = 1e6f; }},
        {"primaries zero", [](__control_config_t& c) { std::memset(c.target.TPrimaries, 0, 32); }},
        {"primaries on a line",
         [](__control_config_t& c) {
             // The loop sets all eight values to 0.3, so the four coordinate pairs fall on one
             // point and the primaries enclose no area.
             for (int i = 0; i < 8; i += 2) c.target.TPrimaries[i] = c.target.TPrimaries[i + 1] = 0.3f;
         }},
        {"controls NaN",
         [=](__control_config_t& c) {
             c.brightness = c.brightnessBias = c.contrast = c.sat_gain = c.backlight_trim = c.color_shift = nan;
         }},
        {"mid bias", [](__control_config_t& c) { c.mid_bias = 2.0f; }},
        {"low-power trims NaN",
         [=](__control_config_t& c) {
             // The mode is switched on together with the trims; the first trim value stays at 1
             // and the other seven are NaN.
             c.low_power_mode = 1;
             c.low_power_trims = {1.0f, nan, nan, nan, nan, nan, nan, nan};
         }},
        {"global dimming", [](__control_config_t& c) { c.gd_config.gd_enable = c.gd_config.orig_gd_enable = 1; }},
        {"equalisation NaN",
         [=](__control_config_t& c) {
             c.rgb_eq_on = 1;
             c.target.RgbEqmat[4] = nan;
         }},
    };
    // With dm3 set, DM3 support meets version index 1, which selects the rational path; otherwise
    // version index 2 takes the anchor path.
    for (bool dm3 : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (dm3 ? " rational" : " anchor"));
            auto config = tone_test::MakeConfig();
            config->supports_dm3 = dm3 ? 1 : 0;
            // The change must come before the generator is built, so that construction sees the
            // degenerate values as well as the frames.
            row.change(*config);
            tone_test::Generator generator(*config);
            test_image::Builder image;
            image.Words(1, {62, 3500, 1500});
            image.Words(4, {4095, 4095});
            image.Bytes(254, {0, static_cast<uint8_t>(dm3 ? 1 : 2)});
            // One generator takes all three frames, so a NaN kept in its state by an early frame
            // can still surface in the vectors checked after the last.
            for (int frame = 0; frame < 3; ++frame) generator.Frame(image.image());
            ExpectFinite(*generator.vectors);
        }
    }
}

TEST(FiniteTables, DegenerateMetadata) {
    struct Row {
        const char* name;
        test_image::FixedPart fixed;
        std::vector<std::pair<uint8_t, std::vector<uint16_t>>> blocks;
    };
    test_image::FixedPart flat;
    flat.min_pq = 3000;
    flat.max_pq = 3000;
    test_image::FixedPart inverted;
    inverted.min_pq = 4095;
    inverted.max_pq = 0;
    // Words of 0xFFFF lie far above the 12-bit top code of 4095. The level-254 word 0x8002 holds
    // two byte fields: dm_mode 0x80 and version index 2.
    const Row rows[] = {
        {"flat source range", flat, {{1, {3000, 3000, 3000}}, {254, {0x8002}}}},
        {"inverted source range", inverted, {{1, {4095, 0, 4095}}, {254, {0x8102}}}},
        {"all zero", {}, {{1, {0, 0, 0}}, {3, {0, 0, 0}}}},
        {"all ones", {}, {{1, {0xFFFF, 0xFFFF, 0xFFFF}}, {3, {0xFFFF, 0xFFFF, 0xFFFF}}, {4, {0xFFFF, 0xFFFF}}}},
        {"extreme trims", {}, {{2, {0, 0xFFFF, 0xFFFF, 0, 0xFFFF, 0xFFFF, 0xFFFF}}, {2, {0, 0, 0, 0xFFFF, 0, 0, 0}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto config = tone_test::MakeConfig();
        tone_test::Generator generator(*config);
        test_image::Builder image(row.fixed);
        for (const auto& [level, words] : row.blocks) {
            std::vector<uint8_t> payload;
            // Words are split high byte first, so 0x8002 goes out as 0x80, 0x02.
            for (uint16_t w : words) {
                payload.push_back(static_cast<uint8_t>(w >> 8));
                payload.push_back(static_cast<uint8_t>(w));
            }
            image.Bytes(level, payload);
        }
        generator.Frame(image.image());
        ExpectFinite(*generator.vectors);
    }
}

} // namespace
