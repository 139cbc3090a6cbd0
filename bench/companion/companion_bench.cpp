// The companion service as its clients meet it: a request on an open connection, the first reply when the
// service has to be started, and what the service costs while it waits.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <winrt/Windows.ApplicationModel.AppService.h>

#include "platform/winrt/packages.h"

namespace {

using winrt::Windows::ApplicationModel::AppService::AppServiceConnection;
using winrt::Windows::ApplicationModel::AppService::AppServiceConnectionStatus;
using winrt::Windows::Foundation::Collections::ValueSet;

constexpr char kFamily[] = "Norvale.SpectraneHDR_q4hw2nmc8xt0v";

// A home of the benchmark's own, so that its services and settings are its alone.
std::filesystem::path const kHome = [] {
    auto home = std::filesystem::temp_directory_path() / ("companion-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("SPECTRANE_HOME", home.c_str(), 1);
    return home;
}();

AppServiceConnection Open() {
    AppServiceConnection connection;
    connection.AppServiceName(L"sxappservice");
    connection.PackageFamilyName(winrt::to_hstring(kFamily));
    if (connection.OpenAsync().get() != AppServiceConnectionStatus::Success) std::abort();
    return connection;
}

ValueSet Command(wchar_t const* command) {
    ValueSet request;
    request.Insert(L"Command", winrt::box_value(command));
    return request;
}

std::vector<pid_t> ServicePids() {
    std::vector<pid_t> pids;
    std::string marker = "SPECTRANE_HOME=" + kHome.string();
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (std::filesystem::canonical(entry.path() / "exe", error).filename() != "SXAppService") continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        std::string variable;
        while (std::getline(environ, variable, '\0'))
            if (variable == marker) pids.push_back(std::stoi(name));
    }
    return pids;
}

void EndServices() {
    for (pid_t pid : ServicePids()) {
        int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        kill(pid, SIGKILL);
        if (fd >= 0) {
            pollfd wait{fd, POLLIN, 0};
            poll(&wait, 1, 5000);
            close(fd);
        }
    }
}

// Processor time (user and system, in clock ticks) and resident memory (KiB) of a process.
std::pair<long, long> Usage(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stol(field);
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    long rss = 0;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) rss = std::stol(line.substr(6));
    return {ticks, rss};
}

void BM_ReadOnOpenConnection(benchmark::State& state) {
    auto connection = Open();
    connection.SendMessageAsync(Command(L"GetPictureMode")).get(); // the first run is behind us
    for (auto _ : state) {
        auto response = connection.SendMessageAsync(Command(L"GetPictureModeList")).get();
        benchmark::DoNotOptimize(response);
    }
    connection.Close();
}
BENCHMARK(BM_ReadOnOpenConnection)->Unit(benchmark::kMicrosecond);

void BM_FirstReplyFromColdStart(benchmark::State& state) {
    Open().SendMessageAsync(Command(L"GetPictureMode")).get(); // settings written once
    for (auto _ : state) {
        state.PauseTiming();
        EndServices();
        state.ResumeTiming();
        auto connection = Open();
        auto response = connection.SendMessageAsync(Command(L"StatusInfo")).get();
        benchmark::DoNotOptimize(response);
    }
    EndServices();
}
BENCHMARK(BM_FirstReplyFromColdStart)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_IdleService(benchmark::State& state) {
    EndServices();
    auto connection = Open();
    connection.SendMessageAsync(Command(L"StatusInfo")).get();
    auto pids = ServicePids();
    if (pids.size() != 1) std::abort();
    long ticks = 0, rss = 0;
    for (auto _ : state) {
        auto [before, unused] = Usage(pids[0]);
        // A client stays connected and says nothing: the service has nothing to do.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        auto [after, resident] = Usage(pids[0]);
        ticks = after - before;
        rss = resident;
    }
    state.counters["cpu_ticks_idle_2s"] = static_cast<double>(ticks);
    state.counters["rss_MiB"] = static_cast<double>(rss) / 1024.0;
    connection.Close();
    EndServices();
}
BENCHMARK(BM_IdleService)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
