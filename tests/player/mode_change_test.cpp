// A picture mode chosen on the settings page reaches a running player's picture at the status poll that brings
// it.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <winrt/Windows.ApplicationModel.AppService.h>

#include "player/authoring/rpu_writer.h"
#include "player/play/scene.h"
#include "tests/player/player_fixture.h"

namespace player_test {
namespace {

using winrt::Windows::ApplicationModel::AppService::AppServiceConnection;
using winrt::Windows::ApplicationModel::AppService::AppServiceConnectionStatus;
using winrt::Windows::Foundation::Collections::ValueSet;

constexpr uint32_t kWidth = 64, kHeight = 36, kRate = 24;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 4;
constexpr uint32_t kFrames = 24 * kRate; // 24 s of media time
constexpr uint32_t kSteady = 8 * kRate;  // past the logo's window (1 s to 6 s)
// The effect asks the service at the first frame and then every 2 s of media time, without waiting for the
// reply; each poll's line reports the mode the effect holds. The reply takes real time, in which frames drawn
// faster than real time run on, so the bound is counted in polls: the frame after the one whose poll first
// reports the new mode shows it.
constexpr uint32_t kStatusPoll = 2 * kRate;
constexpr char kPollLine[] = "displayMode=";
constexpr char kPollLineTail[] = " SX_Aura=";
constexpr int kDark = 0; // the effect counts the service's modes from 0

// The mode that each status poll of the run reported, in order.
std::vector<int> PolledModes(const std::string& log) {
    std::vector<int> modes;
    for (size_t at = 0; (at = log.find(kPollLine, at)) != std::string::npos; ++at) {
        const size_t value = at + std::strlen(kPollLine);
        const size_t end = log.find(kPollLineTail, value);
        if (end == std::string::npos || end - value > 2) continue; // the start-up line names no light flag
        modes.push_back(std::stoi(log.substr(value, end - value)));
    }
    return modes;
}

// A still clip: flat mid-grey frames, each with the same RPU, so that only the mode can change the picture.
std::string StillClip() {
    std::string clip = "YUV4MPEG2 W64 H36 F24:1 Ip C420jpeg\n";
    const size_t luma = size_t{kWidth} * kHeight;
    for (uint32_t f = 0; f < kFrames; ++f) {
        clip += "FRAME\n";
        clip.append(luma, static_cast<char>(140));
        clip.append(luma / 2, static_cast<char>(128));
    }
    return clip;
}

// One frame from the pipe, waiting at most kLongestRunMs for each piece of it; false at its end or on time-out.
bool ReadFrame(int fd, std::vector<uint8_t>& frame) {
    frame.resize(kFrameBytes);
    size_t got = 0;
    while (got < frame.size()) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, kLongestRunMs) != 1) return false;
        const ssize_t n = read(fd, frame.data() + got, frame.size() - got);
        if (n < 0 && errno == EAGAIN) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

ValueSet Ask(AppServiceConnection const& connection,
             std::initializer_list<std::pair<wchar_t const*, wchar_t const*>> entries) {
    ValueSet request;
    for (auto const& [key, value] : entries) request.Insert(key, winrt::box_value(value));
    return connection.SendMessageAsync(request).get().Message();
}

TEST_F(PlayerTest, AModeChosenOnTheSettingsPageChangesTheRunningPicture) {
    Write(File("still.y4m"), StillClip());
    std::string list;
    const std::string line = rpu_writer::ToHex(player::SceneRpu(0, {62, 3079, 1400})) + "\n";
    for (uint32_t f = 0; f < kFrames; ++f) list += line;
    Write(File("still.rpus"), list);
    const fs::path fifo = File("frames");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t player =
        Start({File("still.y4m").string(), "--rpus", File("still.rpus").string(), "--profile",
               SPX_SOURCE_DIR "/player/profiles/sample-panel.icc", "--raw", fifo.string(), "--verbose"});
    // Opened without blocking, so that a player that never starts writing fails the test instead of hanging it.
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    fcntl(fd, F_SETPIPE_SZ, 4096); // the smallest pipe: the player cannot run ahead of the reader

    std::vector<uint8_t> frame, steady;
    uint32_t read = 0;
    for (; read < kSteady; ++read) ASSERT_TRUE(ReadFrame(fd, frame)) << read;
    steady = frame;
    ASSERT_TRUE(ReadFrame(fd, frame));
    ++read;
    ASSERT_EQ(frame, steady) << "the still clip changes by itself";

    // As the settings page does: by name, over a connection of its own to the same service.
    setenv("SPECTRANE_HOME", home.c_str(), 1);
    AppServiceConnection page;
    page.AppServiceName(L"sxappservice");
    page.PackageFamilyName(L"Norvale.SpectraneHDR_q4hw2nmc8xt0v");
    ASSERT_EQ(page.OpenAsync().get(), AppServiceConnectionStatus::Success);
    const ValueSet reply = Ask(page, {{L"Command", L"SetPictureMode"}, {L"Data", L"SX_Dark"}});
    EXPECT_EQ(winrt::unbox_value_or<winrt::hstring>(reply.TryLookup(L"Status"), L""), L"OK");
    const uint32_t chosen = read;

    uint32_t changed = 0; // the first frame that shows another picture, counted from 0
    while (ReadFrame(fd, frame)) {
        if (changed == 0 && frame != steady) changed = read;
        ++read;
    }
    close(fd);
    page.Close();
    const Outcome run = Finish(player);
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 2000);
    ASSERT_NE(changed, 0u) << "the picture never changed";
    EXPECT_GE(changed, chosen);

    const std::vector<int> polled = PolledModes(run.err);
    ASSERT_EQ(polled.size(), (kFrames + kStatusPoll - 1) / kStatusPoll) << "a poll at frames 0, 48, 96 and so on";
    const auto reporting = std::find(polled.begin(), polled.end(), kDark);
    ASSERT_NE(reporting, polled.end()) << "no poll brought the new mode";
    const uint32_t reportedAt = static_cast<uint32_t>(reporting - polled.begin()) * kStatusPoll;
    EXPECT_LE(changed, reportedAt + 1) << "the poll at frame " << reportedAt << " brought the mode";
}

} // namespace
} // namespace player_test
