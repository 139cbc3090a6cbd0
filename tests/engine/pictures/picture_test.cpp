#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/controller/metadata_processor.h"
#include "engine/controller/spx_controller.h"
#include "engine/controller/spx_controller_1d3d.h"
#include "engine/render/video_lut_probe.h"
#include "tests/engine/controller_gpu/controller_fixture.h"
#include "tests/engine/pictures/host_engine_setup.h"
#include "tests/engine/pictures/picture_frames.h"
#include "tests/engine/render/frame_test_support.h"
#include "tests/support/picture_vectors.h"

namespace pictures_test {
namespace {

using picture_vectors::FindScene;
using picture_vectors::Patch;
using picture_vectors::Scene;
using picture_vectors::Scenes;
using Colour = std::array<float, 3>;
constexpr int64_t kPts = 400'000;

// The shader-path controller, with the tone curve of the frame in flight in view.
class ToneCurveController : public spx::SpxControllerD3D11 {
public:
    using SpxControllerD3D11::SpxControllerD3D11;
    // Null unless the frame's tables are acquired and not yet unlocked.
    const __dm_cvm_vectors_t* ToneCurveOf(int64_t pts) const {
        const spx::DmLutGenD3D11GPU* dm = m_dmCollector.FindInUse(pts);
        return dm && dm->ToneCurve() ? dm->ToneCurve()->GetOutput() : nullptr;
    }
};

// One controller, metadata queue and producer per stream, as the effect builds them for each engine set-up.
struct Engine {
    controller_test::DecodingProducer producer;
    spx::MetadataProcessor metadata{&producer};
    std::unique_ptr<spx::SpxControllerBase> controller;
};

class PictureTest : public spx_test::FrameTest {
protected:
    void TearDown() override {
        engines.clear();
        FrameTest::TearDown();
    }

    Engine& MakeEngine(const Scene& scene, const StreamSetup& setup) {
        auto engine = std::make_unique<Engine>();
        if (setup.videoLuts)
            engine->controller = std::make_unique<spx::SpxControllerD3D11_1D3D>(device.Get(), context.Get(),
                                                                                &engine->metadata, nullptr, 0, 0, true);
        else
            engine->controller = std::make_unique<ToneCurveController>(device.Get(), context.Get(), &engine->metadata,
                                                                       nullptr, 0, 0, true);
        SetUpAsEffect(*engine->controller, setup);
        EXPECT_TRUE(engine->metadata.QueueMetadata(kPts, engine->producer.Decode(scene.rpu)));
        engines.push_back(std::move(engine));
        return *engines.back();
    }

    // The scene's patches drawn through the engine; per patch every pixel of its inner part, which the
    // filtering of chroma at the patch's edges does not reach.
    std::vector<std::vector<Colour>> Draw(Engine& engine, const Scene& scene, DXGI_FORMAT format,
                                          const InFlight& inFlight = {}) {
        const PatchFrame frame = MakePatchFrame(scene.patches);
        const D3D11_SUBRESOURCE_DATA initial{frame.p010.data(), frame.width * 2, 0};
        auto input = MakeTexture(frame.width, frame.height, DXGI_FORMAT_P010, D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_SHADER_RESOURCE, 0, 1, &initial);
        auto output = MakeOutput(format, frame.width, frame.height);
        // The module takes the video processor's path when the committed configuration asks for it.
        float mode[kDmParamMaxFloats] = {};
        engine.controller->GetConfigParam(dm_key::e1d3, mode);
        uint32_t e1d3 = 0;
        std::memcpy(&e1d3, mode, sizeof e1d3);
        spx::FrameProcessorD3D11 processor(device.Get(), context.Get(), e1d3);
        int64_t pts = kPts;
        EXPECT_TRUE(DrawFrame(device.Get(), context.Get(), *engine.controller, processor, pts, input.Get(),
                              output.Get(), inFlight));
        EXPECT_EQ(pts, kPts);
        const spx_test::ReadBack back = Read(output.Get(), frame.height);
        std::vector<std::vector<Colour>> patches(scene.patches.size());
        constexpr UINT kEdge = 4;
        for (size_t i = 0; i < scene.patches.size(); ++i)
            for (UINT y = frame.Row(i) + kEdge; y < frame.Row(i) + kPatchSide - kEdge; ++y)
                for (UINT x = frame.Column(i) + kEdge; x < frame.Column(i) + kPatchSide - kEdge; ++x) {
                    const spx_test::Rgba got = Pixel(back, format, x, y);
                    patches[i].push_back({got.r, got.g, got.b});
                }
        return patches;
    }

    std::vector<std::unique_ptr<Engine>> engines;
};

float Distance(const Colour& a, const Colour& b) {
    return std::max({std::fabs(a[0] - b[0]), std::fabs(a[1] - b[1]), std::fabs(a[2] - b[2])});
}

TEST(PictureVectors, EverySceneHasAnRpuAnOutputKindAndPatches) {
    ASSERT_FALSE(Scenes().empty());
    for (const Scene& scene : Scenes()) {
        SCOPED_TRACE(scene.name);
        EXPECT_FALSE(scene.rpu.empty());
        EXPECT_NE(FindOutputKind(scene.output), nullptr) << scene.output;
        EXPECT_FALSE(scene.patches.empty());
    }
}

class ScenePictures : public PictureTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ScenePictures, EveryPatchAndTheToneCurvesAnchorsAreAsTheModelOfTheShaderPathHasThem) {
    const Scene* scene = FindScene(GetParam());
    ASSERT_NE(scene, nullptr);
    const OutputKind* kind = FindOutputKind(scene->output);
    ASSERT_NE(kind, nullptr) << scene->output;
    ASSERT_FALSE(scene->patches.empty());
    StreamSetup setup;
    setup.output = *kind;
    setup.display = {scene->peak, scene->minimum, scene->primaries};
    Engine& engine = MakeEngine(*scene, setup);
    // The tone curve's anchors in PQ and its slopes there, as the model has them.
    const auto anchorsOf = [&](int64_t pts) {
        const auto* controller = static_cast<const ToneCurveController*>(engine.controller.get());
        const __dm_cvm_vectors_t* curve = controller->ToneCurveOf(pts);
        ASSERT_NE(curve, nullptr);
        const dm_cvm_anchor_area_t& a = curve->anchor;
        const float got[9] = {a.SMin, a.SMid, a.SMax, a.TMin, a.TMid, a.TMax, a.slopeMin, a.slopeMid, a.slopeMax};
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(got[i], scene->anchors[i], picture_vectors::kAnchorTolerance) << "anchor " << i;
    };
    ASSERT_TRUE(scene->hasAnchors);
    const auto drawn = Draw(engine, *scene, kind->format, anchorsOf);
    const bool halfFloat = kind->format == DXGI_FORMAT_R16G16B16A16_FLOAT;
    for (size_t i = 0; i < scene->patches.size(); ++i) {
        const Patch& patch = scene->patches[i];
        const Colour want = patch.rgb;
        float worst = 0;
        Colour worstColour = {};
        for (const Colour& got : drawn[i])
            if (Distance(got, want) >= worst) worst = Distance(got, want), worstColour = got;
        EXPECT_LE(worst, picture_vectors::Tolerance(patch, halfFloat))
            << "patch " << patch.y << " " << patch.u << " " << patch.v << ": want " << want[0] << " " << want[1] << " "
            << want[2] << ", got " << worstColour[0] << " " << worstColour[1] << " " << worstColour[2];
    }
    engine.controller->Stop();
    EXPECT_EQ(engine.producer.OnLoan(), 0u);
}

std::vector<std::string> SceneNames() {
    std::vector<std::string> names;
    for (const Scene& scene : Scenes()) names.push_back(scene.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Vectors, ScenePictures, ::testing::ValuesIn(SceneNames()),
                         [](const ::testing::TestParamInfo<std::string>& row) {
                             std::string name = row.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A GPU whose video processor offers its table path: the effect then draws through the video processor with
// a 1D composer table and a 3D table after it, where the shader path looks up one combined 3D table.
class VideoProcessorPictures : public PictureTest {
protected:
    void SetUp() override {
        spx_test::DescribeGraphics(platform::machine::Adapter::Gpu);
        platform::machine::GraphicsMachine().videoProcessor = true;
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_VIDEO_SUPPORT,
                                    nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, &context),
                  S_OK);
        spx::InitD3DSharedResources(device.Get());
        UINT size1D = 0, size3D = 0;
        ASSERT_TRUE(spx::QueryIntelLutSupport(device.Get(), context.Get(), &size1D, &size3D));
        luts = {size1D, size3D};
    }

    VideoLutPath luts;
};

// A sweep of the code space, its colours at least one table cell apart: over the sweep a cell of the shaped
// coordinates spans at most 46 luma codes (at the top, where luma^(2/3) is flattest) and 34 chroma codes.
constexpr uint16_t kSweepLumaFirst = 64, kSweepLumaStep = 48, kSweepLumaLast = 928;
constexpr uint16_t kSweepChromaFirst = 320, kSweepChromaStep = 64, kSweepChromaLast = 704;
constexpr int kSweepLuma = (kSweepLumaLast - kSweepLumaFirst) / kSweepLumaStep + 1;
constexpr int kSweepChroma = (kSweepChromaLast - kSweepChromaFirst) / kSweepChromaStep + 1;
constexpr size_t SweepIndex(int y, int u, int v) {
    return (size_t(y) * kSweepChroma + u) * kSweepChroma + v;
}

std::vector<Patch> Sweep() {
    std::vector<Patch> patches;
    for (int y = 0; y < kSweepLuma; ++y)
        for (int u = 0; u < kSweepChroma; ++u)
            for (int v = 0; v < kSweepChroma; ++v)
                patches.push_back({uint16_t(kSweepLumaFirst + y * kSweepLumaStep),
                                   uint16_t(kSweepChromaFirst + u * kSweepChromaStep),
                                   uint16_t(kSweepChromaFirst + v * kSweepChromaStep),
                                   {}});
    return patches;
}

struct PathCase {
    const char* scene;
    const char* mapping;
};
constexpr PathCase kPathCases[] = {{"bright-to-sdr", "polynomial"}, {"mmr-and-trims", "MMR"}};

// Both paths sample the same picture through 33-node tables with linear interpolation, so each gives a
// blend of the picture's values over the table cell that holds the colour; their cells differ (the video
// processor's grid lies over the composer's output or over its own 1D shaping, the shader's over the shaped
// input), so they can differ by as much as the picture changes across a cell, and by the 16-bit tables'
// and the 10-bit output's rounding besides. The neighbours of a sweep colour enclose the cells that hold it
// on either path: a path may stray from the other by the picture's spread over them, and no further.
TEST_F(VideoProcessorPictures, BothPathsDrawEachColourWithinThePicturesChangeOverOneTableCell) {
    constexpr float kRounding = 3.0f / 1023.0f;
    for (const PathCase& c : kPathCases) {
        SCOPED_TRACE(c.mapping);
        const Scene* found = FindScene(c.scene);
        ASSERT_NE(found, nullptr);
        Scene scene = *found;
        scene.patches = Sweep();
        const OutputKind* kind = FindOutputKind(scene.output);
        ASSERT_NE(kind, nullptr);
        StreamSetup setup;
        setup.output = *kind;
        setup.display = {scene.peak, scene.minimum, scene.primaries};
        const auto shader = Draw(MakeEngine(scene, setup), scene, kind->format);
        setup.videoLuts = &luts;
        const auto video = Draw(MakeEngine(scene, setup), scene, kind->format);
        ASSERT_EQ(shader.size(), video.size());

        float worst = 0, sum = 0;
        int beyond = 0;
        for (int y = 1; y + 1 < kSweepLuma; ++y)
            for (int u = 1; u + 1 < kSweepChroma; ++u)
                for (int v = 1; v + 1 < kSweepChroma; ++v) {
                    const size_t at = SweepIndex(y, u, v);
                    for (int k = 0; k < 3; ++k) {
                        float low = shader[at][0][k], high = low;
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int du = -1; du <= 1; ++du)
                                for (int dv = -1; dv <= 1; ++dv) {
                                    const float n = shader[SweepIndex(y + dy, u + du, v + dv)][0][k];
                                    low = std::min(low, n), high = std::max(high, n);
                                }
                        float apart = 0;
                        for (size_t p = 0; p < shader[at].size(); ++p) {
                            const float d = std::fabs(shader[at][p][k] - video[at][p][k]);
                            apart = std::max(apart, d), sum += d;
                        }
                        worst = std::max(worst, apart);
                        if (apart > high - low + kRounding && beyond++ < 5)
                            ADD_FAILURE() << "codes " << scene.patches[at].y << " " << scene.patches[at].u << " "
                                          << scene.patches[at].v << ", channel " << k << ": " << apart * 1023
                                          << " codes apart, the picture's spread " << (high - low) * 1023;
                    }
                }
        EXPECT_EQ(beyond, 0);
        RecordProperty(std::string(c.mapping) + "_worst_codes", std::to_string(worst * 1023));
        RecordProperty(
            std::string(c.mapping) + "_mean_codes",
            std::to_string(sum / ((kSweepLuma - 2) * (kSweepChroma - 2) * (kSweepChroma - 2) * 3 * shader[0].size()) *
                           1023));
    }
}

} // namespace
} // namespace pictures_test
