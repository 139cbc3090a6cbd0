// Messages: the device manager, streaming, flushing, and the engine that the device brings.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/machine.h"
#include "tests/support/plugin_fixture.h"

namespace plugin_test {
namespace {

using platform::machine::GraphicsCall;
using platform::machine::GraphicsCallCount;

// Drives a transform with ProcessMessage calls and judges it by return codes, stream flags,
// counted graphics calls and logged lines. Tests activate a fresh transform, then use SetTypes,
// SetOutput and SetManager in the order under test, because the engine is built when a device
// arrives, by manager or by a streaming start, and not when types are set. Expected line counts
// are exact, so an extra build or report fails a test just as a missing one does.
class MessagesTest : public PluginTest {
protected:
    // The input goes in first because output types are offered over it and must match its size. A
    // failed ASSERT returns from this helper only: the calling test records the failure and
    // carries on.
    void SetTypes(IMFTransform* transform, DWORD outputIndex, UINT32 rateNumerator = 60, UINT32 rateDenominator = 1) {
        ComPtr<IMFMediaType> input = VideoType(MFVideoFormat_P010, 640, 360);
        MFSetAttributeRatio(input.Get(), MF_MT_FRAME_RATE, rateNumerator, rateDenominator);
        ASSERT_EQ(transform->SetInputType(0, input.Get(), 0), S_OK);
        SetOutput(transform, outputIndex);
    }
    // Takes the transform's own offer at this index, so size and attributes agree with the input
    // already set. Indexes 1 and 4 are the half float types, 2 is PQ, 0 and 3 are the 10-bit and
    // 8-bit SDR types.
    void SetOutput(IMFTransform* transform, DWORD index) {
        ComPtr<IMFMediaType> output;
        ASSERT_EQ(transform->GetOutputAvailableType(0, index, &output), S_OK);
        ASSERT_EQ(transform->SetOutputType(0, output.Get(), 0), S_OK);
    }
    // The message carries the manager as a plain integer. Taking IUnknown lets tests pass null or
    // an object that is no device manager.
    static HRESULT SetManager(IMFTransform* transform, IUnknown* manager) {
        return transform->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER, reinterpret_cast<ULONG_PTR>(manager));
    }
    // Uses EXPECT because an ASSERT cannot appear in a function that returns a value.
    static DWORD OutputFlags(IMFTransform* transform) {
        MFT_OUTPUT_STREAM_INFO info{};
        EXPECT_EQ(transform->GetOutputStreamInfo(0, &info), S_OK);
        return info.dwFlags;
    }
};

constexpr DWORD kFlagsOwnSamples = 7;
// 263 is 256 + 7: the same three low bits plus the one saying that the transform supplies its own
// output samples. Tests read this bit to see whether a manager is held.
constexpr DWORD kFlagsProvidesSamples = 263;

// An engine built before the output type is known starts at table format 1. Of the two
// device-first cases, half float therefore needs one change to format 4, while 8-bit already fits
// and needs none.
TEST_F(MessagesTest, EngineTakesTheOutputFormatWhetherTypesOrDeviceComeFirst) {
    struct Case {
        const char* name;
        bool typesFirst;
        DWORD output;
        const char* format; // the engine's table format once the device is there
        size_t reformats;   // an engine built before the output type changes its table format once
    } cases[] = {
        {"types, then device: half float", true, 1, "sx.fmt=4 ", 0},
        {"types, then device: relative half float", true, 4, "sx.fmt=4 ", 0},
        {"types, then device: PQ", true, 2, "sx.fmt=1 ", 0},
        {"device, then types: half float", false, 1, "sx.fmt=4 ", 1},
        {"device, then types: 8-bit", false, 3, "sx.fmt=1 ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The exact counts below belong to one case, so the debugger is attached anew for each.
        platform::machine::AttachDebugger();
        ComPtr<IMFTransform> transform = Activate();
        ComPtr<IMFDXGIDeviceManager> manager = MakeDeviceManager();
        if (c.typesFirst) SetTypes(transform.Get(), c.output);
        ASSERT_EQ(SetManager(transform.Get(), manager.Get()), S_OK);
        // Checked before the types are set in the device-first cases: the flag follows the
        // manager, not the types.
        EXPECT_EQ(OutputFlags(transform.Get()), kFlagsProvidesSamples);
        if (!c.typesFirst) SetTypes(transform.Get(), c.output);
        // Setting the type again with the engine in place reports the engine's format; it needs no change.
        SetOutput(transform.Get(), c.output);
        // A format line comes from setting an output type while an engine exists. With types first
        // only the repeated SetOutput does that, giving 1; with the device first the call inside
        // SetTypes does too, giving 2.
        EXPECT_EQ(Logged(c.format), c.typesFirst ? 1u : 2u);
        EXPECT_EQ(Logged("ReInitSpx"), c.reformats);
        EXPECT_EQ(Logged("InitSpxComponents type"), 2u); // one engine: its start and end lines
    }
}

// A machine of its own, so that the override profile reaches no other test.
class PrivateHome {
public:
    // Saves the current home before changing the variable and nests the new one below it. The
    // object has to exist before a path is translated or a transform activated, or they would use
    // the shared home.
    PrivateHome() : m_previous(platform::machine::HomeDirectory()) {
        m_home = m_previous + "/override-profile";
        setenv("SPECTRANE_HOME", m_home.c_str(), 1);
    }
    // Deletes the private tree, then points the variable back at the saved home for later tests.
    ~PrivateHome() {
        std::filesystem::remove_all(m_home);
        setenv("SPECTRANE_HOME", m_previous.c_str(), 1);
    }

private:
    std::string m_previous;
    std::string m_home;
};

// Puts an unusable override profile in place and follows it through activation, engine build and a
// later type change.
TEST_F(MessagesTest, OverrideProfileIsTriedOnceWhenTheEngineComesAfterTheTypes) {
    PrivateHome home;
    const std::string path =
        platform::machine::LinuxPath("C:\\Windows\\System32\\spool\\drivers\\color\\PQoverride.sx");
    // An output file stream creates no directories, so the folder must exist before the file is
    // written.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // Activate looks for the file.
    std::ofstream(path) << "not a colour profile";
    ComPtr<IMFTransform> transform = Activate();
    // Activation only notes that the file exists; its content is judged when the engine is built.
    EXPECT_EQ(Logged("PQoverride.sx ICC file exists"), 1u);
    SetTypes(transform.Get(), 2);
    // The temporary manager is released when this statement ends, so the transform has to hold its
    // own reference to go on using it.
    ASSERT_EQ(SetManager(transform.Get(), MakeDeviceManager().Get()), S_OK);
    EXPECT_EQ(Logged("override ICC found, but not a valid Norvale ICC type"), 1u);
    // Refused once, the file is not read again.
    SetOutput(transform.Get(), 0);
    EXPECT_EQ(Logged("override ICC found, but not a valid Norvale ICC type"), 1u);
}

// The engine knows two table formats here: 4 for the half float outputs 1 and 4, and 1 for outputs
// 0, 2 and 3. 0 to 1 crosses between them and rebuilds; 0 to 3 stays at 1 and is logged as
// ignored; 1 to 4 stays at 4 and logs neither line.
TEST_F(MessagesTest, OutputFormatChangesReachTheEngineOnlyAcrossHalfFloat) {
    struct Case {
        DWORD from, to;
        const char* line;
        const char* format;
    } cases[] = {
        {0, 1, "ReInitSpx due to change", "sx.fmt=4 "},
        {1, 0, "ReInitSpx due to change", "sx.fmt=1 "},
        {0, 3, "ignore change", "sx.fmt=1 "},
        {2, 3, "ignore change", "sx.fmt=1 "},
        {1, 4, nullptr, "sx.fmt=4 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        ComPtr<IMFTransform> transform = Activate();
        SetTypes(transform.Get(), c.from);
        ASSERT_EQ(SetManager(transform.Get(), MakeDeviceManager().Get()), S_OK);
        // Attached only now, after the engine is built, so that the counts cover the one type
        // change that follows.
        platform::machine::AttachDebugger();
        SetOutput(transform.Get(), c.to);
        if (c.line) {
            EXPECT_EQ(Logged(c.line), 1u);
        }
        // The sum shows that a change takes one path and not both. For 1 to 4, which has no
        // expected line, it must be zero.
        EXPECT_EQ(Logged("ReInitSpx") + Logged("ignore change"), c.line ? 1u : 0u);
        EXPECT_EQ(Logged(c.format), 1u);
    }
}

// The engine gets a whole rate, cut down and not rounded: 30000/1001 is 29.97 and gives 29.
// 24000/1001 would give 23 and is lifted to 24. A zero numerator, a zero denominator or a frame
// shorter than 100 ns falls back to 24 and logs the warning.
TEST_F(MessagesTest, EngineFrameRateComesFromTheInputRate) {
    struct Case {
        UINT32 numerator, denominator;
        const char* rate;
        bool warned; // the rate is missing or unusable
    } cases[] = {
        {60, 1, "fr=60.000000", false},        {30000, 1001, "fr=29.000000", false},
        {24000, 1001, "fr=24.000000", false}, // 23 frames a second by integer quotient, raised to 24
        {0, 1, "fr=24.000000", true},          {1, 0, "fr=24.000000", true},
        {1000000000, 1, "fr=24.000000", true}, // frames shorter than 100 ns
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator);
        platform::machine::AttachDebugger();
        ComPtr<IMFTransform> transform = Activate();
        SetTypes(transform.Get(), 0, c.numerator, c.denominator);
        ASSERT_EQ(SetManager(transform.Get(), MakeDeviceManager().Get()), S_OK);
        // Setting the type again with the engine in place makes it report itself, as in the format
        // test above.
        SetOutput(transform.Get(), 0);
        EXPECT_EQ(Logged(c.rate), 1u);
        EXPECT_EQ(Logged("Debug Check - Why is this happening"), c.warned ? 1u : 0u);
    }
}

// With no manager the transform creates its own device, but not until streaming begins; types
// alone create none.
TEST_F(MessagesTest, WithoutAManagerStreamingBuildsOneWarpDevice) {
    ComPtr<IMFTransform> transform = Activate();
    SetTypes(transform.Get(), 2);
    EXPECT_EQ(GraphicsCallCount(GraphicsCall::CreateDevice), 0u);
    ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), S_OK);
    EXPECT_EQ(GraphicsCallCount(GraphicsCall::CreateDevice), 1u);
    // Neither a second start nor an end followed by a start may build again: both the device count
    // and the engine's pair of lines stay at one build.
    ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), S_OK);
    ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0), S_OK);
    ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), S_OK);
    EXPECT_EQ(GraphicsCallCount(GraphicsCall::CreateDevice), 1u);
    EXPECT_EQ(Logged("InitSpxComponents type"), 2u);
    // A device of the transform's own does not switch on the sample-providing flag; only a manager
    // does.
    EXPECT_EQ(OutputFlags(transform.Get()), kFlagsOwnSamples);
}

TEST_F(MessagesTest, AfterANullManagerTheNextStreamingStartBuildsOnWarp) {
    ComPtr<IMFTransform> transform = Activate();
    ComPtr<IMFDXGIDeviceManager> manager = MakeDeviceManager();
    // Making the manager can itself create a device, so the counts are cleared afterwards and
    // cover the transform's work alone.
    platform::machine::ResetGraphicsCalls();
    SetTypes(transform.Get(), 0);
    ASSERT_EQ(SetManager(transform.Get(), manager.Get()), S_OK);
    ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), S_OK);
    EXPECT_EQ(GraphicsCallCount(GraphicsCall::CreateDevice), 0u);

    // Null drops the manager and its flag at once, but a replacement device waits for the next
    // streaming start.
    ASSERT_EQ(SetManager(transform.Get(), nullptr), S_OK);
    EXPECT_EQ(Logged("DX11Manager = null"), 1u);
    EXPECT_EQ(OutputFlags(transform.Get()), kFlagsOwnSamples);
    ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), S_OK);
    EXPECT_EQ(GraphicsCallCount(GraphicsCall::CreateDevice), 1u);
    EXPECT_EQ(Logged("InitSpxComponents type"), 4u); // on the manager's device, then on WARP
}

// Sends the same manager twice, then a foreign object, then a second manager, and checks which of
// them cause a rebuild.
TEST_F(MessagesTest, ManagerMessageKeepsTheHeldManagerForRepeatsAndStrangers) {
    ComPtr<IMFTransform> transform = Activate();
    ComPtr<IMFDXGIDeviceManager> manager = MakeDeviceManager();
    ASSERT_EQ(SetManager(transform.Get(), manager.Get()), S_OK);
    ASSERT_EQ(SetManager(transform.Get(), manager.Get()), S_OK);
    // The repeat is recognised and skipped, so the engine still has just one pair of build lines.
    EXPECT_EQ(Logged("DX11Manager already up to date, skip"), 1u);
    EXPECT_EQ(Logged("InitSpxComponents type"), 2u);

    // An attribute store is a valid COM object without the manager interface, so the query fails
    // with 0x80004002, which is E_NOINTERFACE.
    ComPtr<IMFAttributes> stranger;
    ASSERT_EQ(MFCreateAttributes(&stranger, 1), S_OK);
    EXPECT_EQ(SetManager(transform.Get(), stranger.Get()), E_NOINTERFACE);
    EXPECT_EQ(Logged("IMFDXGIDeviceManager query failed, hr = 0x80004002"), 1u);
    // The refused object has not displaced the manager already held.
    EXPECT_EQ(OutputFlags(transform.Get()), kFlagsProvidesSamples);

    // A second manager replaces the first, and the engine is built again on its device.
    ASSERT_EQ(SetManager(transform.Get(), MakeDeviceManager().Get()), S_OK);
    // Two updates from four messages: the first manager and its replacement, not the repeat or the
    // stranger.
    EXPECT_EQ(Logged("Update DX11Manager"), 2u);
    EXPECT_EQ(Logged("InitSpxComponents type"), 4u);
}

// A handle left open would go unnoticed by the transform, so the test asks the manager itself
// whether the handle is still valid.
TEST_F(MessagesTest, ManagerThatIsReplacedOrDroppedGetsItsHandleClosed) {
    for (bool replaced : {true, false}) {
        SCOPED_TRACE(replaced ? "another manager" : "no manager");
        ComPtr<IMFTransform> transform = Activate();
        ComPtr<IMFDXGIDeviceManager> first = MakeDeviceManager();
        // The manager numbers its handles in order, so the transform's is the one after ours.
        HANDLE ours = nullptr;
        ASSERT_EQ(first->OpenDeviceHandle(&ours), S_OK);
        ASSERT_EQ(SetManager(transform.Get(), first.Get()), S_OK);
        // If ours is n, the transform's handle should be n + 1. The TestDevice call below confirms
        // this before the test relies on it.
        const HANDLE theirs = reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(ours) + 1);
        ASSERT_EQ(first->TestDevice(theirs), S_OK);

        ASSERT_EQ(SetManager(transform.Get(), replaced ? MakeDeviceManager().Get() : nullptr), S_OK);
        // E_HANDLE shows that the transform closed its handle. Ours must still work, which proves
        // that it closed no other.
        EXPECT_EQ(first->TestDevice(theirs), E_HANDLE);
        EXPECT_EQ(first->TestDevice(ours), S_OK);
        EXPECT_EQ(first->CloseDeviceHandle(ours), S_OK);
    }
}

// Makes the engine build fail while a manager is being taken, then lets a streaming start try
// again.
TEST_F(MessagesTest, FailureWhileTakingAManagerIsReportedAndTheNextStartRebuilds) {
    ComPtr<IMFTransform> transform = Activate();
    SetTypes(transform.Get(), 0);
    ComPtr<IMFDXGIDeviceManager> manager = MakeDeviceManager();
    platform::machine::ResetGraphicsCalls();
    // Only the first CreateBuffer call fails, so the later rebuild can succeed.
    platform::machine::FailGraphicsCall(GraphicsCall::CreateBuffer, 1, E_OUTOFMEMORY);
    EXPECT_EQ(SetManager(transform.Get(), manager.Get()), E_OUTOFMEMORY);
    EXPECT_EQ(Logged("Critical Error in SET D3D Manager"), 1u);
    // The message failed, yet the manager is kept; the rebuild below depends on that.
    EXPECT_EQ(OutputFlags(transform.Get()), kFlagsProvidesSamples);

    ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), S_OK);
    // One end line from two attempts: the failed build never reached its end.
    EXPECT_EQ(Logged("API End InitSpxComponents type"), 1u);
    EXPECT_EQ(GraphicsCallCount(GraphicsCall::CreateDevice), 0u); // the manager's device, not WARP
}

// Sends these messages to a transform with no types and no device. All succeed, input is still
// accepted, no output is ready, and none of them creates a device.
TEST_F(MessagesTest, StreamMessagesAnswerOkAndFlushLeavesTheInputOpen) {
    ComPtr<IMFTransform> transform = Activate();
    const MFT_MESSAGE_TYPE messages[] = {
        MFT_MESSAGE_COMMAND_FLUSH,          MFT_MESSAGE_COMMAND_DRAIN,        MFT_MESSAGE_NOTIFY_END_OF_STREAM,
        MFT_MESSAGE_NOTIFY_START_OF_STREAM, MFT_MESSAGE_NOTIFY_END_STREAMING, MFT_MESSAGE_COMMAND_MARKER,
    };
    for (MFT_MESSAGE_TYPE message : messages) EXPECT_EQ(transform->ProcessMessage(message, 0), S_OK) << message;
    DWORD status = 0;
    ASSERT_EQ(transform->GetInputStatus(0, &status), S_OK);
    EXPECT_EQ(status, DWORD{MFT_INPUT_STATUS_ACCEPT_DATA});
    ASSERT_EQ(transform->GetOutputStatus(&status), S_OK);
    EXPECT_EQ(status, DWORD{0});
    EXPECT_EQ(GraphicsCallCount(GraphicsCall::CreateDevice), 0u);
}

} // namespace
} // namespace plugin_test
