// The display concern through the transform: the output device with the display's colour profile, the
// fallback profile file, and releasing the transform while a completion is on its way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <string>
#include <thread>

#include <d3d11.h>
#include <mfapi.h>
#include <mferror.h>
#include <mftransform.h>
#include <wrl/client.h>
#include <wrl/implements.h>

#include "platform/machine.h"
#include "player/authoring/icc_profile_writer.h"
#include "sxrenderplugin/effect/renderer_effect.h"
#include "tests/support/library_objects.h"
#include "tests/support/wait.h"

namespace {

using Microsoft::WRL::ComPtr;

constexpr UINT32 kWidth = 64, kHeight = 32;
constexpr DWORD kPqOutput = 2;
constexpr DWORD kSdrOutput = 0; // 10-bit, in the display's gamma
constexpr char kColourDirectory[] = "C:\\Windows\\System32\\spool\\drivers\\color\\";

// ctest runs the cases of this program side by side, so each keeps its colour files under a home of its own.
void UseHomeOfThisTest() {
    static const std::string base = [] {
        const char* home = std::getenv("SPECTRANE_HOME");
        return std::string(home && *home ? home : ".");
    }();
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string own = base + "/" + test->test_suite_name() + "." + test->name();
    setenv("SPECTRANE_HOME", own.c_str(), 1);
}

void WriteColourFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path path = platform::machine::LinuxPath(kColourDirectory + name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void RemoveColourFiles() {
    std::filesystem::remove_all(platform::machine::LinuxPath(kColourDirectory));
}

// A panel for the described device (its identity is "Norvale*Spectrane Reference Tablet*SRT-1").
std::vector<uint8_t> MatchingProfile() {
    icc_writer::Blob blob;
    blob.records = {{"Norvale*Spectrane Reference Tablet"}, {"Norvale(PQ)"}};
    return icc_writer::WriteProfileWithBlob(icc_writer::WriteBlob(blob));
}

// The display's profile is then read in full, so that no profile completion waits for the panel identity (ten
// seconds of the running clock, for which the transform would be held past the test's end).
void GiveTheDisplayAMatchingProfile(platform::machine::DisplayColour colour = {}) {
    colour.profileFile = "panel.icm";
    platform::machine::SetInternalDisplayColour(colour);
    WriteColourFile("panel.icm", MatchingProfile());
}

bool LogLine(const std::string& text) {
    const std::vector<std::string> lines = platform::machine::DebuggerOutput();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
}

// A transform with a PQ output on the CPU driver, for tests that prepare the machine before it is made.
struct DisplayTransformHarness {
    DisplayTransformHarness() {
        EXPECT_EQ(Microsoft::WRL::MakeAndInitialize<CRendererEffect>(transform.GetAddressOf()), S_OK);
    }
    void StartPq() {
        ComPtr<IMFMediaType> input, output;
        ASSERT_EQ(MFCreateMediaType(input.GetAddressOf()), S_OK);
        input->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        input->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_P010);
        MFSetAttributeSize(input.Get(), MF_MT_FRAME_SIZE, kWidth, kHeight);
        ASSERT_EQ(transform->SetInputType(0, input.Get(), 0), S_OK);
        ASSERT_EQ(transform->GetOutputAvailableType(0, kPqOutput, output.GetAddressOf()), S_OK);
        MFSetAttributeSize(output.Get(), MF_MT_FRAME_SIZE, kWidth, kHeight);
        ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), S_OK);
        ASSERT_EQ(transform->SetOutputType(0, output.Get(), 0), S_OK);
    }
    HRESULT HandOverDisplay() {
        ComPtr<IUnknown> device;
        device.Attach(platform::machine::NewDisplayInformation());
        ComPtr<IMFVideoProcessorControl3> control;
        EXPECT_EQ(transform.As(&control), S_OK);
        return control->SetOutputDevice(device.Get());
    }
    ComPtr<IMFTransform> transform;
};

class DisplayTransformTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseHomeOfThisTest();
        RemoveColourFiles();
        platform::machine::GraphicsMachine() = {platform::machine::Adapter::CpuDriver, false, true};
        platform::machine::AttachDebugger();
        ASSERT_EQ(Microsoft::WRL::MakeAndInitialize<CRendererEffect>(transform.GetAddressOf()), S_OK);
    }
    void TearDown() override {
        transform.Reset();
        display.Reset();
        EXPECT_TRUE(test_wait::LibraryObjectsGone());
        platform::machine::DetachDebugger();
        platform::machine::SetInternalDisplayColour({});
        RemoveColourFiles();
    }

    // Waits for a line of the host's log that contains text.
    static ::testing::AssertionResult LogShows(const std::string& text) {
        return test_wait::WaitFor("the log shows \"" + text + "\"", [&] { return LogHas(text); });
    }
    static bool LogHas(const std::string& text) {
        const std::vector<std::string> lines = platform::machine::DebuggerOutput();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
    }

    void StartPq() { StartOutput(kPqOutput); }
    void StartOutput(DWORD outputIndex) {
        ComPtr<IMFMediaType> input, output;
        ASSERT_EQ(MFCreateMediaType(input.GetAddressOf()), S_OK);
        input->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        input->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_P010);
        MFSetAttributeSize(input.Get(), MF_MT_FRAME_SIZE, kWidth, kHeight);
        ASSERT_EQ(transform->SetInputType(0, input.Get(), 0), S_OK);
        ASSERT_EQ(transform->GetOutputAvailableType(0, outputIndex, output.GetAddressOf()), S_OK);
        MFSetAttributeSize(output.Get(), MF_MT_FRAME_SIZE, kWidth, kHeight);
        ASSERT_EQ(transform->SetOutputType(0, output.Get(), 0), S_OK);
        ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), S_OK);
    }

    // One frame in and out through memory buffers: a luma ramp with neutral chroma.
    struct Drawn {
        HRESULT input = E_FAIL, output = E_FAIL;
    };
    Drawn DrawFrame(LONGLONG time, DWORD inputBytes = kWidth * kHeight * 3) {
        Drawn drawn;
        ComPtr<IMFMediaBuffer> in;
        EXPECT_EQ(MFCreateMemoryBuffer(inputBytes, in.GetAddressOf()), S_OK);
        BYTE* data = nullptr;
        in->Lock(&data, nullptr, nullptr);
        auto* words = reinterpret_cast<uint16_t*>(data);
        for (DWORD i = 0; i < inputBytes / 2; ++i) {
            const bool luma = i < kWidth * kHeight;
            words[i] = static_cast<uint16_t>((luma ? 64 + (i % kWidth) * 14 : 512) << 6);
        }
        in->Unlock();
        in->SetCurrentLength(inputBytes);
        ComPtr<IMFSample> sample;
        EXPECT_EQ(MFCreateSample(sample.GetAddressOf()), S_OK);
        sample->AddBuffer(in.Get());
        sample->SetSampleTime(time);
        sample->SetSampleDuration(kFrame);
        drawn.input = transform->ProcessInput(0, sample.Get(), 0);

        ComPtr<IMFMediaBuffer> out;
        EXPECT_EQ(MFCreateMemoryBuffer(kWidth * kHeight * 4, out.GetAddressOf()), S_OK);
        ComPtr<IMFSample> outSample;
        EXPECT_EQ(MFCreateSample(outSample.GetAddressOf()), S_OK);
        outSample->AddBuffer(out.Get());
        MFT_OUTPUT_DATA_BUFFER buffer{};
        buffer.pSample = outSample.Get();
        DWORD status = 0;
        drawn.output = transform->ProcessOutput(0, 1, &buffer, &status);
        return drawn;
    }
    static constexpr LONGLONG kFrame = 416'666;

    // Lines of the host's log so far that contain the text.
    static size_t LogCount(const std::string& text) {
        const std::vector<std::string> lines = platform::machine::DebuggerOutput();
        return static_cast<size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; }));
    }

    // The output goes to the described display monitor, as the pipeline reports a new display path.
    void ReportDisplayPath(const std::string& id, bool internal) {
        platform::machine::Monitors() = {{id, platform::machine::MakeEdid("EXT", 1), internal}};
        const size_t reports = LogCount("API End monitor type");
        ComPtr<IMFAttributes> attributes;
        ASSERT_EQ(transform->GetAttributes(attributes.GetAddressOf()), S_OK);
        const std::wstring path(id.begin(), id.end());
        attributes->SetString(CURRENT_DISPLAY_PATH_GUID, path.c_str());
        ASSERT_TRUE(test_wait::WaitFor("the monitor type is reported again",
                                       [&] { return LogCount("API End monitor type") > reports; }));
    }

    // The pipeline keeps the display information for as long as the output goes to that display.
    HRESULT HandOverDisplay() {
        display.Attach(platform::machine::NewDisplayInformation());
        ComPtr<IMFVideoProcessorControl3> control;
        EXPECT_EQ(transform.As(&control), S_OK);
        return control->SetOutputDevice(display.Get());
    }

    ComPtr<IMFTransform> transform;
    ComPtr<IUnknown> display;
};

TEST_F(DisplayTransformTest, TheDisplaysProfileWithAFittingRecordStartsTheLogoOnPqOutput) {
    platform::machine::DisplayColour colour;
    colour.maxLuminance = 600.0f;
    colour.profileFile = "panel.icm";
    platform::machine::SetInternalDisplayColour(colour);
    WriteColourFile("panel.icm", MatchingProfile());
    StartPq();
    ASSERT_EQ(HandOverDisplay(), S_OK);
    ASSERT_TRUE(LogShows("API End ICC Profile Read type"));
    EXPECT_TRUE(LogShows("start logo internal modelMatch type"));
    EXPECT_TRUE(LogHas("ContainerPrimaries type use Rec2020 PQ"));
    EXPECT_TRUE(LogHas("type PQ Brightness maxLum=600"));
    EXPECT_FALSE(LogHas("API Start ICC PQconfig.sx type")); // the display's own profile sufficed
}

TEST_F(DisplayTransformTest, AProfileWithoutTheTagFallsBackToTheDefaultFile) {
    platform::machine::DisplayColour colour;
    colour.profileFile = "plain.icm";
    platform::machine::SetInternalDisplayColour(colour);
    WriteColourFile("plain.icm", icc_writer::WriteProfile({{icc_writer::Signature("desc"), {1, 2, 3, 4}}}));
    WriteColourFile("PQconfig.sx", MatchingProfile());
    StartPq();
    ASSERT_EQ(HandOverDisplay(), S_OK);
    ASSERT_TRUE(LogShows("API End ICC PQconfig.sx type"));
    EXPECT_TRUE(LogHas("Start ProcessBlobData"));
    EXPECT_TRUE(LogHas("start logo internal modelMatch type"));
}

TEST_F(DisplayTransformTest, AnInvalidAdvancedColourReportKeepsTheDefaults) {
    platform::machine::DisplayColour colour;
    colour.maxLuminance = 99.9f;
    GiveTheDisplayAMatchingProfile(colour);
    StartPq();
    HandOverDisplay();
    EXPECT_TRUE(LogHas("Invalid AdvanceColorInfo.maxLum=99.9"));
}

TEST_F(DisplayTransformTest, ReleasingTheTransformWhileItsProfileIsReadIsSafe) {
    platform::machine::DisplayColour colour;
    colour.profileFile = "panel.icm";
    platform::machine::SetInternalDisplayColour(colour);
    WriteColourFile("panel.icm", MatchingProfile());
    StartPq();
    ASSERT_EQ(HandOverDisplay(), S_OK);
    transform.Reset(); // the completion finds the transform gone, or holds it until it is done
}

TEST_F(DisplayTransformTest, ABrightnessChangeReachesTheTarget) {
    platform::machine::DisplayColour colour;
    colour.maxLuminance = 500.0f;
    GiveTheDisplayAMatchingProfile(colour);
    StartPq();
    ASSERT_EQ(HandOverDisplay(), S_OK);
    colour.profileFile = "panel.icm";
    colour.maxLuminance = 420.0f;
    platform::machine::SetInternalDisplayColour(colour);
    platform::machine::RaiseAdvancedColorInfoChanged();
    EXPECT_TRUE(LogHas("Brightness Change Detected old=500"));
    EXPECT_TRUE(LogHas("AdvancedColorInfoChanged type end maxLum=420"));
}

// The displays outlive the transform, as the pipeline's do: a handler left on one would be called for every
// later change of a display that the transform no longer renders for, and after the transform has gone.
TEST_F(DisplayTransformTest, TheBrightnessHandlerLeavesWithItsDisplayAndWithTheTransform) {
    GiveTheDisplayAMatchingProfile();
    ComPtr<IUnknown> first, second;
    first.Attach(platform::machine::NewDisplayInformation());
    second.Attach(platform::machine::NewDisplayInformation());
    ComPtr<IMFVideoProcessorControl3> control;
    ASSERT_EQ(transform.As(&control), S_OK);

    ASSERT_EQ(control->SetOutputDevice(first.Get()), S_OK);
    EXPECT_EQ(platform::machine::RaiseAdvancedColorInfoChanged(), 1u);
    ASSERT_EQ(control->SetOutputDevice(second.Get()), S_OK);
    EXPECT_EQ(platform::machine::RaiseAdvancedColorInfoChanged(), 1u) << "the first display still has a handler";

    control.Reset();
    transform.Reset();
    ASSERT_TRUE(test_wait::LibraryObjectsGone()); // a profile completion may hold the transform a little longer
    EXPECT_EQ(platform::machine::RaiseAdvancedColorInfoChanged(), 0u) << "a handler outlived the transform";
}

// A display of the machine with a hold on registration: its add_ can be held until the test lets it go or
// refuse, and its remove_ tells whether the transform lock was free, by asking another thread to take it. It
// hands out no colour profile, so that no profile completion runs beside the test.
class HeldDisplay final : public Microsoft::WRL::RuntimeClass<ABI::Windows::Graphics::Display::IDisplayInformation5,
                                                              ABI::Windows::Graphics::Display::IDisplayInformation> {
public:
    static constexpr HRESULT kNoProfile = E_NOTIMPL;

    HeldDisplay(IMFTransform* transform, std::shared_future<void> release, HRESULT refusal = S_OK)
        : m_watched(transform), m_refusal(refusal) {
        ComPtr<IUnknown> real;
        real.Attach(platform::machine::NewDisplayInformation());
        EXPECT_EQ(real.As(&m_display5), S_OK);
        m_release = std::move(release);
    }
    HRESULT STDMETHODCALLTYPE
    GetAdvancedColorInfo(ABI::Windows::Graphics::Display::IAdvancedColorInfo** value) override {
        return m_display5->GetAdvancedColorInfo(value);
    }
    HRESULT STDMETHODCALLTYPE add_AdvancedColorInfoChanged(ABI::Windows::Graphics::Display::ColorInfoChangedHandler* h,
                                                           EventRegistrationToken* token) override {
        m_adding.set_value();
        if (m_release.valid()) m_release.wait();
        return FAILED(m_refusal) ? m_refusal : m_display5->add_AdvancedColorInfoChanged(h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_AdvancedColorInfoChanged(EventRegistrationToken token) override {
        if (IMFTransform* transform = m_watched.load()) {
            // Kept past this call: with the lock held here, the other thread takes it only once it is left.
            m_taking = std::async(std::launch::async, [transform] {
                DWORD flags = 0;
                transform->GetInputStatus(0, &flags);
            });
            if (m_taking.wait_for(test_wait::kBound) != std::future_status::ready) m_removedUnderLock = true;
        }
        return m_display5->remove_AdvancedColorInfoChanged(token);
    }
    HRESULT STDMETHODCALLTYPE GetColorProfileAsync(ABI::Windows::Graphics::Display::ColorProfileOperation**) override {
        return kNoProfile;
    }
    // Both interfaces are inspectable: the runtime's own questions are answered once, for both.
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }

    std::future<void> Adding() { return m_adding.get_future(); }
    bool RemovedUnderLock() const { return m_removedUnderLock; }
    // Before the transform goes: its own end removes its handler, and there is no transform to ask then.
    void StopWatching() { m_watched.store(nullptr); }

private:
    std::atomic<IMFTransform*> m_watched;
    const HRESULT m_refusal;
    std::future<void> m_taking;
    ComPtr<ABI::Windows::Graphics::Display::IDisplayInformation5> m_display5;
    std::shared_future<void> m_release;
    std::promise<void> m_adding;
    std::atomic<bool> m_removedUnderLock{false};
};

// Two output devices handed over at once: the transform keeps one handler, and the one it lets go is removed
// without the transform lock, since a brightness change running on another thread takes that lock.
TEST_F(DisplayTransformTest, TwoDevicesHandedOverAtOnceLeaveOneHandlerRemovedOutsideTheLock) {
    std::promise<void> release;
    auto held = Microsoft::WRL::Make<HeldDisplay>(transform.Get(), release.get_future().share());
    auto free = Microsoft::WRL::Make<HeldDisplay>(transform.Get(), std::shared_future<void>());
    ComPtr<IMFVideoProcessorControl3> control;
    ASSERT_EQ(transform.As(&control), S_OK);

    std::future<void> heldAdding = held->Adding();
    using Display5 = ABI::Windows::Graphics::Display::IDisplayInformation5;
    auto first =
        std::async(std::launch::async, [&] { return control->SetOutputDevice(static_cast<Display5*>(held.Get())); });
    heldAdding.wait(); // the first call has let its lock go and now registers
    EXPECT_EQ(control->SetOutputDevice(static_cast<Display5*>(free.Get())), HeldDisplay::kNoProfile);
    release.set_value();
    EXPECT_EQ(first.get(), HeldDisplay::kNoProfile);

    EXPECT_EQ(platform::machine::RaiseAdvancedColorInfoChanged(), 1u);
    EXPECT_FALSE(free->RemovedUnderLock());
    EXPECT_FALSE(held->RemovedUnderLock());
    held->StopWatching();
    free->StopWatching();
    held.Reset();
    free.Reset();
    control.Reset();
    transform.Reset();
    ASSERT_TRUE(test_wait::LibraryObjectsGone());
    EXPECT_EQ(platform::machine::RaiseAdvancedColorInfoChanged(), 0u);
}

// The pipeline has moved on to the new device even when its handler cannot be registered: the old device's
// handler goes all the same, and the call fails.
TEST_F(DisplayTransformTest, ADeviceThatRefusesTheHandlerStillEndsTheOneBefore) {
    GiveTheDisplayAMatchingProfile();
    ComPtr<IUnknown> before;
    before.Attach(platform::machine::NewDisplayInformation());
    auto refusing = Microsoft::WRL::Make<HeldDisplay>(transform.Get(), std::shared_future<void>(), E_OUTOFMEMORY);
    ComPtr<IMFVideoProcessorControl3> control;
    ASSERT_EQ(transform.As(&control), S_OK);

    ASSERT_EQ(control->SetOutputDevice(before.Get()), S_OK);
    EXPECT_EQ(platform::machine::RaiseAdvancedColorInfoChanged(), 1u);
    EXPECT_EQ(
        control->SetOutputDevice(static_cast<ABI::Windows::Graphics::Display::IDisplayInformation5*>(refusing.Get())),
        -1);
    EXPECT_EQ(platform::machine::RaiseAdvancedColorInfoChanged(), 0u);
}

// A brightness change may be on its way while the pipeline lets the transform go: the handler finds the
// transform either alive or gone, and never half-destroyed.
TEST_F(DisplayTransformTest, ABrightnessChangeDuringTheReleaseOfTheTransformIsSafe) {
    GiveTheDisplayAMatchingProfile();
    ComPtr<IUnknown> device;
    device.Attach(platform::machine::NewDisplayInformation());
    ComPtr<IMFVideoProcessorControl3> control;
    ASSERT_EQ(transform.As(&control), S_OK);
    ASSERT_EQ(control->SetOutputDevice(device.Get()), S_OK);
    control.Reset();

    std::atomic<bool> raising{true};
    std::thread changes([&] {
        while (raising.load()) platform::machine::RaiseAdvancedColorInfoChanged();
    });
    const bool reached = LogShows("API End AdvancedColorInfoChanged");
    transform.Reset();
    const bool gone = test_wait::LibraryObjectsGone();
    raising.store(false);
    changes.join();
    EXPECT_TRUE(reached) << "no change reached the transform";
    ASSERT_TRUE(gone);
    EXPECT_EQ(platform::machine::RaiseAdvancedColorInfoChanged(), 0u);
}

TEST_F(DisplayTransformTest, ALightReadingReachesTheAmbientFilterWhileTheModeAsksForIt) {
    constexpr float kRateMs = 100.0f;
    constexpr LONGLONG kDuration = 400'000; // 40 ms
    // Once the reading is in, it is pushed once per push interval of media time: these many intervals' worth
    // of samples push it at least as many times.
    constexpr int kPushes = 5;
    constexpr int kSamples = static_cast<int>((kPushes * kRateMs * 10'000 + kDuration - 1) / kDuration);
    icc_writer::DataSet set;
    set.ambient.AmbientMode = 1.0f;
    set.ambient.ALOperationalRate = kRateMs;
    set.modes = {{"Dark"}, {"Bright", 1.0f, 1.0f, 0.0f, {}, true}};
    icc_writer::Blob blob;
    blob.records = {{"Norvale*Spectrane Reference Tablet", 0, true}, {"Norvale(PQ)", 0, true}};
    blob.dataSets = {set};
    platform::machine::DisplayColour colour;
    colour.profileFile = "panel.icm";
    platform::machine::SetInternalDisplayColour(colour);
    WriteColourFile("panel.icm", icc_writer::WriteProfileWithBlob(icc_writer::WriteBlob(blob)));
    platform::machine::LightSensor sensor;
    sensor.lux = 321.0f;
    platform::machine::SetAmbientLightSensor(sensor);

    StartPq();
    ASSERT_EQ(HandOverDisplay(), S_OK);
    ASSERT_TRUE(LogShows("Light Sensor Sampling Rate=100"));

    ComPtr<IMFMediaBuffer> buffer;
    ASSERT_EQ(MFCreateMemoryBuffer(kWidth * kHeight * 3, buffer.GetAddressOf()), S_OK);
    buffer->SetCurrentLength(kWidth * kHeight * 3);
    ComPtr<IMFSample> sample;
    ASSERT_EQ(MFCreateSample(sample.GetAddressOf()), S_OK);
    sample->AddBuffer(buffer.Get());
    sample->SetSampleDuration(kDuration);
    // The first sample starts a read; a held sample makes the later ones refused, but their time still runs the
    // light-sensor schedule. The read task logs the reading before it stores it, and clears its pending flag only
    // after that, so a second read starts only once the first reading is in.
    const auto feed = [&] {
        transform->ProcessInput(0, sample.Get(), 0);
        std::this_thread::yield();
    };
    feed();
    ASSERT_TRUE(test_wait::WaitFor(
        "a second read of the light sensor", [&] { return LogCount("Light Sensor Value Read = 321") >= 2; }, feed));
    const size_t pushes = LogCount("Light Sensor Value -- Push Value   raw = 321");
    for (int n = 0; n < kSamples; ++n) transform->ProcessInput(0, sample.Get(), 0);
    EXPECT_GE(LogCount("Light Sensor Value -- Push Value   raw = 321") - pushes, size_t{kPushes})
        << "pushes in " << kSamples << " samples after the reading was in";
    platform::machine::SetAmbientLightSensor({});
}

TEST_F(DisplayTransformTest, AnExternalSpectraneMonitorOnPqOutputStartsTheLogo) {
    const std::vector<platform::machine::Monitor> saved = platform::machine::Monitors();
    const std::string id = "\\\\?\\DISPLAY#EXT0001#1&0&UID1";
    platform::machine::Monitors() = {{id, platform::machine::MakeEdid("EXT", 1), false}};
    platform::machine::SetMonitorSupportsSpectrane(id, true);
    StartPq();
    ComPtr<IMFAttributes> attributes;
    ASSERT_EQ(transform->GetAttributes(attributes.GetAddressOf()), S_OK);
    const std::wstring path(id.begin(), id.end());
    attributes->SetString(CURRENT_DISPLAY_PATH_GUID, path.c_str());
    EXPECT_TRUE(LogShows("API End monitor type"));
    EXPECT_TRUE(LogHas("kind=1 extMonitorSX=1"));
    EXPECT_TRUE(LogHas("start logo ext pq&sx type"));
    platform::machine::SetMonitorSupportsSpectrane(id, false);
    platform::machine::Monitors() = saved;
}

// A picture mode's name from the display's profile is UTF-8: it reaches the log whole.
TEST_F(DisplayTransformTest, APictureModeNameBeyondAsciiIsLoggedWhole) {
    icc_writer::DataSet set;
    set.modes = {{"SX_Dark"}, {"SX_Viv\xC3\xA9"}};
    icc_writer::Blob blob;
    blob.records = {{"Norvale*Spectrane Reference Tablet"}};
    blob.dataSets = {set};
    WriteColourFile("panel.icm", icc_writer::WriteProfileWithBlob(icc_writer::WriteBlob(blob)));
    platform::machine::DisplayColour colour;
    colour.profileFile = "panel.icm";
    platform::machine::SetInternalDisplayColour(colour);
    StartPq();
    ASSERT_EQ(HandOverDisplay(), S_OK);
    ASSERT_TRUE(LogShows("API End ICC Profile Read type"));
    EXPECT_TRUE(LogHas("ICC Mode Names   SX_Dark\n"));
    EXPECT_TRUE(LogHas("ICC Mode Names   SX_Viv\xC3\xA9\n"));
}

// An external display takes no picture mode of the panel: the pending mode change is logged once, not at every
// frame, and the mode is applied when the output comes back to the panel.
TEST_F(DisplayTransformTest, AModeChangeOnAnExternalDisplayIsLoggedOnce) {
    const std::vector<platform::machine::Monitor> saved = platform::machine::Monitors();
    const std::string id = "\\\\?\\DISPLAY#EXT0001#1&0&UID1";
    platform::machine::DisplayColour colour;
    colour.profileFile = "panel.icm";
    platform::machine::SetInternalDisplayColour(colour);
    WriteColourFile("panel.icm", MatchingProfile());
    StartPq();
    ReportDisplayPath(id, false);
    ASSERT_EQ(HandOverDisplay(), S_OK);
    ASSERT_TRUE(LogShows("API End ICC Profile Read type"));
    const size_t applied = LogCount("type: Using model");
    for (int n = 0; n < 6; ++n) ASSERT_EQ(DrawFrame(n * kFrame).output, S_OK);
    EXPECT_LE(LogCount("API Start Mode Change type"), 1u) << "logged at every frame";
    EXPECT_EQ(LogCount("API End Mode Change type"), LogCount("API Start Mode Change type"));
    EXPECT_EQ(LogCount("type: Using model"), applied) << "a mode was applied to an external display";

    ReportDisplayPath(id, true);
    for (int n = 6; n < 9; ++n) ASSERT_EQ(DrawFrame(n * kFrame).output, S_OK);
    EXPECT_EQ(LogCount("API Start Mode Change type last=4294967295 new=1"), 1u);
    EXPECT_EQ(LogCount("type: Using model"), applied + 1) << "the mode was not applied back on the panel";
    platform::machine::Monitors() = saved;
}

// A sample in memory too small for its frame can never be drawn: it is refused at input, and the stream goes on.
TEST_F(DisplayTransformTest, AnInputSampleTooSmallForItsFrameIsRefusedAndTheStreamGoesOn) {
    StartPq();
    const Drawn refused = DrawFrame(0, 64);
    EXPECT_EQ(refused.input, MF_E_BUFFERTOOSMALL);
    EXPECT_EQ(refused.output, MF_E_TRANSFORM_NEED_MORE_INPUT);
    const Drawn next = DrawFrame(kFrame);
    EXPECT_EQ(next.input, S_OK);
    EXPECT_EQ(next.output, S_OK);
}

// A frame of more than 2^24 bytes whose size as a float falls short of its rows: 8194 x 8194 in P010 has
// 8194 x 2 bytes in each of its 8194 luma and 4097 chroma rows, 201,424,908 bytes, where the float gives
// 201,424,896. A buffer that holds every row but the last 12 bytes would be read past its end.
TEST_F(DisplayTransformTest, AnInputBufferIsMeasuredByEveryRowOfALargeFrame) {
    constexpr UINT32 kSide = 8194;
    constexpr DWORD kRowsBytes = 201'424'908;
    ComPtr<IMFMediaType> input;
    ASSERT_EQ(MFCreateMediaType(input.GetAddressOf()), S_OK);
    input->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    input->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_P010);
    MFSetAttributeSize(input.Get(), MF_MT_FRAME_SIZE, kSide, kSide);
    ASSERT_EQ(transform->SetInputType(0, input.Get(), 0), S_OK);
    ComPtr<IMFMediaType> output;
    ASSERT_EQ(transform->GetOutputAvailableType(0, kPqOutput, output.GetAddressOf()), S_OK);
    MFSetAttributeSize(output.Get(), MF_MT_FRAME_SIZE, kSide, kSide);
    ASSERT_EQ(transform->SetOutputType(0, output.Get(), 0), S_OK);
    MFT_INPUT_STREAM_INFO info{};
    ASSERT_EQ(transform->GetInputStreamInfo(0, &info), S_OK);
    EXPECT_EQ(info.cbSize, kRowsBytes) << "the pipeline is asked for a buffer that the copy reads past";

    ComPtr<IMFMediaBuffer> buffer;
    ASSERT_EQ(MFCreateMemoryBuffer(kRowsBytes - 12, buffer.GetAddressOf()), S_OK);
    buffer->SetCurrentLength(kRowsBytes - 12);
    ComPtr<IMFSample> sample;
    ASSERT_EQ(MFCreateSample(sample.GetAddressOf()), S_OK);
    sample->AddBuffer(buffer.Get());
    sample->SetSampleDuration(kFrame);
    EXPECT_EQ(transform->ProcessInput(0, sample.Get(), 0), MF_E_BUFFERTOOSMALL);
}

// A mode that begins to follow the light after minutes of playback pushes readings at its own rate from then
// on, rather than at every sample until its schedule has caught up with the clock.
TEST_F(DisplayTransformTest, TheAmbientScheduleStartsWhenTheModeBeginsToFollowTheLight) {
    constexpr float kRateMs = 100.0f;
    icc_writer::DataSet set;
    set.ambient.AmbientMode = 1.0f;
    set.ambient.ALOperationalRate = kRateMs;
    set.modes = {{"Dark"}, {"Bright", 1.0f, 1.0f, 0.0f, {}, true}};
    icc_writer::Blob blob;
    blob.records = {{"Norvale*Spectrane Reference Tablet", 0, true}, {"Norvale(PQ)", 0, true}};
    blob.dataSets = {set};
    WriteColourFile("panel.icm", icc_writer::WriteProfileWithBlob(icc_writer::WriteBlob(blob)));
    platform::machine::LightSensor sensor;
    sensor.lux = 321.0f;
    platform::machine::SetAmbientLightSensor(sensor);
    StartPq();

    // Two minutes of media time without a profile: refused samples still run the clock.
    ComPtr<IMFSample> sample;
    ASSERT_EQ(MFCreateSample(sample.GetAddressOf()), S_OK);
    ComPtr<IMFMediaBuffer> buffer;
    ASSERT_EQ(MFCreateMemoryBuffer(kWidth * kHeight * 3, buffer.GetAddressOf()), S_OK);
    buffer->SetCurrentLength(kWidth * kHeight * 3);
    sample->AddBuffer(buffer.Get());
    sample->SetSampleDuration(5'000'000);
    for (int n = 0; n < 240; ++n) transform->ProcessInput(0, sample.Get(), 0);
    ASSERT_TRUE(LogShows("Light Sensor Value Read = 321"));

    platform::machine::DisplayColour colour;
    colour.profileFile = "panel.icm";
    platform::machine::SetInternalDisplayColour(colour);
    ASSERT_EQ(HandOverDisplay(), S_OK);
    ASSERT_TRUE(LogShows("Light Sensor Sampling Rate=100"));
    constexpr int kSamples = 50;
    constexpr LONGLONG kDuration = 400'000; // 40 ms
    sample->SetSampleDuration(kDuration);
    for (int n = 0; n < kSamples; ++n) transform->ProcessInput(0, sample.Get(), 0);
    // One push at once, then one per period.
    const size_t expected = 1 + static_cast<size_t>(kSamples * kDuration / (kRateMs * 10'000));
    EXPECT_LE(LogCount("Light Sensor Value -- Push Value   raw = 321"), expected + 1);
    EXPECT_GE(LogCount("Light Sensor Value -- Push Value   raw = 321"), expected - 1);
    platform::machine::SetAmbientLightSensor({});
}

// A profile request that the display refuses is reported with its code, and the output device's end line, which
// tells of a request that went out, is not written.
TEST_F(DisplayTransformTest, ARefusedProfileRequestReturnsItsCodeWithoutTheEndLine) {
    platform::machine::DisplayColour colour;
    colour.profileRequestFailure = static_cast<int32_t>(E_ACCESSDENIED);
    platform::machine::SetInternalDisplayColour(colour);
    StartPq();
    EXPECT_EQ(HandOverDisplay(), E_ACCESSDENIED);
    EXPECT_TRUE(LogHas("ICCProfile GetColorProfileAsync=80070005"));
    EXPECT_FALSE(LogHas("SetOutputDevice End="));
    GiveTheDisplayAMatchingProfile();
    EXPECT_EQ(HandOverDisplay(), S_OK);
    EXPECT_TRUE(LogHas("SetOutputDevice End=0"));
}

// A panel whose values no display has (a peak of 0, below zero or infinite, a minimum above the peak, a primary
// beyond 1) would blank the picture: it is not applied, one line says so and the target keeps its last values.
TEST_F(DisplayTransformTest, PanelValuesThatNoDisplayHasAreNotApplied) {
    struct Row {
        const char* name;
        float peak, peakScale, minimumScale, red;
    };
    const Row rows[] = {
        {"peak 0", 0.0f, 1.0f, 1.0f, 0.68f},
        {"peak scale -1", 500.0f, -1.0f, 1.0f, 0.68f},
        {"peak infinite", std::numeric_limits<float>::infinity(), 1.0f, 1.0f, 0.68f},
        {"minimum above the peak", 500.0f, 1.0f, 20'000.0f, 0.68f},
        {"primary beyond 1", 500.0f, 1.0f, 1.0f, 1.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        icc_writer::DataSet set;
        set.peak = row.peak;
        set.primaries[0] = row.red;
        set.modes = {{"Dark"}, {"Bright", row.peakScale, row.minimumScale}};
        icc_writer::Blob blob;
        blob.records = {{"Norvale*Spectrane Reference Tablet"}, {"Norvale(PQ)"}};
        blob.dataSets = {set};
        WriteColourFile("panel.icm", icc_writer::WriteProfileWithBlob(icc_writer::WriteBlob(blob)));
        platform::machine::DisplayColour colour;
        colour.profileFile = "panel.icm";
        platform::machine::SetInternalDisplayColour(colour);
        ASSERT_EQ(Microsoft::WRL::MakeAndInitialize<CRendererEffect>(transform.ReleaseAndGetAddressOf()), S_OK);
        platform::machine::AttachDebugger(); // a fresh log for the row
        StartOutput(kSdrOutput);
        ASSERT_EQ(HandOverDisplay(), S_OK);
        ASSERT_TRUE(LogShows("API End ICC Profile Read type"));
        EXPECT_EQ(LogCount("outside the display limits, mode 1 not applied"), 1u);
        // The target that the display's report left (the built-in one for this output) stays in force.
        EXPECT_TRUE(LogHas("type change=0 ICC minLum=0.005000 maxLum=300.000000 prim={0.680000 0.320000"))
            << "the target took the panel's values";
        transform.Reset();
        display.Reset();
    }
}

TEST(DisplayOverrideTest, TheOverrideFileStandsInForTheDisplaysProfile) {
    UseHomeOfThisTest();
    RemoveColourFiles();
    platform::machine::GraphicsMachine() = {platform::machine::Adapter::CpuDriver, false, true};
    platform::machine::AttachDebugger();
    WriteColourFile("PQoverride.sx", MatchingProfile());
    {
        DisplayTransformHarness harness;
        harness.StartPq();
        EXPECT_TRUE(LogLine("Start ProcessBlobData"));
        EXPECT_TRUE(LogLine("start logo internal modelMatch type"));
        EXPECT_EQ(harness.HandOverDisplay(), S_OK);
        EXPECT_TRUE(LogLine("SetOutputDevice override file exists, bypass type"));
        EXPECT_FALSE(LogLine("API Start ICC Read type"));
    }
    platform::machine::DetachDebugger();
    RemoveColourFiles();
}

} // namespace
