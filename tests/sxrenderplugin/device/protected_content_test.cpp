// Protected content: the context's hardware protection is on while the controller of a protected output is
// built and while a frame from or into a protected texture is drawn, and at no other time. The machine's
// record of the switches places them among the transform's log lines and the GPU's work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine/debugger.h"
#include "platform/machine/graphics.h"
#include "tests/sxrenderplugin/device/transform_stream.h"

namespace device_test {
namespace {

using platform::machine::ProtectionSwitch;

// The position of the first debugger text that contains the text, or the count of texts when none does.
size_t FirstLine(const std::string& text) {
    const std::vector<std::string> lines = platform::machine::DebuggerOutput();
    for (size_t at = 0; at < lines.size(); ++at)
        if (lines[at].find(text) != std::string::npos) return at;
    return lines.size();
}

class ProtectedContentTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        platform::machine::GraphicsMachine() = {platform::machine::Adapter::Gpu, GetParam(), true};
        platform::machine::ResetGraphicsCalls();
        platform::machine::AttachDebugger();
        device = MakeDevice();
        manager = MakeManager(device.Get());
    }
    void TearDown() override {
        platform::machine::ResetGraphicsCalls();
        platform::machine::DetachDebugger();
        platform::machine::GraphicsMachine().hardwareProtection = true;
        EXPECT_EQ(platform::machine::TakeValidationMessages(), std::vector<std::string>{});
    }

    // A frame from a texture of the pipeline's device.
    TransformStream::Output TextureFrame(TransformStream& stream, bool hardwareProtected) {
        const HRESULT input = stream.InputTexture(device.Get(), hardwareProtected);
        if (FAILED(input)) return {input, {}};
        return stream.TakeOutput();
    }

    ComPtr<ID3D11Device> device;
    ComPtr<IMFDXGIDeviceManager> manager;
};

// The controller is made while the context is protected; the log line before it comes after the switch on,
// and the one after it after the switch off. Nothing is drawn or dispatched in between, and the tables and
// frames of an output that is not protected never switch protection at all.
TEST_P(ProtectedContentTest, ProtectionIsOnExactlyWhileTheControllerOfAProtectedOutputIsBuilt) {
    for (bool secure : {true, false}) {
        SCOPED_TRACE(secure ? "protected output" : "plain output");
        platform::machine::AttachDebugger();
        platform::machine::ResetGraphicsCalls();
        TransformStream stream;
        ASSERT_EQ(stream.SetTypes(kPq10, secure), S_OK);
        ASSERT_EQ(stream.SetManager(manager.Get()), S_OK);
        const std::vector<ProtectionSwitch> switches = platform::machine::TakeProtectionSwitches();
        if (secure) {
            ASSERT_EQ(switches.size(), 2u);
            EXPECT_TRUE(switches[0].on);
            EXPECT_FALSE(switches[1].on);
            EXPECT_LE(switches[0].debuggerTexts, FirstLine("============================ Init controller"));
            EXPECT_GT(switches[1].debuggerTexts, FirstLine("============================ Init controller"));
            EXPECT_LE(switches[1].debuggerTexts, FirstLine("API Start InitSpxComponents type"));
            EXPECT_EQ(switches[1].protectedWork, 0u);
        } else {
            EXPECT_TRUE(switches.empty());
        }
        const TransformStream::Output frame = TextureFrame(stream, false);
        ASSERT_EQ(frame.status, S_OK);
        EXPECT_FALSE(AllZero(frame.bytes));
        EXPECT_TRUE(platform::machine::TakeProtectionSwitches().empty());
    }
}

// A protected input texture is drawn under protection: switched on after the tables were made and off after
// the draw, with only the frame's own drawing in between. The picture is the one of the same frame unprotected.
TEST_P(ProtectedContentTest, ProtectedInputIsDrawnUnderProtectionAndLooksTheSame) {
    TransformStream plain;
    ASSERT_EQ(plain.SetTypes(kPq10), S_OK);
    ASSERT_EQ(plain.SetManager(manager.Get()), S_OK);
    const TransformStream::Output expected = TextureFrame(plain, false);
    ASSERT_EQ(expected.status, S_OK);

    TransformStream stream;
    ASSERT_EQ(stream.SetTypes(kPq10), S_OK);
    ASSERT_EQ(stream.SetManager(manager.Get()), S_OK);
    platform::machine::ResetGraphicsCalls();
    const TransformStream::Output frame = TextureFrame(stream, true);
    ASSERT_EQ(frame.status, S_OK);
    EXPECT_EQ(frame.bytes, expected.bytes);
    const std::vector<ProtectionSwitch> switches = platform::machine::TakeProtectionSwitches();
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_TRUE(switches[0].on);
    EXPECT_EQ(switches[0].protectedWork, 0u); // the tables' compute work ran before
    EXPECT_FALSE(switches[1].on);
    EXPECT_EQ(switches[1].protectedWork, 1u); // one draw, by the shader or by the video processor
}

// A protected output texture is drawn under protection as well, with a plain input; a plain frame into a plain
// texture after it switches nothing.
TEST_P(ProtectedContentTest, ProtectedOutputTextureIsDrawnUnderProtection) {
    TransformStream stream;
    ASSERT_EQ(stream.SetTypes(kPq10), S_OK);
    ASSERT_EQ(stream.SetManager(manager.Get()), S_OK);
    for (const bool hardwareProtected : {true, false}) {
        SCOPED_TRACE(hardwareProtected ? "protected output" : "plain output");
        platform::machine::ResetGraphicsCalls();
        ASSERT_EQ(stream.InputTexture(device.Get(), false), S_OK);
        ASSERT_EQ(stream.TakeOutputTexture(device.Get(), hardwareProtected), S_OK);
        const std::vector<ProtectionSwitch> switches = platform::machine::TakeProtectionSwitches();
        if (!hardwareProtected) {
            EXPECT_TRUE(switches.empty());
            continue;
        }
        ASSERT_EQ(switches.size(), 2u);
        EXPECT_TRUE(switches[0].on);
        EXPECT_EQ(switches[0].protectedWork, 0u);
        EXPECT_FALSE(switches[1].on);
        EXPECT_EQ(switches[1].protectedWork, 1u);
    }
}

// A context without the protection interface: a protected output builds its engine unprotected, and a
// protected frame is refused with the query's code, undrawn, while the stream goes on after a flush.
TEST_P(ProtectedContentTest, WithoutTheProtectionInterfaceProtectedFramesAreRefused) {
    platform::machine::GraphicsMachine().hardwareProtection = false;
    TransformStream stream;
    ASSERT_EQ(stream.SetTypes(kPq10, true), S_OK);
    ASSERT_EQ(stream.SetManager(manager.Get()), S_OK);
    EXPECT_EQ(Logged("Can not get context3"), 1u);

    EXPECT_EQ(TextureFrame(stream, true).status, E_NOINTERFACE);
    EXPECT_EQ(Logged("Can not get context") - Logged("Can not get context3"), 1u);
    EXPECT_TRUE(platform::machine::TakeProtectionSwitches().empty());

    ASSERT_EQ(stream.Message(MFT_MESSAGE_COMMAND_FLUSH), S_OK);
    const TransformStream::Output next = TextureFrame(stream, false);
    EXPECT_EQ(next.status, S_OK);
    EXPECT_FALSE(AllZero(next.bytes));
}

INSTANTIATE_TEST_SUITE_P(Paths, ProtectedContentTest, ::testing::Bool(),
                         [](const auto& row) { return std::string(row.param ? "VideoProcessor" : "Shader"); });

} // namespace
} // namespace device_test
