#pragma once

// A fresh home for each test (its own settings, folders and service socket), the companion's package as the
// process's identity, and the machine's clock stopped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <variant>

#include <winrt/Windows.ApplicationModel.AppService.h>
#include <winrt/Windows.Storage.h>

#include "companion/service/SXServiceMain.h"
#include "platform/machine.h"
#include "tests/support/test_home.h"

namespace companion_test {

using winrt::box_value;
using winrt::hstring;
using winrt::Windows::Foundation::IInspectable;
using winrt::Windows::Foundation::Collections::IPropertySet;
using winrt::Windows::Foundation::Collections::ValueSet;

inline constexpr char kFamily[] = "Norvale.SpectraneHDR_q4hw2nmc8xt0v";
inline constexpr char kAccessFamily[] = "Norvale.SpectraneAccess_q4hw2nmc8xt0v";

// A value as a reply or a setting holds it.
using Value = std::variant<int32_t, float, std::wstring, int64_t>;

inline std::optional<Value> ValueOf(IInspectable const& boxed) {
    if (auto v = winrt::unbox_optional<int32_t>(boxed)) return Value(*v);
    if (auto v = winrt::unbox_optional<float>(boxed)) return Value(*v);
    if (auto v = winrt::unbox_optional<hstring>(boxed)) return Value(v->str());
    if (auto v = winrt::unbox_optional<int64_t>(boxed)) return Value(*v);
    return std::nullopt;
}

// Request values boxed as the plug-in sends them: a string, a 32-bit integer, a float.
inline IInspectable S(wchar_t const* text) {
    return box_value(text);
}
inline IInspectable I(int32_t value) {
    return box_value(value);
}
inline IInspectable F(float value) {
    return box_value(value);
}

inline ValueSet Message(std::initializer_list<std::pair<wchar_t const*, IInspectable>> entries) {
    ValueSet set;
    for (auto const& [key, value] : entries) set.Insert(key, value);
    return set;
}

inline ValueSet Command(wchar_t const* command) {
    return Message({{L"Command", box_value(command)}});
}

inline std::wstring StatusOf(ValueSet const& reply) {
    return winrt::unbox_value_or<hstring>(reply.TryLookup(L"Status"), L"<none>").str();
}

class CompanionTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        char const* base = std::getenv("SPECTRANE_HOME_BASE");
        if (!base) {
            std::string made = test_home::Base();
            setenv("SPECTRANE_HOME_BASE", made.c_str(), 1);
            base = std::getenv("SPECTRANE_HOME_BASE");
        }
        home = std::filesystem::path(base) / name;
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        setenv("SPECTRANE_HOME", home.c_str(), 1);
        platform::machine::RunAsPackage(kFamily);
        platform::machine::StopClock();
        platform::machine::Os() = {};
    }
    void TearDown() override {
        platform::machine::StopInProcessServices();
        platform::machine::HostServicesInProcess(false);
        platform::machine::StartClock();
        platform::machine::FailStorageWrites(0, 0);
        platform::machine::Monitors() = saved_monitors;
    }

    IPropertySet Store() const { return winrt::Windows::Storage::ApplicationData::Current().LocalSettings().Values(); }
    std::optional<Value> Stored(wchar_t const* key) const { return ValueOf(Store().TryLookup(key)); }
    std::filesystem::path LocalFolder() const { return home / "apps" / kFamily / "LocalState"; }
    std::filesystem::path SettingsFile() const { return home / "apps" / kFamily / "Settings" / "settings.dat"; }

    std::filesystem::path home;
    std::vector<platform::machine::Monitor> saved_monitors = platform::machine::Monitors();
};

// A service object driven directly, as the runtime drives it for one client.
class ServiceTest : public CompanionTest {
protected:
    ValueSet Ask(ValueSet const& request) { return service->HandleRequest(request); }
    ValueSet Ask(wchar_t const* command) { return Ask(Command(command)); }

    std::shared_ptr<SXAppService::SXServiceMain> service = std::make_shared<SXAppService::SXServiceMain>();
};

} // namespace companion_test
