// The anchors of the expected pictures, computed by a separate model, against the tone curve run on the same
// RPUs for the same displays.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/dmlib/tone/tone_fixture.h"

namespace {

struct Scene {
    std::string name;
    tone_test::Display display;
    std::string rpu;
    float anchors[9] = {};
};

std::vector<Scene> LoadScenes() {
    std::ifstream file(std::string(SPX_TEST_DATA_DIR) + "/pictures.txt");
    std::vector<Scene> scenes;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "scene") {
            scenes.emplace_back();
            in >> scenes.back().name;
        } else if (scenes.empty()) {
            continue;
        } else if (word == "display") {
            tone_test::Display& d = scenes.back().display;
            in >> d.peak >> d.minimum;
            for (float& p : d.primaries) in >> p;
        } else if (word == "rpu") {
            in >> scenes.back().rpu;
        } else if (word == "anchors") {
            for (float& a : scenes.back().anchors) in >> a;
        }
    }
    return scenes;
}

TEST(PictureAnchors, FourScenesMatchTheSeparateModel) {
    const std::vector<Scene> scenes = LoadScenes();
    ASSERT_EQ(scenes.size(), 4u);
    const char* names[9] = {"SMin", "SMid", "SMax", "TMin", "TMid", "TMax", "slopeMin", "slopeMid", "slopeMax"};
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        const auto config = tone_test::MakeConfig(scene.display);
        tone_test::Decoder decoder;
        const auto image = decoder.Decode(tone_test::FromHex(scene.rpu));
        ASSERT_NE(image, nullptr);
        tone_test::Generator generator(*config);
        generator.Frame(*image);
        ASSERT_EQ(generator.params.path_flag, 1);
        const dm_cvm_anchor_area_t& v = generator.vectors->anchor;
        const float got[9] = {v.SMin, v.SMid, v.SMax, v.TMin, v.TMid, v.TMax, v.slopeMin, v.slopeMid, v.slopeMax};
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(got[i], scene.anchors[i], 0.001) << names[i];
    }
}

} // namespace
