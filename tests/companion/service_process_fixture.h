#pragma once

// The service as its own program: started by the first connection, found by its executable and home.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>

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

    // Waits for the process to end, at most the given time.
    static bool Ended(pid_t pid, int timeoutMs = 10'000) {
        int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) return true; // already gone
        pollfd wait{fd, POLLIN, 0};
        bool ended = poll(&wait, 1, timeoutMs) == 1;
        close(fd);
        return ended;
    }
};

} // namespace companion_test
