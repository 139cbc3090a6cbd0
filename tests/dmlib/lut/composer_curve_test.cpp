#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "dmlib/lut/composer_lut.h"
#include "tests/dmlib/lut/composer_fixture.h"
#include "tests/dmlib/metadata/scene_file.h"

namespace {

using namespace test_composer;

TEST(ComposerCurve, IdentityPolynomialMapsCodesOntoTheOutputDepth) {
    float curve[kComposerCurveSize];
    // 10 bits into 12: r = 64 x before the reduction, so code x becomes 4x / 4095.
    composer_build_poly_curve(*Identity(10, 12), 0, curve);
    for (int x = 0; x < 1024; ++x) ASSERT_FLOAT_EQ(curve[x], 4.0f * x / 4095) << x;
    // An 8-bit base layer is scaled by 4 onto the coefficients' 10-bit scale: x becomes 16x / 4095.
    composer_build_poly_curve(*Identity(8, 12), 0, curve);
    for (int x = 0; x < 256; ++x) ASSERT_FLOAT_EQ(curve[x], 16.0f * x / 4095) << x;
    EXPECT_FLOAT_EQ(curve[1023], curve[255]); // past the base layer's codes nothing is stale
}

// The polynomial of the interval that holds x, in t = x / 1024, quantised to the output depth.
double Expected(const std::vector<double>& pivots, const std::vector<std::vector<double>>& poly, int x, int vdr) {
    const double clamped = std::clamp<double>(x, pivots.front(), pivots.back());
    size_t interval = pivots.size() - 2;
    for (size_t i = 0; i + 1 < pivots.size(); ++i)
        if (clamped < pivots[i + 1]) {
            interval = i;
            break;
        }
    const double t = clamped / 1024;
    double value = 0, power = 1;
    for (double c : poly[interval]) {
        value += c * power;
        power *= t;
    }
    const double code_max = std::exp2(vdr) - 1;
    return std::clamp(std::round(value * code_max), 0.0, code_max) / code_max;
}

TEST(ComposerCurve, ScenePolynomialsAreEvaluatedAtEveryCode) {
    int checked = 0;
    for (const auto& scene : test_scenes::Load()) {
        SCOPED_TRACE(scene.name);
        auto composer = std::make_unique<rpu_ext_config_fixpt_main_s>();
        auto image = std::make_unique<dm_metadata_image_t>();
        ASSERT_TRUE(test_scenes::Decode(scene, *composer, *image));
        const std::string* comments[3] = {&scene.y, &scene.u, &scene.v};
        for (int component = 0; component < 3; ++component) {
            const auto poly = test_scenes::Lists(*comments[component], "poly");
            if (poly.empty()) continue; // an MMR component
            const auto pivots = test_scenes::List(*comments[component], "pivots");
            float curve[kComposerCurveSize];
            composer_build_poly_curve(*composer, component, curve);
            const int vdr = composer->vdr_bit_depth;
            // The fixed-point evaluation truncates where the model rounds: within one output step.
            for (int x = 0; x < 1024; ++x)
                ASSERT_NEAR(curve[x], Expected(pivots, poly, x, vdr), 1.01 / (std::exp2(vdr) - 1))
                    << "component " << component << " code " << x;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 10);
}

TEST(ComposerCurve, RepairBridgesADipWithAStraightLine) {
    struct Case {
        std::vector<float> in, out;
    };
    const Case cases[] = {
        {{0.5f, 0.4f, 0.45f, 0.6f}, {0.5f, 0.5f + 0.1f / 3, 0.5f + 0.2f / 3, 0.6f}},
        {{0.1f, 0.3f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.3f, 0.3f + 0.1f / 3, 0.3f + 0.2f / 3, 0.4f}},
        {{0.5f, 0.4f, 0.45f}, {0.5f, 0.4f, 0.45f}}, // a dip that never closes stays
        // and so does a smaller dip inside it, which would close on its own
        {{0.5f, 0.4f, 0.3f, 0.35f, 0.45f}, {0.5f, 0.4f, 0.3f, 0.35f, 0.45f}},
        // a dip that closes, then one that does not
        {{0.2f, 0.1f, 0.3f, 0.25f, 0.28f}, {0.2f, 0.25f, 0.3f, 0.25f, 0.28f}},
    };
    for (const Case& c : cases) {
        std::vector<float> curve = c.in;
        composer_repair_monotonic(curve.data(), static_cast<int32_t>(curve.size()));
        for (size_t i = 0; i < curve.size(); ++i) EXPECT_FLOAT_EQ(curve[i], c.out[i]) << i;
    }
}

TEST(ComposerCurve, FallingPolynomialIsRepairedWhenBuilt) {
    auto c = Identity();
    // Rises to 0.5 at code 512, drops to 0.4 and climbs back: the drop becomes a line to the first higher value.
    SetPoly(*c, 0, {0, 512, 1023}, {{{0.0, 1.0}}, {{-0.1, 1.0}}});
    float curve[kComposerCurveSize];
    composer_build_poly_curve(*c, 0, curve);
    for (int x = 1; x < 1024; ++x) ASSERT_GE(curve[x], curve[x - 1]) << x;
    EXPECT_NEAR(curve[511], 511.0 / 1024, 1.0 / 4095);
    EXPECT_NEAR(curve[1023], 1023.0 / 1024 - 0.1, 1.0 / 4095);
}

} // namespace
