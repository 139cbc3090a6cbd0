#pragma once

// The service as its own program: started by the first connection, found by its executable and home.
#include <chrono>
#include <signal.h>
#include <unistd.h>

#include <sys/socket.h>

#include <fstream>

#include "platform/winrt/channel.h"
#include "platform/winrt/packages.h"
#include "platform/winrt/value_codec.h"
#include "tests/companion/companion_fixture.h"
#include "tests/support/service_processes.h"

namespace companion_test {

using winrt::Windows::ApplicationModel::AppService::AppServiceConnection;
using winrt::Windows::ApplicationModel::AppService::AppServiceConnectionStatus;
using winrt::Windows::ApplicationModel::AppService::AppServiceResponseStatus;

class ServiceProcessTest : public CompanionTest {
protected:
    void SetUp() override {
        CompanionTest::SetUp();
        // Idle services end quickly here, so that a test sees them go.
        setenv("SPECTRANE_SERVICE_IDLE_MS", "200", 1);
    }
    void TearDown() override {
        for (pid_t pid : ServicePids()) kill(pid, SIGKILL);
        CompanionTest::TearDown();
    }

    static AppServiceConnection Connection(std::string const& family = kFamily,
                                           wchar_t const* service = L"sxappservice") {
        AppServiceConnection connection;
        connection.AppServiceName(service);
        connection.PackageFamilyName(winrt::to_hstring(family));
        return connection;
    }

    static ValueSet Send(AppServiceConnection const& connection, ValueSet const& request) {
        auto response = connection.SendMessageAsync(request).get();
        EXPECT_EQ(response.Status(), AppServiceResponseStatus::Success);
        return response.Message();
    }

    // The running service programs of this test's home.
    std::vector<pid_t> ServicePids() const { return service_processes::Serving(home.string()); }

    // Kills every process of the service after the wait: a random moment somewhere before, during or after its
    // write. The wait spins on the clock rather than counting yields, which on a loaded machine each give the
    // processor away for a time slice.
    void KillTheServiceAfter(std::chrono::microseconds wait) const {
        const auto moment = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < moment) {
        }
        for (pid_t pid : ServicePids()) {
            kill(pid, SIGKILL);
            ASSERT_TRUE(Ended(pid));
        }
    }

    // Waits for the process to end, at most the given time.
    static bool Ended(pid_t pid, std::chrono::milliseconds within = test_wait::kBound) {
        return service_processes::Ended(pid, within);
    }
};

// A client written by hand: the handshake, then whatever bytes the test sends.
class RawClient {
public:
    explicit RawClient(bool handshake) {
        m_fd = platform::winrt::ConnectUnixSocket(platform::winrt::ServiceSocketPath(kFamily, "sxappservice"));
        EXPECT_GE(m_fd, 0);
        platform::winrt::SetPatience(m_fd, 10'000, 10'000);
        if (handshake) {
            EXPECT_TRUE(Handshake());
        }
    }
    // Says who it is; true when the service takes it on.
    bool Handshake() {
        platform::winrt::Frame open;
        open.kind = platform::winrt::FrameKind::Open;
        platform::winrt::EncodeValueSet({{L"Service", box_value(L"sxappservice")}}, open.body);
        if (!platform::winrt::WriteFrame(m_fd, open)) return false;
        auto reply = platform::winrt::ReadFrame(m_fd);
        return reply && reply->kind == platform::winrt::FrameKind::OpenReply && reply->status == 0;
    }
    ~RawClient() { close(m_fd); }
    RawClient(RawClient const&) = delete;
    RawClient& operator=(RawClient const&) = delete;

    void SendBytes(std::vector<uint8_t> const& bytes) {
        EXPECT_EQ(send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    // A request frame with the given body, as many times as asked, without waiting for the peer; the count
    // of bytes that went.
    size_t SendRequests(std::vector<uint8_t> const& body, int times) {
        platform::winrt::Frame frame;
        frame.body = body;
        std::vector<uint8_t> bytes;
        for (int i = 0; i < times; ++i) {
            frame.id = static_cast<uint32_t>(i + 1);
            std::vector<uint8_t> one = FrameBytes(frame);
            bytes.insert(bytes.end(), one.begin(), one.end());
        }
        ssize_t sent = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return sent > 0 ? static_cast<size_t>(sent) : 0;
    }
    // The next frame, or nothing when none comes within the patience.
    std::optional<platform::winrt::Frame> Next() { return platform::winrt::ReadFrame(m_fd); }
    // True when the service closes the connection.
    bool Closed() {
        uint8_t byte;
        return recv(m_fd, &byte, 1, 0) == 0;
    }
    int fd() const { return m_fd; }

private:
    static std::vector<uint8_t> FrameBytes(platform::winrt::Frame const& frame) {
        std::vector<uint8_t> bytes;
        platform::winrt::PutU32(bytes, static_cast<uint32_t>(frame.body.size()));
        platform::winrt::PutU32(bytes, frame.id);
        bytes.push_back(static_cast<uint8_t>(platform::winrt::FrameKind::Request));
        bytes.push_back(0);
        platform::winrt::PutU16(bytes, 0);
        bytes.insert(bytes.end(), frame.body.begin(), frame.body.end());
        return bytes;
    }

    int m_fd = -1;
};

} // namespace companion_test
