#include "platform/machine/graphics.h"
#include "tests/engine/render/frame_test_support.h"

namespace spx_test {
namespace {

using platform::machine::GraphicsCall;
using platform::machine::GraphicsCallCount;
using platform::machine::Made;
using platform::machine::MadeSoFar;

struct SteadyCase {
    const char* name;
    DXGI_FORMAT input;
    UINT outputWidth, outputHeight; // the input is 640 x 360
    bool letterbox;
    bool logo;
    int32_t rotation;
};

constexpr SteadyCase kSteadyCases[] = {
    {"p010 frame", DXGI_FORMAT_P010, 640, 360, false, false, 0},
    {"nv12 frame centred in a larger output", DXGI_FORMAT_NV12, 800, 480, false, false, 0},
    {"letterboxed frame with the logo", DXGI_FORMAT_P010, 640, 360, true, true, 0},
    {"turned logo", DXGI_FORMAT_P010, 640, 360, false, true, 180},
};

// Once the first frames have made what the frame processor draws with, each further frame makes only its three
// views: no texture, buffer, shader, state or query through Direct3D, and no buffer, image or pipeline below
// it. The frames are not waited for, as the player does not wait after drawing, so that the constant buffer
// of the next frame is mapped while the GPU may still read the last one.
TEST_F(FrameTest, ASteadyFrameCreatesNoTextureBufferOrPipeline) {
    MakeLut();
    constexpr int kSettling = 4, kSteady = 8;
    for (const SteadyCase& c : kSteadyCases) {
        SCOPED_TRACE(c.name);
        auto processor = MakeProcessor();
        auto request = processor->Request();
        request.logoVisible = c.logo ? 1 : 0;
        request.rotation = c.rotation;
        processor->SetRequest(request);
        auto input = MakeFrame(c.input, 640, 360, {200, 90, 170}, {100, 170, 90}, 320);
        auto output = MakeOutput(DXGI_FORMAT_R10G10B10A2_UNORM, c.outputWidth, c.outputHeight);
        const spx::ActiveAreaOffsets bars{0, 0, 45, 45};
        for (int i = 0; i < kSettling; ++i) RunFrame(*processor, input.Get(), output.Get(), c.letterbox, bars);

        platform::machine::ResetGraphicsCalls();
        uint64_t before[size_t(Made::kCount)];
        for (size_t kind = 0; kind < size_t(Made::kCount); ++kind) before[kind] = MadeSoFar(Made(kind));
        for (int i = 0; i < kSteady; ++i) RunFrame(*processor, input.Get(), output.Get(), c.letterbox, bars);

        for (GraphicsCall call : {GraphicsCall::CreateTexture, GraphicsCall::CreateBuffer, GraphicsCall::CreateShader,
                                  GraphicsCall::CreateState, GraphicsCall::CreateQuery})
            EXPECT_EQ(GraphicsCallCount(call), 0u) << "Direct3D creation call " << int(call);
        EXPECT_EQ(GraphicsCallCount(GraphicsCall::CreateView), 3u * kSteady);
        EXPECT_EQ(MadeSoFar(Made::Buffer), before[size_t(Made::Buffer)]);
        EXPECT_EQ(MadeSoFar(Made::Image), before[size_t(Made::Image)]);
        EXPECT_EQ(MadeSoFar(Made::Pipeline), before[size_t(Made::Pipeline)]);
        context->Flush();
    }
}

} // namespace
} // namespace spx_test
