// Releasing the transform at any moment: while the service's reply is stuck, the display's profile is being
// read and a light reading is in flight, and while the completions run beside the streaming thread. Nothing
// may reach the transform once it is gone, and no field is written by two threads without its lock.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <d3d11.h>
#include <mfapi.h>
#include <mftransform.h>
#include <wrl/implements.h>

#include "player/authoring/icc_profile_writer.h"
#include "sxrenderplugin/effect/renderer_effect.h"
#include "tests/support/library_objects.h"
#include "tests/sxrenderplugin/appservice/appservice_fixture.h"

namespace appservice_test {
namespace {

using Microsoft::WRL::ComPtr;

constexpr UINT32 kWidth = 64, kHeight = 32;
constexpr DWORD kPqOutput = 2;
constexpr LONGLONG kFrame = 400'000; // 40 ms
constexpr uint32_t kSlowReadMs = 3'000;
constexpr char kColourDirectory[] = "C:\\Windows\\System32\\spool\\drivers\\color\\";
const std::string kDisplayPath = "\\\\?\\DISPLAY#NRV0001#1&0&UID0";

// Follows the debugger output for one text: each look reads only the texts that came since the last one, so
// that a test which asks after every sample does not read the whole output again.
class LogCount {
public:
    explicit LogCount(std::string text) : m_text(std::move(text)) {}
    size_t operator()() {
        const std::vector<std::string> lines = machine::DebuggerOutput(m_seen);
        m_seen += lines.size();
        for (const std::string& line : lines) m_count += line.find(m_text) != std::string::npos;
        return m_count;
    }

private:
    const std::string m_text;
    size_t m_seen = 0;
    size_t m_count = 0;
};

// A panel record for the described device whose picture modes follow the ambient light, so that applying
// the profile changes what the input method reads.
std::vector<uint8_t> AmbientPanelProfile() {
    icc_writer::DataSet set;
    set.ambient.AmbientMode = 1.0f;
    set.ambient.ALOperationalRate = 40.0f; // ms
    set.modes = {{"Dark"}, {"Bright", 1.0f, 1.0f, 0.0f, {}, true}};
    icc_writer::Blob blob;
    blob.records = {{"Norvale*Spectrane Reference Tablet", 0, true}, {"Norvale(PQ)", 0, true}};
    blob.dataSets = {set};
    return icc_writer::WriteProfileWithBlob(icc_writer::WriteBlob(blob));
}

class ReleaseWhilePendingTest : public AppServiceClientTest {
protected:
    void SetUp() override {
        AppServiceClientTest::SetUp();
        machine::GraphicsMachine() = {machine::Adapter::CpuDriver, false, true};
        const std::filesystem::path profile = machine::LinuxPath(std::string(kColourDirectory) + "panel.icm");
        std::filesystem::create_directories(profile.parent_path());
        const std::vector<uint8_t> bytes = AmbientPanelProfile();
        std::ofstream(profile, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        machine::DisplayColour colour;
        colour.profileFile = "panel.icm";
        colour.profileReadMs = kSlowReadMs;
        machine::SetInternalDisplayColour(colour);
        machine::LightSensor sensor;
        sensor.lux = 210.0f;
        sensor.readMs = kSlowReadMs;
        machine::SetAmbientLightSensor(sensor);
        savedMonitors = machine::Monitors();
        machine::Monitors() = {{kDisplayPath, machine::MakeEdid("NRV", 1), true}};
    }
    void TearDown() override {
        machine::SetInternalDisplayColour({});
        machine::SetAmbientLightSensor({});
        machine::Monitors() = savedMonitors;
        AppServiceClientTest::TearDown();
    }

    static ComPtr<IMFTransform> StartPq() {
        ComPtr<IMFTransform> transform;
        EXPECT_EQ(Microsoft::WRL::MakeAndInitialize<CRendererEffect>(transform.GetAddressOf()), S_OK);
        if (!transform) return nullptr;
        ComPtr<IMFMediaType> input, output;
        EXPECT_EQ(MFCreateMediaType(input.GetAddressOf()), S_OK);
        input->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        input->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_P010);
        MFSetAttributeSize(input.Get(), MF_MT_FRAME_SIZE, kWidth, kHeight);
        EXPECT_EQ(transform->SetInputType(0, input.Get(), 0), S_OK);
        EXPECT_EQ(transform->GetOutputAvailableType(0, kPqOutput, output.GetAddressOf()), S_OK);
        MFSetAttributeSize(output.Get(), MF_MT_FRAME_SIZE, kWidth, kHeight);
        EXPECT_EQ(transform->SetOutputType(0, output.Get(), 0), S_OK);
        EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), S_OK);
        return transform;
    }

    static ComPtr<IMFSample> Sample() {
        ComPtr<IMFMediaBuffer> buffer;
        EXPECT_EQ(MFCreateMemoryBuffer(kWidth * kHeight * 3, buffer.GetAddressOf()), S_OK);
        buffer->SetCurrentLength(kWidth * kHeight * 3);
        ComPtr<IMFSample> sample;
        EXPECT_EQ(MFCreateSample(sample.GetAddressOf()), S_OK);
        sample->AddBuffer(buffer.Get());
        sample->SetSampleDuration(kFrame);
        return sample;
    }

    std::vector<machine::Monitor> savedMonitors;
};

TEST_F(ReleaseWhilePendingTest, ReleasingWithRepliesReadsAndProfilesPendingIsSafe) {
    Ask({{L"Command", box_value(L"SetCalibrateMode")}});
    struct Round {
        bool stuckService;   // the service stops answering before the first sample
        bool profileArrives; // the profile and the reading complete while samples still come
    };
    const Round rounds[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    const std::wstring path(kDisplayPath.begin(), kDisplayPath.end());
    LogCount profilesRead("API End ICC Profile Read type");
    LogCount lightReads("Light Sensor Value Read = 210");
    LogCount ambientModes("Light Sensor Sampling Rate=40");
    size_t reads = 0;
    size_t profiles = 0;
    for (const Round& round : rounds) {
        SCOPED_TRACE(testing::Message() << "stuck " << round.stuckService << " arrives " << round.profileArrives);
        ComPtr<IMFTransform> transform = StartPq();
        ASSERT_TRUE(transform);
        ComPtr<IMFVideoRendererEffectControl> effect;
        ASSERT_EQ(transform.As(&effect), S_OK);
        ASSERT_EQ(effect->OnAppServiceConnectionEstablished(PipelineConnection().Get()), S_OK);

        ComPtr<IUnknown> display;
        display.Attach(machine::NewDisplayInformation());
        ComPtr<IMFVideoProcessorControl3> control;
        ASSERT_EQ(transform.As(&control), S_OK);
        // From here the slow reads wait for the test to move the clock.
        machine::StopClock();
        const int idle = machine::BlockedWaits();
        ASSERT_EQ(control->SetOutputDevice(display.Get()), S_OK); // the profile read now waits for the clock
        ComPtr<IMFAttributes> attributes;
        ASSERT_EQ(transform->GetAttributes(&attributes), S_OK);
        attributes->SetString(CURRENT_DISPLAY_PATH_GUID, path.c_str());

        const std::vector<pid_t> service = ServicePids();
        ASSERT_FALSE(service.empty());
        if (round.stuckService)
            for (pid_t pid : service) kill(pid, SIGSTOP);
        ComPtr<IMFSample> sample = Sample();
        transform->ProcessInput(0, sample.Get(), 0); // polls, asks for calibration, starts the light reading
        ASSERT_TRUE(test_wait::WaitFor("the profile and the reading wait for the clock",
                                       [&] { return machine::BlockedWaits() >= idle + 2; }));

        if (round.profileArrives) {
            // The completions run on the runtime's threads while the streaming thread keeps feeding samples
            // and another thread reports brightness changes and display paths.
            constexpr int kReports = 16;
            std::thread others([&] {
                for (int i = 0; i < kReports; ++i) {
                    machine::RaiseAdvancedColorInfoChanged();
                    attributes->SetString(CURRENT_DISPLAY_PATH_GUID, path.c_str());
                }
            });
            machine::AdvanceClock(std::chrono::milliseconds(kSlowReadMs));
            const ::testing::AssertionResult arrived = test_wait::WaitFor(
                "the profile and the reading reach the transform",
                [&] { return profilesRead() > profiles && lightReads() > reads; },
                [&] { transform->ProcessInput(0, sample.Get(), 0); });
            for (int i = 0; i < 8; ++i) transform->ProcessInput(0, sample.Get(), 0);
            others.join();
            ASSERT_TRUE(arrived);
            EXPECT_GE(ambientModes(), 1u) << "the profile's picture mode was applied";
        }
        // The pipeline lets go while whatever is still pending is on its way.
        sample.Reset();
        attributes.Reset();
        control.Reset();
        effect.Reset();
        transform.Reset();
        display.Reset();
        machine::AdvanceClock(std::chrono::milliseconds(kSlowReadMs));
        if (round.stuckService)
            for (pid_t pid : service) kill(pid, SIGCONT);
        machine::StartClock();
        ASSERT_TRUE(
            test_wait::WaitFor("every read ends, the transform gone or not", [&] { return lightReads() > reads; }));
        ASSERT_TRUE(test_wait::LibraryObjectsGone()) << "the read tasks included";
        // Later samples may have started another read, and every profile read has ended with its transform.
        reads = lightReads();
        profiles = profilesRead();
    }
}

} // namespace
} // namespace appservice_test
