#pragma once

// The device's identity and its internal panel's identity, read from the monitors' EDID.
#include <span>

#include <winrt/Windows.Foundation.h>

#include "companion/service/settings_store.h"

namespace SXAppService {

struct SystemSupportClass {
    // Manufacturer, SKU, product name and panel identity (empty when none is known). The first identity found
    // is kept in "S_Panel_ID"; until then every call examines the monitors, waiting for them.
    static std::array<hstring, 4> ReadSystemInformation(SettingsTransaction& settings);
    static std::array<hstring, 3> ComputerInfo();
    // The identity of the last internal monitor with an accepted EDID, or empty.
    static winrt::Windows::Foundation::IAsyncOperation<hstring> MonitorInfo();
    // Three manufacturer letters and the product code in four upper-case hexadecimal digits, or nothing.
    static std::optional<hstring> ParseData(std::span<uint8_t const> edid);
};

} // namespace SXAppService
