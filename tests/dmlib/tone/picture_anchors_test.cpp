// The anchors of the expected pictures, computed by a separate model, against the tone curve run on the same
// RPUs for the same displays.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "tests/dmlib/tone/tone_fixture.h"
#include "tests/support/picture_vectors.h"

namespace {

TEST(PictureAnchors, FourScenesMatchTheSeparateModel) {
    const std::vector<picture_vectors::Scene>& scenes = picture_vectors::Scenes();
    ASSERT_EQ(scenes.size(), 4u);
    const char* names[9] = {"SMin", "SMid", "SMax", "TMin", "TMid", "TMax", "slopeMin", "slopeMid", "slopeMax"};
    for (const picture_vectors::Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        tone_test::Display display;
        display.peak = scene.peak;
        display.minimum = scene.minimum;
        std::copy(scene.primaries.begin(), scene.primaries.end(), display.primaries);
        const auto config = tone_test::MakeConfig(display);
        tone_test::Decoder decoder;
        const auto image = decoder.Decode(scene.rpu);
        ASSERT_NE(image, nullptr);
        // The generator keeps a reference to the configuration, so config has to outlive it.
        // Building both anew for each scene also stops the filtered peak and minimum of one
        // picture from leaking into the next.
        tone_test::Generator generator(*config);
        generator.Frame(*image);
        // Frames on the rational path carry flag 0. The anchors compared below belong to the other
        // path, so a scene that took the wrong one stops the test here.
        ASSERT_EQ(generator.params.path_flag, 1);
        const dm_cvm_anchor_area_t& v = generator.vectors->anchor;
        // The loop pairs values by index alone, so this order has to match names: index 4 is TMid
        // in both.
        const float got[9] = {v.SMin, v.SMid, v.SMax, v.TMin, v.TMid, v.TMax, v.slopeMin, v.slopeMid, v.slopeMax};
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(got[i], scene.anchors[i], picture_vectors::kAnchorTolerance) << names[i];
    }
}

} // namespace
