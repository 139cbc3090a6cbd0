// An engine build that fails part-way, on every road that builds one: the failing call says so, nothing of
// the half-built engine stays, and the next frame after the cause has gone is drawn as if nothing had failed.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "platform/machine/debugger.h"
#include "platform/machine/graphics.h"
#include "tests/sxrenderplugin/device/transform_stream.h"

namespace device_test {
namespace {

using platform::machine::GraphicsCall;

constexpr std::array<std::pair<GraphicsCall, const char*>, 9> kCalls = {{
    {GraphicsCall::CreateDevice, "CreateDevice"},
    {GraphicsCall::CreateBuffer, "CreateBuffer"},
    {GraphicsCall::CreateTexture, "CreateTexture"},
    {GraphicsCall::CreateView, "CreateView"},
    {GraphicsCall::CreateShader, "CreateShader"},
    {GraphicsCall::CreateState, "CreateState"},
    {GraphicsCall::CreateQuery, "CreateQuery"},
    {GraphicsCall::CreateVideo, "CreateVideo"},
    {GraphicsCall::Map, "Map"},
}};

// A stream with the pipeline's device, when its road has one.
struct Road {
    TransformStream stream;
    ComPtr<ID3D11Device> device = MakeDevice();
    UINT token = 0;
    ComPtr<IMFDXGIDeviceManager> manager = MakeManager(device.Get(), &token);
};

struct BuildPath {
    const char* name;
    bool videoProcessor; // the GPU offers the video processor's table path
    // Every call of the build fails in turn; otherwise only the first and the last of each kind, for a road
    // that runs the device build of begin streaming, or its engine part, from another caller.
    bool everyCall;
    void (*prepare)(Road&);
    HRESULT (*build)(Road&);
};
void PrintTo(const BuildPath& path, std::ostream* os) {
    *os << path.name;
}

const BuildPath kPaths[] = {
    {"BeginStreamingOnWarp", false, true, [](Road& r) { ASSERT_EQ(r.stream.SetTypes(kSdr8), S_OK); },
     [](Road& r) { return r.stream.Message(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING); }},
    {"InputCallOnWarp", false, false, [](Road& r) { ASSERT_EQ(r.stream.SetTypes(kSdr8), S_OK); },
     [](Road& r) { return r.stream.Input(); }},
    // The manager goes while a sample is held, so that the output call builds on WARP.
    {"OutputCallOnWarp", false, false,
     [](Road& r) {
         ASSERT_EQ(r.stream.SetTypes(kSdr8), S_OK);
         ASSERT_EQ(r.stream.SetManager(r.manager.Get()), S_OK);
         ASSERT_EQ(r.stream.Input(), S_OK);
         ASSERT_EQ(r.stream.SetManager(nullptr), S_OK);
     },
     [](Road& r) { return r.stream.TakeOutput().status; }},
    {"DeviceTestRebuild", false, false,
     [](Road& r) {
         ASSERT_EQ(r.stream.SetTypes(kSdr8), S_OK);
         ASSERT_EQ(r.stream.SetManager(r.manager.Get()), S_OK);
         ASSERT_EQ(r.stream.Frame().status, S_OK);
         r.device = MakeDevice();
         ASSERT_EQ(r.manager->ResetDevice(r.device.Get(), r.token), S_OK);
         ASSERT_EQ(r.stream.Input(), S_OK);
     },
     [](Road& r) { return r.stream.TakeOutput().status; }},
    // Half-float output of a stream on the shader path: the combined tables' cache is made again.
    {"OutputTypeReconfiguration", false, true,
     [](Road& r) {
         ASSERT_EQ(r.stream.SetTypes(kSdr8), S_OK);
         ASSERT_EQ(r.stream.SetManager(r.manager.Get()), S_OK);
     },
     [](Road& r) { return r.stream.SetOutput(kHalf); }},
    // Half-float output of a stream on the video processor's path: the engine is rebuilt without it.
    {"OutputTypeHalfFloatRebuild", true, false,
     [](Road& r) {
         ASSERT_EQ(r.stream.SetTypes(kPq10), S_OK);
         ASSERT_EQ(r.stream.SetManager(r.manager.Get()), S_OK);
         ASSERT_EQ(Logged("Init controller VEBOX"), 1u);
     },
     [](Road& r) { return r.stream.SetOutput(kHalf); }},
};

class EngineBuildFailureTest : public ::testing::TestWithParam<BuildPath> {
protected:
    void SetUp() override {
        platform::machine::GraphicsMachine() = {platform::machine::Adapter::Gpu, GetParam().videoProcessor, true};
        platform::machine::ResetGraphicsCalls();
        platform::machine::AttachDebugger();
    }
    void TearDown() override {
        platform::machine::ResetGraphicsCalls();
        platform::machine::DetachDebugger();
        EXPECT_EQ(platform::machine::TakeValidationMessages(), std::vector<std::string>{});
    }
};

// Every creation and map that the build makes is failed in turn, each in a stream of its own. A clean run of
// the same road gives the counts of the build and the picture of the frame after it.
TEST_P(EngineBuildFailureTest, EachFailedCallOfTheBuildIsReportedAndTheNextFrameIsDrawnRight) {
    const BuildPath& path = GetParam();
    platform::machine::AttachDebugger();
    std::array<uint32_t, kCalls.size()> counts{};
    std::vector<uint8_t> picture;
    {
        Road clean;
        path.prepare(clean);
        if (HasFatalFailure()) return;
        platform::machine::ResetGraphicsCalls();
        ASSERT_EQ(path.build(clean), S_OK);
        for (size_t k = 0; k < kCalls.size(); ++k) counts[k] = platform::machine::GraphicsCallCount(kCalls[k].first);
        clean.stream.Drain();
        const TransformStream::Output next = clean.stream.Frame();
        ASSERT_EQ(next.status, S_OK);
        ASSERT_FALSE(AllZero(next.bytes));
        picture = next.bytes;
    }

    uint32_t failed = 0;
    for (size_t k = 0; k < kCalls.size(); ++k) {
        for (uint32_t nth = 1; nth <= counts[k]; ++nth) {
            if (!path.everyCall && nth != 1 && nth != counts[k]) continue;
            ++failed;
            SCOPED_TRACE(std::string(kCalls[k].second) + " " + std::to_string(nth) + " of " +
                         std::to_string(counts[k]));
            platform::machine::AttachDebugger();
            Road road;
            path.prepare(road);
            if (HasFatalFailure()) return;
            platform::machine::ResetGraphicsCalls();
            platform::machine::FailGraphicsCall(kCalls[k].first, nth, E_OUTOFMEMORY);
            EXPECT_TRUE(FAILED(path.build(road)));
            platform::machine::ResetGraphicsCalls();

            road.stream.Drain();
            const TransformStream::Output next = road.stream.Frame();
            EXPECT_EQ(next.status, S_OK);
            EXPECT_EQ(next.bytes, picture);
            if (HasFailure()) return; // one broken case tells the story; the rest would repeat it
        }
    }
    EXPECT_GT(failed, 0u);
    RecordProperty("failed_calls", std::to_string(failed));
}

// One stream on the machine as it is described by default, with the debugger taking the transform's lines.
class EngineRebuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::machine::GraphicsMachine() = {};
        platform::machine::ResetGraphicsCalls();
        platform::machine::AttachDebugger();
    }
    void TearDown() override {
        platform::machine::ResetGraphicsCalls();
        platform::machine::DetachDebugger();
    }
};

// A new manager whose build fails: the output samples that the transform allocates afterwards are of the new
// manager's device, whether the engine is built by the next frame or after the pipeline hands the same manager
// over again.
TEST_F(EngineRebuildTest, SamplesAfterAFailedBuildAreOfTheNewManagersDevice) {
    for (const bool handedAgain : {false, true}) {
        SCOPED_TRACE(handedAgain ? "the same manager handed over again" : "built by the next frame");
        TransformStream stream;
        ASSERT_EQ(stream.SetTypes(kSdr8), S_OK);
        const ComPtr<ID3D11Device> first = MakeDevice();
        ASSERT_EQ(stream.SetManager(MakeManager(first.Get()).Get()), S_OK);
        ASSERT_EQ(stream.Input(), S_OK);
        EXPECT_EQ(stream.TakeAllocatedOutput().device, first);

        const ComPtr<ID3D11Device> second = MakeDevice();
        const ComPtr<IMFDXGIDeviceManager> manager = MakeManager(second.Get());
        platform::machine::FailGraphicsCall(GraphicsCall::CreateShader, 1, E_OUTOFMEMORY);
        EXPECT_TRUE(FAILED(stream.SetManager(manager.Get())));
        platform::machine::ResetGraphicsCalls();
        if (handedAgain) {
            EXPECT_EQ(stream.SetManager(manager.Get()), S_OK);
        }
        ASSERT_EQ(stream.Input(), S_OK);
        const TransformStream::AllocatedOutput next = stream.TakeAllocatedOutput();
        EXPECT_EQ(next.status, S_OK);
        EXPECT_EQ(next.device, second);
    }
}

// An engine rebuilt by the output call while a frame is held: the frame is drawn on the new device as a new
// stream draws it, not left without the metadata that its input call gave the old engine.
TEST_F(EngineRebuildTest, TheHeldFrameIsDrawnByTheRebuiltEngine) {
    std::vector<uint8_t> picture;
    {
        TransformStream cold;
        ASSERT_EQ(cold.SetTypes(kSdr8), S_OK);
        picture = cold.Frame().bytes;
        ASSERT_FALSE(AllZero(picture));
    }
    for (const bool newDevice : {true, false}) {
        SCOPED_TRACE(newDevice ? "the manager's device test reports a new device" : "the manager went away");
        Road road;
        ASSERT_EQ(road.stream.SetTypes(kSdr8), S_OK);
        ASSERT_EQ(road.stream.SetManager(road.manager.Get()), S_OK);
        ASSERT_EQ(road.stream.Frame().status, S_OK);
        ASSERT_EQ(road.stream.Input(), S_OK);
        if (newDevice) {
            ASSERT_EQ(road.manager->ResetDevice(MakeDevice().Get(), road.token), S_OK);
        } else {
            ASSERT_EQ(road.stream.SetManager(nullptr), S_OK);
        }
        const TransformStream::Output held = road.stream.TakeOutput();
        EXPECT_EQ(held.status, S_OK);
        EXPECT_EQ(held.bytes, picture);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, EngineBuildFailureTest, ::testing::ValuesIn(kPaths),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace device_test
