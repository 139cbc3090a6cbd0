// The rational curve with every control in play (contrast, the shift and its brightness preservation, the
// level-2 trims with their chroma weight, the saturation control) in both directions, against tables worked out
// apart from the library.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/dmlib/metadata/image_builder.h"
#include "tests/dmlib/tone/tone_fixture.h"

namespace {

struct Case {
    const char* what;
    float peak, minimum;             // the panel
    uint16_t source_max, source_min; // fixed part
    uint16_t l1_min, l1_max, l1_mid; // level 1
    std::vector<uint16_t> l2;        // one level-2 block, or none
    float preservation, contrast, saturation;
    int32_t direction;
    float trims[6]; // slope, offset, power, ms weight, chroma weight, saturation gain
    struct Entry {
        int i;
        float tmi, tms, smi, sms;
    } entries[9];
};

// Expected values from a double-precision model of the formulas (trim interpolation, source points, the shift
// with its 16 u^5 ease, the three-point solve, the tables with the fast power reproduced as described), not from
// this library.
const Case kCases[] = {
    {"forward: a 600 cd/m2 panel under a 4000 cd/m2 source",
     600.0f,
     0.01f,
     3696,
     7,
     20,
     3150,
     1700,
     // A 100 cd/m2 trim: slope +300, offset -200, power +150, chroma weight +400, saturation -100, ms weight +200.
     {2081, 2348, 1848, 2198, 2448, 1948, 2248},
     0.6f,
     0.2f,
     0.1f,
     1,
     // The trims are 0.383 of the 100 cd/m2 entry's (the source display lies above 600 cd/m2); the chroma
     // weight then grows by 10 / 6 and the saturation control adds 0.1.
     {0.0383096062f, -0.0255397375f, 0.0191548031f, 0.0510794749f, 0.0851324582f, 0.0872301313f},
     // Shift 0.03919 (u = 0.2916 on the ease), exponent 3.741; saturation slopes a = b = -6 (shift - chroma).
     {{0, 0.0214862f, 1.0000000f, 1.1105906f, 1.0000000f},
      {64, 0.0669465f, 1.0344600f, 1.0241127f, 1.0344600f},
      {128, 0.1941941f, 1.0689199f, 1.0265563f, 1.0689199f},
      {192, 0.3350629f, 1.1033799f, 1.0438093f, 1.1033799f},
      {256, 0.4726878f, 1.1378398f, 1.0575355f, 1.1378398f},
      {320, 0.5910602f, 1.1722998f, 1.0503298f, 1.1722998f},
      {384, 0.6812980f, 1.2067597f, 1.0125352f, 1.2067597f},
      {448, 0.6962941f, 1.2412197f, 0.8929357f, 1.2412197f},
      {512, 0.6962941f, 1.2756796f, 0.7570319f, 1.2756796f}}},
    {"inverse: a 4000 cd/m2 panel over a 1000 cd/m2 source",
     4000.0f,
     0.005f,
     3079,
     7,
     20,
     3079,
     1400,
     {},
     0.6f,
     -0.3f,
     -0.2f,
     -1,
     {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -0.2f},
     // Shift 0.03281, exponent 2.169; a = 20 shift, b = 6 shift; the weight is (1 + gain) / (x - y + 1).
     {{0, 0.0150764f, 1.0000000f, 0.8122457f, 1.0000000f},
      {64, 0.0930342f, 1.0820234f, 0.7752195f, 1.0246070f},
      {128, 0.2380736f, 1.1640468f, 0.7905713f, 1.0492141f},
      {192, 0.3976751f, 1.2460703f, 0.8185610f, 1.0738211f},
      {256, 0.5460591f, 1.3280937f, 0.8386264f, 1.0984281f},
      {320, 0.6671110f, 1.4101171f, 0.8351699f, 1.1230351f},
      {384, 0.7572746f, 1.4921405f, 0.8058623f, 1.1476422f},
      {448, 0.8210950f, 1.5741639f, 0.7590817f, 1.1722492f},
      {512, 0.8653875f, 1.6561874f, 0.7050865f, 1.1968562f}}},
};

TEST(RationalCurveValues, ControlsAndTrimsShapeBothDirections) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        test_image::FixedPart fixed;
        fixed.max_pq = c.source_max;
        fixed.min_pq = c.source_min;
        test_image::Builder image(fixed);
        image.Words(1, {c.l1_min, c.l1_max, c.l1_mid});
        if (!c.l2.empty()) {
            std::vector<uint8_t> payload;
            for (uint16_t word : c.l2) {
                payload.push_back(static_cast<uint8_t>(word >> 8));
                payload.push_back(static_cast<uint8_t>(word));
            }
            image.Bytes(2, payload);
        }
        image.Bytes(254, {0, 1});

        tone_test::Display display;
        display.peak = c.peak;
        display.minimum = c.minimum;
        auto config = tone_test::MakeConfig(display);
        config->supports_dm3 = 1;
        config->brightness = 0.0f;
        config->gd_config.gd_enable = 0;
        config->l1_thresh.enable = 0;
        config->force_absolute_mode = 0;
        config->brightness_preservation = c.preservation;
        config->contrast = c.contrast;
        config->sat_gain = c.saturation;
        tone_test::Generator generator(*config);
        generator.Frame(image.image());
        ASSERT_EQ(generator.params.path_flag, 0);
        ASSERT_EQ(generator.params.rational.direction, c.direction);

        const __dm_cvm_vectors_t& v = *generator.vectors;
        const float trims[6] = {v.rational.trim_slope, v.rational.trim_offset,        v.rational.trim_power,
                                v.rational.ms_weight,  v.rational.trim_chroma_weight, v.rational.trim_saturation_gain};
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(trims[k], c.trims[k], 1e-5) << "trim " << k;
        for (const Case::Entry& e : c.entries) {
            SCOPED_TRACE(e.i);
            EXPECT_NEAR(v.tmi_lut[e.i], e.tmi, 1e-4);
            EXPECT_NEAR(v.tms_lut[e.i], e.tms, 1e-4);
            EXPECT_NEAR(v.smi_lut[e.i], e.smi, 1e-4);
            EXPECT_NEAR(v.sms_lut[e.i], e.sms, 1e-4);
        }
    }
}

} // namespace
