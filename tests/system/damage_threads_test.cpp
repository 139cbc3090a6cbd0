// A stream that plays while everything around it changes at once: the display's colours and profile, the
// output device, the picture mode through the companion's service, flushes, the device behind the manager, and
// the service itself going away.
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <winrt/Windows.ApplicationModel.AppService.h>

#include "platform/machine.h"
#include "player/authoring/icc_profile_writer.h"
#include "player/play/service_connection.h"
#include "tests/support/service_processes.h"
#include "tests/system/system_fixture.h"

namespace system_test {
namespace {

namespace machine = platform::machine;
namespace service = winrt::Windows::ApplicationModel::AppService;
using picture_vectors::Scene;
using winrt::box_value;

constexpr char kFamily[] = "Norvale.SpectraneHDR_q4hw2nmc8xt0v";
constexpr char kProfile[] = "panel.icm";
constexpr int kChanges = 16, kFlushes = 12, kDeviceSwaps = 3;
constexpr int kFramesBeforeKill = 20;
constexpr const wchar_t* kModes[] = {L"SX_Dark", L"SX_Vivid", L"SX_Bright"};

// A panel profile that fits the described device.
void InstallPanelProfile() {
    icc_writer::Blob blob;
    blob.records = {{"Norvale*Spectrane Reference Tablet"}, {"Norvale(PQ)"}};
    const std::vector<uint8_t> bytes = icc_writer::WriteProfileWithBlob(icc_writer::WriteBlob(blob));
    const std::filesystem::path path =
        machine::LinuxPath(std::string("C:\\Windows\\System32\\spool\\drivers\\color\\") + kProfile);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The settings service's programs that serve this test's home.
std::vector<pid_t> ServicePids() {
    return service_processes::Serving(getenv("SPECTRANE_HOME"));
}

ComPtr<ID3D11Device> NewDevice() {
    ComPtr<ID3D11Device> device;
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                                nullptr, nullptr),
              S_OK);
    return device;
}

class DamageThreadsTest : public SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        machine::RunAsPackage(kFamily);
        InstallPanelProfile();
    }
    void TearDown() override {
        for (pid_t pid : ServicePids()) kill(pid, SIGKILL);
        SystemTest::TearDown();
    }

    // A transform as the pipeline sets it up, with the service's connection, over memory buffers and a manager
    // of the test's own, whose device a test may replace from any thread.
    struct Stream {
        Pipeline pipeline;
        ComPtr<IMFDXGIDeviceManager> manager;
        UINT token = 0;
    };
    // Hands the transform a new connection to the service, which starts again on demand; the transform asks
    // at once for the picture status and the panel identity.
    static void Connect(IMFTransform* transform) {
        player::OpenedConnection opened = player::OpenPipelineConnection(L"sxappservice");
        ASSERT_TRUE(opened.connection) << opened.error;
        ComPtr<IMFVideoRendererEffectControl> control;
        ASSERT_EQ(transform->QueryInterface(IID_PPV_ARGS(&control)), S_OK);
        ASSERT_EQ(control->OnAppServiceConnectionEstablished(opened.connection.Get()), S_OK);
    }
    Stream Open(const Scene& scene, const Image& image) {
        Stream stream{NewPipeline(), nullptr, 0};
        IMFTransform* transform = stream.pipeline.transform();
        Connect(transform);
        // The service has given the panel identity, so the profile read waits for nothing.
        const size_t before = Logged(kProfileReadDone);
        EXPECT_EQ(stream.pipeline.HandOverDisplay(), S_OK);
        EXPECT_TRUE(WaitForLog(kProfileReadDone, before + 1));
        EXPECT_EQ(stream.pipeline.SetTypes(MFVideoFormat_P010, OutputIndex(scene.output), image.width, image.height),
                  S_OK);
        EXPECT_EQ(MFCreateDXGIDeviceManager(&stream.token, &stream.manager), S_OK);
        EXPECT_EQ(stream.manager->ResetDevice(NewDevice().Get(), stream.token), S_OK);
        EXPECT_EQ(
            transform->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER, reinterpret_cast<ULONG_PTR>(stream.manager.Get())),
            S_OK);
        return stream;
    }
};

// Once everything is still, the stream that lived through it all shows what a new transform shows in the same
// final state.
TEST_F(DamageThreadsTest, ChangesFromEveryThreadWhileStreamingEndInTheRightPicture) {
    const Scene& scene = FindScene("bright-to-sdr");
    DescribeDisplay(scene);
    const Image image = PatchImage(scene.patches, MFVideoFormat_P010);
    Stream stream = Open(scene, image);
    IMFTransform* transform = stream.pipeline.transform();

    service::AppServiceConnection companion;
    companion.AppServiceName(L"sxappservice");
    companion.PackageFamilyName(winrt::to_hstring(kFamily));
    ASSERT_EQ(companion.OpenAsync().get(), service::AppServiceConnectionStatus::Success);

    std::atomic<bool> changing{true};
    std::atomic<int> frames{0};
    machine::DisplayColour final = machine::InternalDisplayColour();
    final.profileFile = kProfile;
    std::vector<std::thread> threads;
    threads.emplace_back([&] { // the display's colours, its profile and the output device
        for (int n = 0; n < kChanges; ++n) {
            machine::DisplayColour colour = final;
            colour.maxLuminance = n % 2 ? 250.0f : 800.0f;
            colour.profileFile = n % 3 ? kProfile : "";
            machine::SetInternalDisplayColour(colour);
            machine::RaiseAdvancedColorInfoChanged();
            if (n % 4 == 0) {
                ComPtr<IUnknown> display;
                display.Attach(machine::NewDisplayInformation());
                ComPtr<IMFVideoProcessorControl3> control;
                if (SUCCEEDED(transform->QueryInterface(IID_PPV_ARGS(&control))))
                    control->SetOutputDevice(display.Get());
            }
        }
    });
    threads.emplace_back([&] { // the picture mode, until the service goes
        for (int n = 0; n < kChanges; ++n) {
            try {
                winrt::Windows::Foundation::Collections::ValueSet request;
                request.Insert(L"Command", box_value(L"SetPictureMode"));
                request.Insert(L"Data", box_value(kModes[n % std::size(kModes)]));
                companion.SendMessageAsync(request).get();
            } catch (const winrt::hresult_error&) {
                return;
            }
        }
    });
    threads.emplace_back([&] {
        for (int n = 0; n < kFlushes; ++n) transform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0);
    });
    threads.emplace_back([&] {
        for (int n = 0; n < kDeviceSwaps; ++n) stream.manager->ResetDevice(NewDevice().Get(), stream.token);
    });
    threads.emplace_back([&] { // the service goes once the stream has played a while
        while (frames.load() < kFramesBeforeKill && changing.load()) std::this_thread::yield();
        for (pid_t pid : ServicePids()) kill(pid, SIGKILL);
    });
    std::thread streaming([&] {
        LONGLONG pts = kFrameDuration;
        while (changing.load() || frames.load() < kFramesBeforeKill) {
            stream.pipeline.Frame(pts, image, scene.rpu);
            pts += kFrameDuration;
            ++frames;
        }
    });
    for (std::thread& thread : threads) thread.join();
    changing = false;
    streaming.join();

    // All is still: the service is back with the last mode stored, and the final display is handed over again.
    machine::SetInternalDisplayColour(final);
    ASSERT_NO_FATAL_FAILURE(Connect(transform));
    const size_t before = Logged(kProfileReadDone);
    ASSERT_EQ(stream.pipeline.HandOverDisplay(), S_OK);
    ASSERT_TRUE(WaitForLog(kProfileReadDone, before + 1));
    ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0), S_OK);
    const LONGLONG later = (frames.load() + 10) * kFrameDuration;
    stream.pipeline.Frame(later, image, scene.rpu);
    const Pipeline::Result survived = stream.pipeline.Frame(later + kFrameDuration, image, scene.rpu);
    ASSERT_EQ(survived.output, S_OK);

    Stream fresh = Open(scene, image);
    fresh.pipeline.Frame(kFrameDuration, image, scene.rpu);
    const Pipeline::Result expected = fresh.pipeline.Frame(2 * kFrameDuration, image, scene.rpu);
    ASSERT_EQ(expected.output, S_OK);
    // The final state holds the panel profile and the stored mode, which the patch vectors do not describe.
    EXPECT_EQ(LargestDifference(survived.picture, expected.picture), 0.0f);
}

} // namespace
} // namespace system_test
