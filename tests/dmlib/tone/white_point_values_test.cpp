// The white-point adaptation with the ambient white on: the temperature estimated from the white, the colour
// shift and the 2500 K floor, the 12-bit gains and the luminance of the adapted white, against values worked
// out apart from the library.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/dmlib/tone/tone_fixture.h"

namespace {

struct Row {
    const char* what;
    float x, y, shift;
    float source; // the source white's temperature (K)
    int gains[3]; // times 4095: the gains lie on the 12-bit grid
    float factor; // percChangeTmax
};

// Expected values from a double-precision model of the formulas (estimate, shift, clamps, the LMS-plane
// chromaticity, gains through the 4 % crosstalk LMS, the panel's white scaled by its diagonal), not from this
// library. The panel has P3 primaries with a D65 white.
TEST(WhitePointValues, AmbientWhiteAndColourShiftGiveQuantisedGains) {
    const Row rows[] = {
        // Illuminant A is estimated at 2849.5 K.
        {"illuminant A", 0.44757f, 0.40745f, 0.0f, 6504.0f, {4395, 3762, 1526}, 0.70191585f},
        // 2849.5 - 1000 K lands on the 2500 K floor.
        {"illuminant A, warmer", 0.44757f, 0.40745f, -0.25f, 6504.0f, {4468, 3697, 1143}, 0.68218557f},
        // An estimate below 2500 K is raised to 2500 before the shift: 2500 + 1500 = 4000 K.
        {"candle light, colder", 0.5268f, 0.4133f, 0.25f, 6504.0f, {4237, 3916, 2559}, 0.79263940f},
        // D50 is estimated at 4916.5 K; colder by 6000 K per unit, warmer by 4000 K per unit.
        {"D50", 0.34567f, 0.3585f, 0.0f, 6504.0f, {4165, 3998, 3208}, 0.87259450f},
        {"D50, colder", 0.34567f, 0.3585f, 0.5f, 6504.0f, {4063, 4153, 4712}, 0.85738337f},
        {"D50, warmer", 0.34567f, 0.3585f, -0.5f, 6504.0f, {4383, 3774, 1595}, 0.70634279f},
        {"D65", 0.3127f, 0.329f, 0.0f, 6504.0f, {4095, 4095, 4095}, 1.0f},
        // The shifted ambient estimate (2500 K, on its floor) moves the source white by -4004 K: from 8000 K to
        // 3996 K, from 5000 K to 996 K, which the floor raises to 2500 K.
        {"illuminant A, warmer, cold source", 0.44757f, 0.40745f, -0.25f, 8000.0f, {4238, 3916, 2556}, 0.79227876f},
        {"illuminant A, warmer, warm source", 0.44757f, 0.40745f, -0.25f, 5000.0f, {4468, 3697, 1143}, 0.68218557f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto config = tone_test::MakeConfig();
        config->color_shift = row.shift;
        dm_cvm_ambient_t ambient{};
        ambient.ambient_on = 1.0f;
        ambient.white_x = row.x;
        ambient.white_y = row.y;
        dm_white_point_adapt(ambient, *config, row.source);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(ambient.tWhitePoint[i] * 4095.0f, row.gains[i], 2e-3) << i;
        EXPECT_NEAR(ambient.percChangeTmax, row.factor, 3e-6);
    }
}

} // namespace
