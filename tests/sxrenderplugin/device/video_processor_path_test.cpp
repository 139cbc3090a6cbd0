// The video processor's table path through the transform: a GPU that offers it draws each frame with a 1D
// composer table and a 3D table on its video processor, and the picture is the shader path's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/machine/debugger.h"
#include "platform/machine/graphics.h"
#include "tests/sxrenderplugin/device/transform_stream.h"

namespace device_test {
namespace {

using platform::machine::GraphicsCall;

// The two paths sample the picture through differently placed 33-node grids and round their 16-bit tables
// differently; over these flat colours they stay within this many 10-bit codes of each other (the engine's
// sweep of the code space bounds the paths' distance in general). A path brought up with a wrong table size,
// format or mode draws tens of codes away, or nothing.
constexpr int kPathCodes = 3;

class VideoProcessorPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::machine::GraphicsMachine() = {platform::machine::Adapter::Gpu, true, true};
        platform::machine::ResetGraphicsCalls();
        platform::machine::AttachDebugger();
    }
    void TearDown() override {
        platform::machine::ResetGraphicsCalls();
        platform::machine::DetachDebugger();
        EXPECT_EQ(platform::machine::TakeValidationMessages(), std::vector<std::string>{});
    }

    // A device of the same machine whose GPU has no video processor: the shader path's.
    static ComPtr<ID3D11Device> ShaderPathDevice() {
        platform::machine::GraphicsMachine().videoProcessor = false;
        ComPtr<ID3D11Device> device = MakeDevice();
        platform::machine::GraphicsMachine().videoProcessor = true;
        return device;
    }

    // The first frame of a new stream of the output kind on the device.
    static std::vector<uint8_t> FirstFrame(ID3D11Device* device, OutputKind output) {
        TransformStream stream;
        EXPECT_EQ(stream.SetTypes(output), S_OK);
        EXPECT_EQ(stream.SetManager(MakeManager(device).Get()), S_OK);
        const TransformStream::Output frame = stream.Frame();
        EXPECT_EQ(frame.status, S_OK);
        return frame.bytes;
    }

    static void ExpectNear(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& shader) {
        ASSERT_EQ(picture.size(), shader.size());
        int worst = 0;
        for (size_t pixel = 0; pixel < size_t{kWidth} * kHeight; ++pixel) {
            const Pixel a = Pixel10At(picture, pixel), b = Pixel10At(shader, pixel);
            worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        }
        EXPECT_LE(worst, kPathCodes);
    }
};

// The probe's sizes reach the engine (1D table of 256 entries, 3D tables of 33 nodes, the output format and
// mode of the path), the variant of the controller is the path's, and the frame processor hands the frame to
// the video processor.
TEST_F(VideoProcessorPathTest, FramesAreDrawnByTheVideoProcessorAsTheShaderPathDrawsThem) {
    const std::vector<uint8_t> shader = FirstFrame(ShaderPathDevice().Get(), kPq10);
    platform::machine::AttachDebugger();
    TransformStream stream;
    ASSERT_EQ(stream.SetTypes(kPq10), S_OK);
    ASSERT_EQ(stream.SetManager(MakeManager(MakeDevice().Get()).Get()), S_OK);
    EXPECT_EQ(Logged("Intel VEBOX featured System=1    256   33"), 1u);
    EXPECT_EQ(Logged("============================ Init controller VEBOX"), 1u);
    EXPECT_EQ(Logged("System Initialized for VpBlt Processing"), 1u);

    const TransformStream::Output first = stream.Frame();
    ASSERT_EQ(first.status, S_OK);
    ASSERT_FALSE(AllZero(first.bytes));
    ExpectNear(first.bytes, shader);
    // The next frame finds its tables in the caches and is drawn the same.
    const TransformStream::Output second = stream.Frame();
    ASSERT_EQ(second.status, S_OK);
    EXPECT_EQ(second.bytes, first.bytes);
}

// Without metadata at or before its time a frame gets neither table, and nothing is drawn.
TEST_F(VideoProcessorPathTest, FrameWithoutMetadataIsNotDrawnAndTheNextOneIs) {
    const std::vector<uint8_t> drawn = FirstFrame(MakeDevice().Get(), kPq10);
    TransformStream stream;
    ASSERT_EQ(stream.SetTypes(kPq10), S_OK);
    ASSERT_EQ(stream.SetManager(MakeManager(MakeDevice().Get()).Get()), S_OK);
    ASSERT_EQ(stream.Input(false), S_OK);
    const TransformStream::Output bare = stream.TakeOutput();
    EXPECT_EQ(bare.status, S_OK);
    EXPECT_TRUE(AllZero(bare.bytes));
    const TransformStream::Output next = stream.Frame();
    EXPECT_EQ(next.status, S_OK);
    EXPECT_EQ(next.bytes, drawn);
}

// Both tables or nothing: whichever call of the frame's table work and drawing fails, the frame is refused
// with a code or left undrawn, never drawn from one table, and the next call draws it right.
TEST_F(VideoProcessorPathTest, FailureDuringAFrameLeavesItUndrawnAndTheRetryDrawsIt) {
    constexpr std::array<GraphicsCall, 7> kKinds = {
        GraphicsCall::CreateBuffer, GraphicsCall::CreateTexture, GraphicsCall::CreateView, GraphicsCall::CreateState,
        GraphicsCall::CreateQuery,  GraphicsCall::CreateVideo,   GraphicsCall::Map};
    std::array<uint32_t, kKinds.size()> counts{};
    std::vector<uint8_t> drawn;
    {
        TransformStream clean;
        ASSERT_EQ(clean.SetTypes(kPq10), S_OK);
        ASSERT_EQ(clean.SetManager(MakeManager(MakeDevice().Get()).Get()), S_OK);
        ASSERT_EQ(clean.Input(), S_OK);
        platform::machine::ResetGraphicsCalls();
        const TransformStream::Output frame = clean.TakeOutput();
        ASSERT_EQ(frame.status, S_OK);
        for (size_t k = 0; k < kKinds.size(); ++k) counts[k] = platform::machine::GraphicsCallCount(kKinds[k]);
        drawn = frame.bytes;
    }
    uint32_t failed = 0;
    for (size_t k = 0; k < kKinds.size(); ++k) {
        for (uint32_t nth = 1; nth <= counts[k]; ++nth, ++failed) {
            SCOPED_TRACE(testing::Message() << "kind " << k << ", call " << nth << " of " << counts[k]);
            TransformStream stream;
            ASSERT_EQ(stream.SetTypes(kPq10), S_OK);
            ASSERT_EQ(stream.SetManager(MakeManager(MakeDevice().Get()).Get()), S_OK);
            ASSERT_EQ(stream.Input(), S_OK);
            platform::machine::ResetGraphicsCalls();
            platform::machine::FailGraphicsCall(kKinds[k], nth, E_OUTOFMEMORY);
            const TransformStream::Output frame = stream.TakeOutput();
            platform::machine::ResetGraphicsCalls();
            if (SUCCEEDED(frame.status)) {
                EXPECT_TRUE(AllZero(frame.bytes) || frame.bytes == drawn);
            } else {
                const TransformStream::Output retry = stream.TakeOutput();
                EXPECT_EQ(retry.status, S_OK);
                EXPECT_EQ(retry.bytes, drawn);
            }
            const TransformStream::Output next = stream.Frame();
            EXPECT_EQ(next.status, S_OK);
            EXPECT_EQ(next.bytes, drawn);
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(failed, 0u);
    RecordProperty("failed_calls", std::to_string(failed));
}

struct HalfFloatCase {
    const char* name;
    bool typeFirst; // the half-float type comes before the device
};

// Half-float output never takes the video processor's path: an engine built for it is rebuilt without the
// path, and a device that comes after such a type builds none with it. Either way the frames are the shader
// path's.
TEST_F(VideoProcessorPathTest, HalfFloatOutputDrawsOnTheShaderPath) {
    const std::vector<uint8_t> shader = FirstFrame(ShaderPathDevice().Get(), kHalf);
    for (const HalfFloatCase c :
         {HalfFloatCase{"rebuilt after the device", false}, HalfFloatCase{"type first", true}}) {
        SCOPED_TRACE(c.name);
        platform::machine::AttachDebugger();
        TransformStream stream;
        ASSERT_EQ(stream.SetTypes(c.typeFirst ? kHalf : kPq10), S_OK);
        ASSERT_EQ(stream.SetManager(MakeManager(MakeDevice().Get()).Get()), S_OK);
        if (!c.typeFirst) {
            ASSERT_EQ(stream.Frame().status, S_OK);
            ASSERT_EQ(stream.SetOutput(kHalf), S_OK);
            EXPECT_EQ(Logged("Half float output detected, reintialize pipeline without VEBOX"), 1u);
        }
        EXPECT_EQ(Logged("Init controller VEBOX"), c.typeFirst ? 0u : 1u);
        EXPECT_EQ(Logged("============================ Init controller"), c.typeFirst ? 1u : 2u);
        const TransformStream::Output frame = stream.Frame();
        ASSERT_EQ(frame.status, S_OK);
        EXPECT_EQ(frame.bytes, shader);
    }
}

// The path belongs to the probed device: once the pipeline's manager has gone, the transform's own WARP device
// (which has no vendor extension) draws on the shader path, at 10 bits and at half float alike.
TEST_F(VideoProcessorPathTest, TheTransformsOwnDeviceAfterTheManagerDrawsOnTheShaderPath) {
    for (const OutputKind output : {kPq10, kHalf}) {
        SCOPED_TRACE(output == kHalf ? "half float" : "10-bit PQ");
        const std::vector<uint8_t> shader = FirstFrame(ShaderPathDevice().Get(), output);
        platform::machine::AttachDebugger();
        TransformStream stream;
        ASSERT_EQ(stream.SetTypes(kPq10), S_OK);
        ASSERT_EQ(stream.SetManager(MakeManager(MakeDevice().Get()).Get()), S_OK);
        ASSERT_EQ(stream.Frame().status, S_OK);
        ASSERT_EQ(stream.SetManager(nullptr), S_OK);
        if (output != kPq10) {
            ASSERT_EQ(stream.SetOutput(output), S_OK);
        }
        platform::machine::GraphicsMachine().videoProcessor = false;
        const TransformStream::Output frame = stream.Frame();
        platform::machine::GraphicsMachine().videoProcessor = true;
        ASSERT_EQ(frame.status, S_OK);
        EXPECT_EQ(frame.bytes, shader);
        EXPECT_EQ(Logged("Init controller VEBOX"), 1u);
    }
}

} // namespace
} // namespace device_test
