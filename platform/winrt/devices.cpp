// The described machine's displays, identity and version, as the runtime reports them.
#include <mutex>

#include "platform/machine.h"
#include "platform/winrt/background_operation.h"
#include "winrt/Windows.Devices.Display.h"
#include "winrt/Windows.Security.ExchangeActiveSyncProvisioning.h"
#include "winrt/Windows.System.Profile.h"

namespace platform::machine {

namespace {
std::vector<Monitor> DefaultMonitors() {
    return {Monitor{"\\\\?\\DISPLAY#NRV0A1C#1&0&UID0#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}", MakeEdid("NRV", 0x0A1C),
                    true}};
}
} // namespace

// Never destroyed: the runtime's background threads read it, and they run on while the process ends (on
// Windows they have stopped before anything is torn down).
std::vector<Monitor>& Monitors() {
    static auto* monitors = new std::vector<Monitor>(DefaultMonitors());
    return *monitors;
}

std::vector<uint8_t> MakeEdid(char const (&letters)[4], uint16_t productCode) {
    std::vector<uint8_t> edid(128, 0);
    constexpr uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(kHeader, kHeader + 8, edid.begin());
    auto code = [&](int i) { return static_cast<unsigned>(letters[i] >= 64 ? letters[i] - 64 : letters[i]) & 31u; };
    unsigned id = code(0) << 10 | code(1) << 5 | code(2);
    edid[8] = static_cast<uint8_t>(id >> 8);
    edid[9] = static_cast<uint8_t>(id);
    edid[10] = static_cast<uint8_t>(productCode);
    edid[11] = static_cast<uint8_t>(productCode >> 8);
    edid[18] = 1; // EDID version 1.4
    edid[19] = 4;
    uint8_t sum = 0;
    for (int i = 0; i < 127; ++i) sum = static_cast<uint8_t>(sum + edid[i]);
    edid[127] = static_cast<uint8_t>(0x100 - sum);
    return edid;
}

DeviceIdentity& Device() {
    static DeviceIdentity identity;
    return identity;
}

} // namespace platform::machine

namespace winrt::impl {

using Windows::Foundation::IAsyncOperation;
using Windows::Foundation::IInspectable;

namespace {
constexpr wchar_t kMonitorSelector[] = L"System.Devices.InterfaceClassGuid:=\"{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}\"";
} // namespace

hstring display_monitor_selector() {
    return kMonitorSelector;
}

IAsyncOperation<IInspectable> find_all_devices(hstring const& selector) {
    return platform::winrt::InBackground([selector]() -> IInspectable {
        auto collection = std::make_shared<device_collection>();
        if (selector == kMonitorSelector) {
            for (auto const& monitor : platform::machine::Monitors())
                collection->devices.emplace_back(
                    std::make_shared<device_information>(to_hstring(monitor.deviceId), L"Generic Monitor"));
        }
        return IInspectable(std::static_pointer_cast<inspectable_base>(collection));
    });
}

IAsyncOperation<IInspectable> open_display_monitor(hstring const& id) {
    return platform::winrt::InBackground([id]() -> IInspectable {
        for (auto const& monitor : platform::machine::Monitors()) {
            if (to_hstring(monitor.deviceId) != id) continue;
            if (monitor.failsToOpen) throw hresult_error(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
            using Windows::Devices::Display::DisplayMonitorConnectionKind;
            auto kind = monitor.internal ? DisplayMonitorConnectionKind::Internal : DisplayMonitorConnectionKind::Wired;
            return IInspectable(std::make_shared<display_monitor>(monitor.edid, kind));
        }
        return nullptr;
    });
}

device_identity read_device_identity() {
    auto const& device = platform::machine::Device();
    return {to_hstring(device.systemManufacturer), to_hstring(device.systemProductName), to_hstring(device.systemSku)};
}

hstring device_family_version() {
    auto const& os = platform::machine::Os();
    uint64_t packed = uint64_t(os.major) << 48 | uint64_t(os.minor) << 32 | uint64_t(os.build & 0xFFFF) << 16;
    return hstring(std::to_wstring(packed));
}

} // namespace winrt::impl
