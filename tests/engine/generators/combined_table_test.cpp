// The combined table of each picture scene, looked up at the scene's patches the way the frame's pixel shader
// looks it up, against the expectations of the separate model.
#include <algorithm>
#include <cmath>
#include <string>

#include "dmlib/lut/composer_lut.h"
#include "tests/engine/generators/generator_fixture.h"

namespace generator_test {
namespace {

constexpr int kNodes = 33; // the combined table of the shader path

// The display as the host sets it up for the scene's output kind.
Display ForOutput(Display display, const std::string& output) {
    display.teotf = output == "sdr10" || output == "sdr8" ? POWER : PQ;
    display.dopf = output == "half" || output == "half-relative" ? DM_PIXEL_HALF : DM_PIXEL_USHORT;
    return display;
}

// Trilinear between the nodes of a table of n nodes per axis, at a position in [0, 1] per axis.
Rgba Trilinear(const std::vector<Rgba>& table, int nodes, const float position[3]) {
    int base[3];
    float weight[3];
    for (int a = 0; a < 3; ++a) {
        const float node = std::clamp(position[a], 0.0f, 1.0f) * (nodes - 1);
        base[a] = std::min(static_cast<int>(node), nodes - 2);
        weight[a] = node - base[a];
    }
    Rgba out{};
    for (int corner = 0; corner < 8; ++corner) {
        float w = 1.0f;
        size_t index = 0, stride = 1;
        for (int a = 0; a < 3; ++a) {
            const int step = (corner >> a) & 1;
            w *= step ? weight[a] : 1.0f - weight[a];
            index += (base[a] + step) * stride;
            stride *= nodes;
        }
        for (int c = 0; c < 4; ++c) out[c] += w * table[index][c];
    }
    return out;
}

// The frame's lookup: 10-bit codes as P010 samples, the input luma offset removed, the power-2/3 shaping of
// the composer's node spacing, then trilinear between the 33 nodes.
void Position(const Patch& patch, float lumaOffset, float position[3]) {
    const auto sample = [](float code) { return code * 64.0f / 65535.0f; };
    const auto shape = [](float c) {
        const float s = c < 0 ? -1.0f : (c > 0 ? 1.0f : 0.0f);
        return s * std::pow(std::fabs(c) * 0.70710671f, 2.0f / 3.0f) + 0.5f;
    };
    const float y = std::max(sample(patch.y) - lumaOffset, 0.0f);
    position[0] = std::pow(y, 2.0f / 3.0f);
    position[1] = shape(sample(patch.u) - 0.5f);
    position[2] = shape(sample(patch.v) - 0.5f);
}

Rgba Lookup(const std::vector<Rgba>& table, const Patch& patch, float lumaOffset) {
    float position[3];
    Position(patch, lumaOffset, position);
    return Trilinear(table, kNodes, position);
}

class CombinedTableTest : public GeneratorTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(CombinedTableTest, PatchesMatchTheModel) {
    std::vector<Scene> scenes = LoadScenes();
    auto scene = std::find_if(scenes.begin(), scenes.end(), [&](const Scene& s) { return s.name == GetParam(); });
    ASSERT_NE(scene, scenes.end());
    const Display display = ForOutput(scene->display, scene->output);
    auto config = MakeConfig(display);
    // As the host sets up a PQ output (with an identity RGB equalisation): its signal is expressed in BT.2020.
    if (display.teotf == PQ)
        SetFloats(config.get(), dm_key::pccp, {0.708f, 0.292f, 0.170f, 0.797f, 0.131f, 0.046f, 0.3127f, 0.329f});
    RpuDecoder decoder;
    auto frame = decoder.Decode(scene->rpu);
    ASSERT_TRUE(frame);

    Pipeline pipeline(device.Get(), context.Get(), config.get());
    const std::vector<Rgba> table = ReadTable(device.Get(), context.Get(), pipeline.Run(*frame)->resource.Get());
    ASSERT_EQ(table.size(), size_t(kNodes) * kNodes * kNodes);
    const float lumaOffset = composer_input_luma_offset(frame->composer.get(), *config);
    const bool half = scene->output.rfind("half", 0) == 0;
    for (const Patch& patch : scene->patches) {
        const Rgba got = Lookup(table, patch, lumaOffset);
        const float tolerance = picture_vectors::Tolerance(patch, half);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], patch.rgb[c], tolerance)
                << "patch " << patch.y << " " << patch.u << " " << patch.v << " channel " << c;
    }
    pipeline.Release();
}

INSTANTIATE_TEST_SUITE_P(Scenes, CombinedTableTest,
                         ::testing::Values("within-range", "bright-to-sdr", "mmr-and-trims", "gamma-source"),
                         [](const auto& row) {
                             std::string name = row.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
} // namespace generator_test
