#pragma once

// The app-service client against the companion's real service program, started on demand in a fresh home
// per test. The test speaks to the service over a connection of its own to arrange the settings.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <roapi.h>
#include <winrt/Windows.ApplicationModel.AppService.h>
#include <winrt/Windows.Storage.h>

#include "platform/machine.h"
#include "sxrenderplugin/appservice/appservice.h"
#include "sxrenderplugin/appservice/service_request.h"
#include "tests/support/service_processes.h"
#include "tests/support/test_home.h"
#include "tests/support/wait.h"

namespace appservice_test {

using winrt::box_value;
using winrt::Windows::Foundation::IInspectable;
using winrt::Windows::Foundation::Collections::ValueSet;
namespace machine = platform::machine;
namespace app = ABI::Windows::ApplicationModel::AppService;

inline constexpr char kFamily[] = "Norvale.SpectraneHDR_q4hw2nmc8xt0v";
inline constexpr wchar_t kPluginPath[] = L"C:\\Program Files\\WindowsApps\\SpectraneHDR\\SpectranePlugin.dll";
inline constexpr wchar_t kAccessPluginPath[] = L"C:\\Program Files\\WindowsApps\\SpectraneAccess\\SpectranePlugin.dll";

class AppServiceClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        static const std::string base = test_home::Base();
        home = std::filesystem::path(base) / name;
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        setenv("SPECTRANE_HOME", home.c_str(), 1);
        machine::RunAsPackage(kFamily);
        machine::Os() = {};
        machine::AttachDebugger();
    }
    void TearDown() override {
        for (pid_t pid : ServicePids()) {
            kill(pid, SIGCONT);
            kill(pid, SIGKILL);
        }
        machine::DetachDebugger();
        if (machine::ClockStopped()) machine::StartClock();
    }

    // Arranges the service's settings over the test's own connection.
    ValueSet Ask(std::initializer_list<std::pair<wchar_t const*, IInspectable>> entries) {
        if (!companion) {
            companion = winrt::Windows::ApplicationModel::AppService::AppServiceConnection();
            companion.AppServiceName(L"sxappservice");
            companion.PackageFamilyName(winrt::to_hstring(kFamily));
            EXPECT_EQ(companion.OpenAsync().get(),
                      winrt::Windows::ApplicationModel::AppService::AppServiceConnectionStatus::Success);
        }
        ValueSet request;
        for (auto const& [key, value] : entries) request.Insert(key, value);
        return companion.SendMessageAsync(request).get().Message();
    }
    void StorePanelId(wchar_t const* identity) {
        winrt::Windows::Storage::ApplicationData::Current().LocalSettings().Values().Insert(L"S_Panel_ID",
                                                                                            box_value(identity));
    }

    // A connection as the pipeline hands it over: made and opened through the runtime's classes.
    static appservice::ComPtr<app::IAppServiceConnection> PipelineConnection() {
        appservice::RuntimeString name(RuntimeClass_Windows_ApplicationModel_AppService_AppServiceConnection);
        appservice::ComPtr<::IInspectable> instance;
        appservice::ComPtr<app::IAppServiceConnection> connection;
        EXPECT_EQ(RoActivateInstance(name.Get(), &instance), S_OK);
        EXPECT_EQ(instance.As(&connection), S_OK);
        appservice::RuntimeString service(L"sxappservice");
        appservice::RuntimeString family(AppServiceSupport::kFamily);
        connection->put_AppServiceName(service.Get());
        connection->put_PackageFamilyName(family.Get());
        appservice::ComPtr<app::IAsyncOperation_AppServiceConnectionStatus> open;
        EXPECT_EQ(connection->OpenAsync(&open), S_OK);
        auto opened = std::make_shared<appservice::ReplyEvent>();
        auto status = std::make_shared<app::AppServiceConnectionStatus>(
            app::AppServiceConnectionStatus::AppServiceConnectionStatus_Unknown);
        appservice::OnCompleted<app::AppServiceConnectionStatus>(open.Get(), [opened, status](auto* operation, auto) {
            operation->GetResults(status.get());
            opened->Signal();
        });
        EXPECT_TRUE(opened->Wait(INFINITE));
        EXPECT_EQ(*status, app::AppServiceConnectionStatus::AppServiceConnectionStatus_Success);
        return connection;
    }

    static size_t Count(std::string const& text) {
        size_t count = 0;
        for (auto const& line : machine::DebuggerOutput()) count += line.find(text) != std::string::npos;
        return count;
    }
    // Waits until a line holding the text has been logged `times` times.
    static ::testing::AssertionResult Logged(std::string const& text, size_t times = 1) {
        return test_wait::WaitFor("the log shows \"" + text + "\" " + std::to_string(times) + " times",
                                  [&] { return Count(text) >= times; });
    }

    // The running service programs of this test's home.
    std::vector<pid_t> ServicePids() const { return service_processes::Serving(home.string()); }
    static bool Ended(pid_t pid) { return service_processes::Ended(pid); }

    std::filesystem::path home;
    winrt::Windows::ApplicationModel::AppService::AppServiceConnection companion{nullptr};
};

} // namespace appservice_test
