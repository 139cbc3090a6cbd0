// A Direct3D failure that the engine raises keeps its code: the call whose contract lets it fail with the cause
// returns that code, the others return the code they promise, and the log shows code and place either way.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>

#include <dxgi.h>

#include "platform/machine/debugger.h"
#include "platform/machine/graphics.h"
#include "tests/sxrenderplugin/device/transform_stream.h"

namespace device_test {
namespace {

using platform::machine::GraphicsCall;

struct Road {
    TransformStream stream;
    ComPtr<ID3D11Device> device = MakeDevice();
    ComPtr<IMFDXGIDeviceManager> manager = MakeManager(device.Get());
};

struct FailedCall {
    const char* name;
    void (*prepare)(Road&);
    GraphicsCall failing; // its first call after the preparation fails with a removed device
    HRESULT (*call)(Road&);
    HRESULT expected;
    const char* catchLine; // the line of the catch, logged before the code and place
};
void PrintTo(const FailedCall& row, std::ostream* os) {
    *os << row.name;
}

void TypesOnly(Road& r) {
    ASSERT_EQ(r.stream.SetTypes(kSdr8), S_OK);
}
void Streaming(Road& r) {
    TypesOnly(r);
    ASSERT_EQ(r.stream.SetManager(r.manager.Get()), S_OK);
}
void FrameHeld(Road& r) {
    Streaming(r);
    ASSERT_EQ(r.stream.Frame().status, S_OK);
    ASSERT_EQ(r.stream.Input(), S_OK);
}

const FailedCall kRows[] = {
    // The device build behind a new manager, and the reconfiguration of a new output type, may fail with the
    // cause; so may the frame, whose failure the output call hands on.
    {"NewManager", TypesOnly, GraphicsCall::CreateShader, [](Road& r) { return r.stream.SetManager(r.manager.Get()); },
     DXGI_ERROR_DEVICE_REMOVED, "Critical Error in SET D3D Manager"},
    {"OutputTypeReconfiguration", Streaming, GraphicsCall::CreateTexture,
     [](Road& r) { return r.stream.SetOutput(kHalf); }, DXGI_ERROR_DEVICE_REMOVED, "Critical Error in SetOutputType"},
    {"FrameDraw", FrameHeld, GraphicsCall::CreateQuery, [](Road& r) { return r.stream.TakeOutput().status; },
     DXGI_ERROR_DEVICE_REMOVED, "std::exception thrown at ProcessFrame--------=MyD3D11Exception"},
    // Begin streaming and the input call promise E_FAIL after an exception.
    {"BeginStreaming", TypesOnly, GraphicsCall::CreateShader,
     [](Road& r) { return r.stream.Message(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING); }, E_FAIL,
     "Critical Error in MFT_MESSAGE_NOTIFY_BEGIN_STREAMING"},
    {"InputBuild", TypesOnly, GraphicsCall::CreateShader, [](Road& r) { return r.stream.Input(); }, E_FAIL,
     "Critical Error in  ProcessInput  "},
};

class FailureCodeTest : public ::testing::TestWithParam<FailedCall> {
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

TEST_P(FailureCodeTest, TheCallReturnsWhatItMayAndTheLogShowsCodeAndPlace) {
    const FailedCall& row = GetParam();
    Road road;
    row.prepare(road);
    if (HasFatalFailure()) return;
    platform::machine::AttachDebugger();
    platform::machine::FailGraphicsCall(row.failing, 1, DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(static_cast<uint32_t>(row.call(road)), static_cast<uint32_t>(row.expected));
    platform::machine::ResetGraphicsCalls();

    // The code's line follows the catch's own, and names a source file and line of the engine.
    const std::regex place(R"(MyD3D11Exception hr=0x887A0005 at [A-Za-z_0-9]+\.(cpp|h):[1-9][0-9]*)");
    const std::vector<std::string> lines = platform::machine::DebuggerOutput();
    size_t caught = lines.size();
    for (size_t k = 0; k < lines.size(); ++k)
        if (lines[k].find(row.catchLine) != std::string::npos) caught = k;
    ASSERT_LT(caught + 1, lines.size()) << "no line \"" << row.catchLine << "\" with one after it";
    EXPECT_TRUE(std::regex_search(lines[caught + 1], place)) << lines[caught + 1];
}

INSTANTIATE_TEST_SUITE_P(Calls, FailureCodeTest, ::testing::ValuesIn(kRows),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace device_test
