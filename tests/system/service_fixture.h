#pragma once

// The built plug-in with the companion's real settings service, started on demand for a home of the test's
// own. The pipeline opens its connection to the service and hands it to the transform; the test arranges the
// service's settings over a second connection, as the settings page does, and may kill or stop the service.
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <winrt/Windows.ApplicationModel.AppService.h>

#include "tests/system/system_fixture.h"

namespace system_test {

// The transform's stream of one image and one RPU, frame after frame from time 0.
class Playback {
public:
    Playback(Pipeline& pipeline, Image image, std::vector<uint8_t> rpu)
        : m_pipeline(pipeline), m_image(std::move(image)), m_rpu(std::move(rpu)) {}

    // The next frame; a frame that is not drawn, or that takes longer than kFrameBound, fails the test.
    Picture Next();
    // Plays the frames and returns the last picture.
    Picture Play(int frames);
    int played() const { return m_frames; }

    static constexpr std::chrono::seconds kFrameBound{5};

private:
    Pipeline& m_pipeline;
    Image m_image;
    std::vector<uint8_t> m_rpu;
    int m_frames = 0;
};

class ServiceTest : public SystemTest {
protected:
    void SetUp() override;
    void TearDown() override;

    using Entries = std::initializer_list<std::pair<const wchar_t*, winrt::Windows::Foundation::IInspectable>>;
    // One request to the service over the test's own connection; its reply's message.
    winrt::Windows::Foundation::Collections::ValueSet Ask(Entries entries);
    winrt::Windows::Foundation::Collections::ValueSet
    Send(const winrt::Windows::Foundation::Collections::ValueSet& request);
    // The reply's "Status".
    static winrt::hstring StatusOf(const winrt::Windows::Foundation::Collections::ValueSet& reply);
    winrt::hstring AskStatus(Entries entries) { return StatusOf(Ask(entries)); }
    // Writes one of the companion's settings directly, as a damaged or foreign store would hold it.
    static void StoreSetting(const wchar_t* key, const winrt::Windows::Foundation::IInspectable& value);

    // The display's colour profile, installed in the system colour directory and reported for the display.
    static void InstallDisplayProfile(const std::vector<uint8_t>& profile);
    static std::vector<uint8_t> SampleProfile();

    // Opens a connection to the service as the pipeline does and hands it to the transform; false when the
    // connection did not open within kBound.
    bool HandOverConnection(Pipeline& pipeline);
    // A transform for the scene's display, in the settings that the service holds now: connection, display
    // (and its profile, if one is installed), types and device manager, in the pipeline's order.
    Pipeline StartWithService(const picture_vectors::Scene& scene, bool withConnection = true);

    // The running service programs of this test's home.
    std::vector<pid_t> ServicePids() const;
    // Sends the signal to every service program of this home; false when there was none.
    bool SignalServices(int signal) const;

    // Media frames in one status poll: the transform asks the service every 2 s of media time.
    static constexpr int kPollFrames = 48;
    // The transform's line at each status poll.
    static constexpr char kPollLine[] = "displayMode=";
    // A setting that the transform takes from a reply without waiting for it shows once the transform's line
    // for it has come, however long the reply took: the frames that begin after the line must show it, the
    // second of them at the latest (the first may have its tables already). A reply that has not come within
    // kReplyPolls polls fails.
    bool ShowsOnceLogged(Playback& playback, const std::string& line,
                         const std::function<bool(const Picture&)>& shows) const;
    // The same for a picture mode: each poll's line reports the mode that the transform holds.
    bool ShowsOnceAPollReportsMode(Playback& playback, int mode,
                                   const std::function<bool(const Picture&)>& shows) const;
    static constexpr int kReplyPolls = 10;
    static constexpr int kAppliedWithin = 2;

private:
    winrt::Windows::ApplicationModel::AppService::AppServiceConnection m_page{nullptr};
};

} // namespace system_test
