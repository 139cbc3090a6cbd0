/*
 * Drives a playing transform against the real settings service for the tests that share this
 * fixture. Requests go to the service over one connection of the test's own, while the transform
 * gets a separate connection, so a test can change a setting on one side and watch the pictures on
 * the other. Display colours, log counts and service processes are state outside the fixture,
 * which is why the order of setup and teardown matters. Playback keeps the frame count from which
 * timestamps and the log waits are reckoned.
 */
#include "tests/system/service_fixture.h"

#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include <roapi.h>
#include <windows.applicationmodel.appservice.h>
#include <winrt/Windows.Storage.h>
#include <wrl/implements.h>

#include "platform/machine.h"
#include "tests/support/service_processes.h"

namespace system_test {

namespace machine = platform::machine;
namespace app = ABI::Windows::ApplicationModel::AppService;
using winrt::Windows::ApplicationModel::AppService::AppServiceConnection;
using winrt::Windows::ApplicationModel::AppService::AppServiceConnectionStatus;
using winrt::Windows::Foundation::IInspectable;
using winrt::Windows::Foundation::Collections::ValueSet;

namespace {

constexpr char kFamily[] = "Norvale.SpectraneHDR_q4hw2nmc8xt0v";
constexpr wchar_t kServiceName[] = L"sxappservice";
constexpr char kColourDirectory[] = "C:\\Windows\\System32\\spool\\drivers\\color\\";
constexpr char kDisplayProfile[] = "display.icm";

// The open's completion runs on a thread of the runtime; the test waits for it with a limit.
class OpenCompletion final
    : public Microsoft::WRL::RuntimeClass<app::IAsyncOperationCompletedHandler_AppServiceConnectionStatus> {
public:
    HRESULT STDMETHODCALLTYPE Invoke(app::IAsyncOperation_AppServiceConnectionStatus* operation,
                                     ABI::Windows::Foundation::AsyncStatus) override {
        // A failed GetResults still counts as done, with the status Unknown, so the waiting test
        // gets its answer at once instead of running into the time limit.
        app::AppServiceConnectionStatus status = app::AppServiceConnectionStatus::AppServiceConnectionStatus_Unknown;
        if (FAILED(operation->GetResults(&status)))
            status = app::AppServiceConnectionStatus::AppServiceConnectionStatus_Unknown;
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_done = true;
        m_signal.notify_all();
        return S_OK;
    }
    // The predicate covers a completion that came before the wait began. The lock is still held
    // when m_status is read, so both fields belong to the same completion. A timeout and an
    // unsuccessful open both give false.
    bool Opened(std::chrono::seconds bound) {
        std::unique_lock lock(m_mutex);
        return m_signal.wait_for(lock, bound, [this] { return m_done; }) &&
               m_status == app::AppServiceConnectionStatus::AppServiceConnectionStatus_Success;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_signal;
    bool m_done = false; // guarded by m_mutex
    app::AppServiceConnectionStatus m_status =
        app::AppServiceConnectionStatus::AppServiceConnectionStatus_Unknown; // guarded by m_mutex
};

} // namespace

Picture Playback::Next() {
    const auto start = std::chrono::steady_clock::now();
    // The timestamp comes from the count: frame 0 sits at time 0, frame 3 at 3 * kFrameDuration.
    // Failed expectations do not stop the playback, so the count goes up after a bad frame too.
    Pipeline::Result frame = m_pipeline.Frame(m_frames * kFrameDuration, m_image, m_rpu);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kFrameBound) << "frame " << m_frames;
    EXPECT_EQ(frame.input, S_OK) << "frame " << m_frames;
    EXPECT_EQ(frame.output, S_OK) << "frame " << m_frames;
    ++m_frames;
    return std::move(frame.picture);
}

// With zero frames the result is a default Picture and the playback does not move.
Picture Playback::Play(int frames) {
    Picture last;
    for (int n = 0; n < frames; ++n) last = Next();
    return last;
}

void ServiceTest::SetUp() {
    SystemTest::SetUp();
    machine::RunAsPackage(kFamily);
}

void ServiceTest::TearDown() {
    if (m_page) m_page.Close();
    m_page = nullptr;
    // The list is taken once, before the signals, so the second loop waits for the same processes
    // that were killed. They must be gone before the base class tears down.
    const std::vector<pid_t> services = ServicePids();
    for (pid_t pid : services) {
        kill(pid, SIGCONT);
        kill(pid, SIGKILL);
    }
    for (pid_t pid : services) EXPECT_TRUE(service_processes::Ended(pid)) << "service " << pid << " outlived its test";
    SystemTest::TearDown();
}

ValueSet ServiceTest::Ask(Entries entries) {
    ValueSet request;
    // Insert replaces the value of a key that is already there, so the last of duplicate entries
    // wins.
    for (const auto& [key, value] : entries) request.Insert(key, value);
    return Send(request);
}

ValueSet ServiceTest::Send(const ValueSet& request) {
    // The connection opens at the first request and is reused until TearDown closes it.
    if (!m_page) {
        m_page = AppServiceConnection();
        m_page.AppServiceName(kServiceName);
        m_page.PackageFamilyName(winrt::to_hstring(kFamily));
        EXPECT_EQ(m_page.OpenAsync().get(), AppServiceConnectionStatus::Success);
    }
    return m_page.SendMessageAsync(request).get().Message();
}

winrt::hstring ServiceTest::StatusOf(const ValueSet& reply) {
    // A reply without a Status, or with one that is not a string, gives the empty string.
    return winrt::unbox_value_or<winrt::hstring>(reply.TryLookup(L"Status"), L"");
}

// Writes the value straight into the package's settings without asking the service, so a test can
// store a type or number of its choice.
void ServiceTest::StoreSetting(const wchar_t* key, const IInspectable& value) {
    winrt::Windows::Storage::ApplicationData::Current().LocalSettings().Values().Insert(key, value);
}

void ServiceTest::InstallDisplayProfile(const std::vector<uint8_t>& profile) {
    const std::filesystem::path path = machine::LinuxPath(std::string(kColourDirectory) + kDisplayProfile);
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // display names it below.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(profile.data()), static_cast<std::streamsize>(profile.size()));
    machine::DisplayColour colour = machine::InternalDisplayColour();
    colour.profileFile = kDisplayProfile;
    machine::SetInternalDisplayColour(colour);
}

std::vector<uint8_t> ServiceTest::SampleProfile() {
    std::ifstream file(std::string(SPX_TEST_DATA_DIR) + "/../../player/profiles/sample-panel.icc", std::ios::binary);
    EXPECT_TRUE(file) << "the sample panel's profile is missing";
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool ServiceTest::HandOverConnection(Pipeline& pipeline) {
    plugin_test::HString className(RuntimeClass_Windows_ApplicationModel_AppService_AppServiceConnection);
    ComPtr<::IInspectable> instance;
    ComPtr<app::IAppServiceConnection> connection;
    if (FAILED(RoActivateInstance(className.Get(), &instance)) || FAILED(instance.As(&connection))) return false;
    plugin_test::HString service(kServiceName);
    // The array's end includes the terminating null; the minus one keeps it out of the family
    // name.
    const std::wstring family(std::begin(kFamily), std::end(kFamily) - 1);
    plugin_test::HString familyName(family);
    connection->put_AppServiceName(service.Get());
    connection->put_PackageFamilyName(familyName.Get());
    ComPtr<app::IAsyncOperation_AppServiceConnectionStatus> open;
    ComPtr<OpenCompletion> completion = Microsoft::WRL::Make<OpenCompletion>();
    if (FAILED(connection->OpenAsync(&open)) || FAILED(open->put_Completed(completion.Get()))) return false;
    // The transform gets the connection only after the open has succeeded.
    if (!completion->Opened(test_wait::kBound)) return false;
    ComPtr<IMFVideoRendererEffectControl> control;
    if (FAILED(pipeline.transform()->QueryInterface(IID_PPV_ARGS(&control)))) return false;
    return control->OnAppServiceConnectionEstablished(connection.Get()) == S_OK;
}

Pipeline ServiceTest::StartWithService(const picture_vectors::Scene& scene, bool withConnection) {
    // DescribeDisplay may set the colours anew, so the profile name is saved first and put back
    // afterwards; otherwise a profile installed by the test could be lost.
    machine::DisplayColour colour = machine::InternalDisplayColour();
    DescribeDisplay(scene);
    machine::DisplayColour described = machine::InternalDisplayColour();
    described.profileFile = colour.profileFile;
    machine::SetInternalDisplayColour(described);

    Pipeline pipeline = NewPipeline();
    if (withConnection) {
        EXPECT_TRUE(HandOverConnection(pipeline)) << "the service's connection did not open";
    }
    EXPECT_EQ(HandOverDisplay(pipeline), S_OK);
    const Image image = PatchImage(scene.patches, MFVideoFormat_P010);
    // A negative index would turn into a huge stream type number as a DWORD, so it is raised to 0.
    EXPECT_EQ(pipeline.SetTypes(MFVideoFormat_P010, static_cast<DWORD>(std::max(OutputIndex(scene.output), 0)),
                                image.width, image.height),
              S_OK);
    EXPECT_EQ(pipeline.HandOverManager(), S_OK);
    return pipeline;
}

bool ServiceTest::ShowsOnceLogged(Playback& playback, const std::string& line,
                                  const std::function<bool(const Picture&)>& shows) const {
    // Only lines logged after this point count; the same line from an earlier poll does not.
    const size_t before = Logged(line);
    const int start = playback.played();
    int sinceLogged = 0; // frames begun after the line came
    while (playback.played() < start + kReplyPolls * kPollFrames) {
        // The log is read before the frame begins. If the line comes during frame 5, frame 6 is
        // the first one counted, and the kAppliedWithin-th counted frame is still checked before
        // the wait gives up. A matching picture ends the wait with true even if the line has not
        // come.
        if (Logged(line) > before) ++sinceLogged;
        if (shows(playback.Next())) return true;
        if (sinceLogged >= kAppliedWithin) return false;
    }
    return false;
}

bool ServiceTest::ShowsOnceAPollReportsMode(Playback& playback, int mode,
                                            const std::function<bool(const Picture&)>& shows) const {
    // The text after the number closes it, so mode 1 does not match a line that reports mode 12.
    return ShowsOnceLogged(playback, std::string(kPollLine) + std::to_string(mode) + " SX_Aura=", shows);
}

std::vector<pid_t> ServiceTest::ServicePids() const {
    return service_processes::Serving(getenv("SPECTRANE_HOME"));
}

bool ServiceTest::SignalServices(int signal) const {
    const std::vector<pid_t> pids = ServicePids();
    for (pid_t pid : pids) kill(pid, signal);
    // Only SIGKILL is waited for, since other signals need not end the process. The result tells
    // whether there was a service to signal.
    if (signal == SIGKILL) {
        for (pid_t pid : pids) {
            EXPECT_TRUE(service_processes::Ended(pid));
        }
    }
    return !pids.empty();
}

} // namespace system_test
