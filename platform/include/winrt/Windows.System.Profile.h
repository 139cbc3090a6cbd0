#pragma once

// The version of the system: "DeviceFamilyVersion" is the decimal text of major << 48 | minor << 32 |
// build << 16 | revision.
#include <winrt/base.h>

namespace winrt::impl {
hstring device_family_version();
}

namespace winrt::Windows::System::Profile {

struct AnalyticsVersionInfo {
    hstring DeviceFamily() const { return L"Windows.Desktop"; }
    hstring DeviceFamilyVersion() const { return impl::device_family_version(); }
};

struct AnalyticsInfo {
    static AnalyticsVersionInfo VersionInfo() { return {}; }
};

} // namespace winrt::Windows::System::Profile
