/*
 * Identifies the device and its internal panel. ReadSystemInformation returns a stored panel
 * identity when there is one; otherwise MonitorInfo runs FindInternalPanel on a background thread,
 * which passes the monitors' EDID through ParseData, and an identity found this way is stored for
 * later calls. A WinRT error during the monitor search yields an empty or earlier found identity
 * instead of an exception.
 */
#include "companion/service/SystemSupportClass.h"

#include <cstdio>

#include <winrt/Windows.Devices.Display.h>
#include <winrt/Windows.Devices.Enumeration.h>
#include <winrt/Windows.Security.ExchangeActiveSyncProvisioning.h>

namespace SXAppService {

using winrt::Windows::Devices::Display::DisplayMonitor;
using winrt::Windows::Devices::Display::DisplayMonitorConnectionKind;
using winrt::Windows::Devices::Display::DisplayMonitorDescriptorKind;
using winrt::Windows::Devices::Enumeration::DeviceInformation;

namespace {

// VESA Enhanced EDID base block.
constexpr size_t kEdidBaseBlockBytes = 128;
constexpr uint8_t kEdidHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr size_t kManufacturerOffset = 8; // big-endian, three 5-bit letters, 1 = 'A'
constexpr size_t kProductCodeOffset = 10; // little-endian

void Trace(std::string const& line) {
#ifndef NDEBUG
    std::fprintf(stderr, "%s\n", line.c_str());
#else
    (void)line;
#endif
}

wchar_t Letter(unsigned code) {
    // Codes 1 to 26 map to A to Z, since 64 + 1 is 'A'; 0 becomes the digit 0, so the identity
    // keeps its length.
    return code == 0 ? L'0' : static_cast<wchar_t>(64 + code);
}

} // namespace

std::optional<hstring> SystemSupportClass::ParseData(std::span<uint8_t const> edid) {
    // The size is checked first because the header comparison and the fixed offsets below read
    // without bounds checks; a longer EDID with extension blocks passes.
    if (edid.size() < kEdidBaseBlockBytes) {
        Trace("Not Valid Edid Size");
        return std::nullopt;
    }
    if (!std::equal(std::begin(kEdidHeader), std::end(kEdidHeader), edid.begin())) {
        Trace("Error in Edid header");
        return std::nullopt;
    }
    unsigned high = edid[kManufacturerOffset];
    unsigned low = edid[kManufacturerOffset + 1];
    // The letters are packed across two bytes: 0x04 0x43 gives 1, 2 and 3, hence "ABC". The middle
    // one takes two bits from the first byte and three from the second.
    std::wstring identity = {Letter((high >> 2) & 31), Letter(((high & 3) << 3) + (low >> 5)), Letter(low & 31)};
    // Upper case, as the panel-specific profile files are named.
    wchar_t code[8];
    // Bytes 0x34 0x12 give 0x1234 and the text "1234"; the largest value, 0xFFFF, still needs only
    // four digits, so the terminator fits.
    std::swprintf(code, std::size(code), L"%04X",
                  unsigned(edid[kProductCodeOffset]) + 256u * edid[kProductCodeOffset + 1]);
    return hstring(identity + code);
}

std::array<hstring, 3> SystemSupportClass::ComputerInfo() {
    winrt::Windows::Security::ExchangeActiveSyncProvisioning::EasClientDeviceInformation device;
    return {device.SystemManufacturer(), device.SystemSku(), device.SystemProductName()};
}

namespace {

// The monitors in the order found; a failure ends the search with what was found before it.
hstring FindInternalPanel() {
    hstring result;
    try {
        auto devices = DeviceInformation::FindAllAsync(DisplayMonitor::GetDeviceSelector()).get();
        for (auto const& device : devices.items()) {
            auto monitor = DisplayMonitor::FromInterfaceIdAsync(device.Id()).get();
            if (!monitor) continue;
            auto identity = SystemSupportClass::ParseData(monitor.GetDescriptor(DisplayMonitorDescriptorKind::Edid));
            if (!identity || identity->empty()) continue;
            Trace("Edid ID " + winrt::to_string(*identity));
            // The loop does not stop here, so with two internal panels the later one wins.
            if (monitor.ConnectionKind() == DisplayMonitorConnectionKind::Internal) {
                result = *identity;
                Trace("Internal Display");
            }
        }
    } catch (winrt::hresult_error const&) {
    }
    return result;
}

} // namespace

winrt::Windows::Foundation::IAsyncOperation<hstring> SystemSupportClass::MonitorInfo() {
    // The search blocks in get(), so it leaves the calling thread first; ReadSystemInformation
    // runs ComputerInfo meanwhile and then waits for the result.
    co_await winrt::resume_background();
    co_return FindInternalPanel();
}

std::array<hstring, 4> SystemSupportClass::ReadSystemInformation(SettingsTransaction& settings) {
    // A stored identity that is not text stands for none: the monitors are examined again and it is replaced.
    if (auto stored = TextOf(settings.TryLookup(kPanelId))) {
        auto info = ComputerInfo();
        return {info[0], info[1], info[2], *stored};
    }
    auto search = MonitorInfo();
    auto info = ComputerInfo();
    hstring identity = search.get();
    if (!identity.empty()) settings.Insert(kPanelId, winrt::box_value(identity));
    return {info[0], info[1], info[2], identity};
}

} // namespace SXAppService
