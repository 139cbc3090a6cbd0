// The plug-in library on builds before the pipeline hands effects an app-service connection: the transform
// opens its own to the companion's real service and asks at once for the picture status and the panel
// identity; on later builds it asks nothing until the hand-over, and takes the pipeline's connection even when
// the service is slow to answer there.
#include <filesystem>
#include <fstream>
#include <future>

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>

#include "player/authoring/icc_profile_writer.h"
#include "tests/support/plugin_fixture.h"
#include "tests/sxrenderplugin/appservice/appservice_fixture.h"

namespace appservice_test {
namespace {

using Microsoft::WRL::ComPtr;

constexpr char kColourDirectory[] = "C:\\Windows\\System32\\spool\\drivers\\color\\";
constexpr std::chrono::milliseconds kPanelIdentityWait{10'000};

class OlderBuildTest : public AppServiceClientTest {
protected:
    void TearDown() override {
        machine::Os() = {};
        AppServiceClientTest::TearDown();
    }

    static ComPtr<IMFTransform> Activate() {
        auto& library = plugin_test::PluginLibrary::Get();
        EXPECT_TRUE(library.getActivationFactory) << library.error;
        plugin_test::HString name(plugin_test::kClassName);
        ComPtr<IActivationFactory> factory;
        ComPtr<::IInspectable> instance;
        ComPtr<IMFTransform> transform;
        if (library.getActivationFactory && SUCCEEDED(library.getActivationFactory(name.Get(), &factory)) &&
            SUCCEEDED(factory->ActivateInstance(&instance)))
            instance.As(&transform);
        EXPECT_TRUE(transform);
        return transform;
    }
    static void WriteColourFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::filesystem::path path = machine::LinuxPath(kColourDirectory + name);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The library as the test program found it: lib/ beside bin/.
    static std::string LibraryFile() {
        return std::filesystem::canonical(std::filesystem::canonical("/proc/self/exe").parent_path() /
                                          "../lib/SpectranePlugin.so")
            .string();
    }
};

TEST_F(OlderBuildTest, TheTransformAsksTheServiceItselfOnlyBeforeBuild19002) {
    struct Row {
        uint32_t build;
        bool asks;
        const char* panelFile; // the fallback profile file the display's profile leads to
    };
    const Row rows[] = {
        {19001, true, "PQconfig_SDC4161.sx"},
        {19002, false, "PQconfig_.sx"},
    };
    Ask({{L"Command", box_value(L"SetPictureMode")}, {L"Data", box_value(L"SX_Vivid")}});
    Ask({{L"Command", box_value(L"LogoControl")}, {L"Data", box_value(0)}});
    StorePanelId(L"SDC4161");
    icc_writer::Blob blob;
    blob.records = {{"Norvale*Spectrane Reference Tablet"}, {"Norvale(PQ)"}};
    WriteColourFile("PQconfig_SDC4161.sx", icc_writer::WriteProfileWithBlob(icc_writer::WriteBlob(blob)));

    for (const Row& row : rows) {
        SCOPED_TRACE(row.build);
        machine::AttachDebugger(); // a fresh log for the row
        machine::Os().build = row.build;
        ComPtr<IMFTransform> transform = Activate();
        ASSERT_TRUE(transform);
        const std::string pathLine = "MFT module path = " + LibraryFile() + ", isHeadless = 0";
        EXPECT_EQ(Count("Pre Version 10. Build 19002:   10." + std::to_string(row.build)), row.asks ? 1u : 0u);
        EXPECT_EQ(Count(pathLine), row.asks ? 1u : 0u) << "the library's own file names the package";
        EXPECT_EQ(Count("sSystemPanelID = SDC4161 "), row.asks ? 1u : 0u);
        // The service's vivid mode and its logo setting arrive, yet playback starts in the default mode.
        EXPECT_EQ(Count(row.asks ? "RuntimeClassInitialize: displayMode=1 logo=1"
                                 : "RuntimeClassInitialize: displayMode=1 logo=0"),
                  1u);

        // A display without a profile leads to the panel's own file, whose name waits for the identity: with
        // the clock stopped, only a transform that already knows it gets there without the clock moving.
        machine::StopClock();
        const int idle = machine::BlockedWaits();
        ComPtr<IUnknown> display;
        display.Attach(machine::NewDisplayInformation());
        ComPtr<IMFVideoProcessorControl3> control;
        ASSERT_EQ(transform.As(&control), S_OK);
        ASSERT_EQ(control->SetOutputDevice(display.Get()), S_OK);
        if (!row.asks) {
            ASSERT_TRUE(test_wait::WaitFor("the profile search waits for the panel identity",
                                           [&] { return machine::BlockedWaits() > idle; }));
            EXPECT_EQ(Count("API End ICC PQconfig.sx type"), 0u);
            machine::AdvanceClock(kPanelIdentityWait);
        }
        ASSERT_TRUE(Logged("API End ICC PQconfig.sx type"));
        EXPECT_EQ(Count(std::string(row.panelFile) + (row.asks ? " opened" : " open error")), 1u);
        machine::StartClock();
        control.Reset();
        transform.Reset();
        display.Reset();
    }
}

// The pipeline hands over the display before its app-service connection: a profile read that has already
// ended runs its completion at once, yet the search for the panel's file must not wait for the identity on the
// pipeline's thread, which is to bring that very identity.
TEST_F(OlderBuildTest, AProfileReadThatHasEndedLeavesThePipelinesThreadFree) {
    machine::Os().build = 19002;
    machine::DisplayColour colour; // no profile of its own: the search goes on to the panel's file
    colour.profileReadFinished = true;
    machine::SetInternalDisplayColour(colour);
    ComPtr<IMFTransform> transform = Activate();
    ASSERT_TRUE(transform);
    ComPtr<IMFVideoProcessorControl3> control;
    ASSERT_EQ(transform.As(&control), S_OK);
    ComPtr<IUnknown> display;
    display.Attach(machine::NewDisplayInformation());

    machine::StopClock();
    const int idle = machine::BlockedWaits();
    std::future<HRESULT> handOver =
        std::async(std::launch::async, [&] { return control->SetOutputDevice(display.Get()); });
    const ::testing::AssertionResult returned = test_wait::WaitFor(
        "SetOutputDevice returns on a stopped clock",
        [&] { return handOver.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, test_wait::Yield);
    if (!returned) machine::AdvanceClock(kPanelIdentityWait); // lets a hand-over that waits end
    EXPECT_TRUE(returned) << "SetOutputDevice waited for the panel identity";
    EXPECT_EQ(handOver.get(), S_OK);
    // The search waits on a thread of its own and goes on once its wait has run out.
    if (returned) {
        EXPECT_TRUE(test_wait::WaitFor("the profile search waits for the panel identity",
                                       [&] { return machine::BlockedWaits() > idle; }));
    }
    EXPECT_EQ(Count("API End ICC PQconfig.sx type"), 0u);
    machine::AdvanceClock(kPanelIdentityWait);
    EXPECT_TRUE(Logged("API End ICC PQconfig.sx type"));
    EXPECT_EQ(Count("PQconfig_.sx open error"), 1u);
    machine::StartClock();
    control.Reset();
    transform.Reset();
    display.Reset();
    machine::SetInternalDisplayColour({});
}

// The service stops answering while the pipeline hands its connection over, and answers again after every
// question there has given up waiting: the connection is the transform's all the same, and the late replies are
// used when they come, the panel identity with its profile file among them.
TEST_F(OlderBuildTest, AServiceThatAnswersLateAtTheHandOverIsUsedWhenItAnswers) {
    Ask({{L"Command", box_value(L"SetPictureMode")}, {L"Data", box_value(L"SX_Vivid")}});
    StorePanelId(L"SDC4161");
    icc_writer::Blob blob;
    blob.records = {{"Norvale*Spectrane Reference Tablet"}};
    WriteColourFile("PQconfig_SDC4161.sx", icc_writer::WriteProfileWithBlob(icc_writer::WriteBlob(blob)));
    ComPtr<IMFTransform> transform = Activate();
    ASSERT_TRUE(transform);
    ComPtr<IMFVideoRendererEffectControl> effect;
    ComPtr<IMFVideoProcessorControl3> control;
    ASSERT_EQ(transform.As(&effect), S_OK);
    ASSERT_EQ(transform.As(&control), S_OK);

    auto connection = PipelineConnection();
    const auto pids = ServicePids();
    ASSERT_EQ(pids.size(), 1u);
    kill(pids[0], SIGSTOP);
    machine::StopClock();
    const int idle = machine::BlockedWaits();
    auto handOver =
        std::async(std::launch::async, [&] { return effect->OnAppServiceConnectionEstablished(connection.Get()); });
    // The connection check, the status and the panel identity each wait out their time.
    ASSERT_TRUE(test_wait::WaitFor(
        "the hand-over returns",
        [&] { return handOver.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
        [&] {
            if (machine::BlockedWaits() > idle)
                machine::AdvanceClock(std::chrono::milliseconds(AppServiceSupport::kReplyTimeoutMs));
            std::this_thread::yield();
        }));
    EXPECT_EQ(handOver.get(), S_OK);
    EXPECT_EQ(Count("App Service Reply Timeout GetPanelID"), 1u);
    EXPECT_EQ(Count("Connection to Panel ID  "), 1u) << "the identity came in time";

    // A display without a profile of its own leads to the panel's file, which the identity names: not yet.
    ComPtr<IUnknown> display;
    display.Attach(machine::NewDisplayInformation());
    ASSERT_EQ(control->SetOutputDevice(display.Get()), S_OK);
    ASSERT_TRUE(Logged("API End ICC PQconfig.sx type"));
    EXPECT_EQ(Count("PQconfig_.sx open error"), 1u);

    machine::StartClock();
    kill(pids[0], SIGCONT);
    EXPECT_TRUE(Logged("Connection to Panel ID SDC4161 "));
    EXPECT_TRUE(Logged("PQconfig_SDC4161.sx opened"));
    EXPECT_TRUE(Logged("ICC Mode Names")) << "the panel's record did not match";
    // The status polls of the samples go out on the pipeline's connection and bring the service's mode.
    ComPtr<IMFSample> sample;
    ASSERT_EQ(MFCreateSample(&sample), S_OK);
    ASSERT_EQ(sample->SetSampleDuration(5'000'000), S_OK);
    EXPECT_TRUE(test_wait::WaitFor(
        "a status poll brings the service's mode", [&] { return Count("displayMode=2 ") > 0; },
        [&] {
            EXPECT_EQ(transform->ProcessInput(0, sample.Get(), 0), MF_E_NOTACCEPTING);
            std::this_thread::yield();
        }));
    EXPECT_EQ(Count("App Service Connection Not Established"), 0u);
    control.Reset();
    effect.Reset();
    transform.Reset();
    display.Reset();
}

} // namespace
} // namespace appservice_test
