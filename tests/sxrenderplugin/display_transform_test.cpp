// The display concern through the transform: the output device with the display's colour profile, the
// fallback profile file, and releasing the transform while a completion is on its way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <d3d11.h>
#include <mfapi.h>
#include <mftransform.h>
#include <wrl/client.h>
#include <wrl/implements.h>
#include <wrl/module.h>

#include "platform/machine.h"
#include "player/authoring/icc_profile_writer.h"
#include "sxrenderplugin/effect/renderer_effect.h"

namespace {

using Microsoft::WRL::ComPtr;

constexpr UINT32 kWidth = 64, kHeight = 32;
constexpr DWORD kPqOutput = 2;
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
        EXPECT_TRUE(AllObjectsGone());
        platform::machine::DetachDebugger();
        platform::machine::SetInternalDisplayColour({});
        RemoveColourFiles();
    }

    static bool AllObjectsGone() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Microsoft::WRL::Module<Microsoft::WRL::InProc>::GetModule().GetObjectCount() != 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }

    // Waits for a line of the host's log that contains text.
    static bool LogShows(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const std::vector<std::string> lines = platform::machine::DebuggerOutput();
            if (std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; }))
                return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
    }
    static bool LogHas(const std::string& text) {
        const std::vector<std::string> lines = platform::machine::DebuggerOutput();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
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
        ASSERT_EQ(transform->SetOutputType(0, output.Get(), 0), S_OK);
        ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), S_OK);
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
    platform::machine::SetInternalDisplayColour(colour);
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
    platform::machine::SetInternalDisplayColour(colour);
    StartPq();
    ASSERT_EQ(HandOverDisplay(), S_OK);
    colour.maxLuminance = 420.0f;
    platform::machine::SetInternalDisplayColour(colour);
    platform::machine::RaiseAdvancedColorInfoChanged();
    EXPECT_TRUE(LogHas("Brightness Change Detected old=500"));
    EXPECT_TRUE(LogHas("AdvancedColorInfoChanged type end maxLum=420"));
}

TEST_F(DisplayTransformTest, ALightReadingReachesTheAmbientFilterWhileTheModeAsksForIt) {
    icc_writer::DataSet set;
    set.ambient.AmbientMode = 1.0f;
    set.ambient.ALOperationalRate = 100.0f; // ms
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
    sample->SetSampleDuration(400000); // 40 ms
    // The first sample starts a read; the samples after it push the reading once it is in. A held sample makes
    // the later ones refused, but their time still runs the light-sensor schedule.
    transform->ProcessInput(0, sample.Get(), 0);
    ASSERT_TRUE(LogShows("Light Sensor Value Read = 321"));
    for (int i = 0; i < 10 && !LogHas("Push Value   raw = 321"); ++i) transform->ProcessInput(0, sample.Get(), 0);
    EXPECT_TRUE(LogHas("Light Sensor Value -- Push Value   raw = 321"));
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
