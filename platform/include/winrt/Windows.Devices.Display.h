/*
 * Opens a monitor by its device interface id and reports its connection kind and raw EDID bytes.
 * Callers pass GetDeviceSelector to DeviceInformation::FindAllAsync, then hand the id of a found
 * device to FromInterfaceIdAsync.
 */
#pragma once

// Display monitors: their identity data (EDID) and how they are attached.
#include <winrt/Windows.Devices.Enumeration.h>

namespace winrt::Windows::Devices::Display {
enum class DisplayMonitorConnectionKind : int32_t { Internal = 0, Wired = 1, Wireless = 2, Virtual = 3 };
enum class DisplayMonitorDescriptorKind : int32_t { Edid = 0, DisplayId = 1 };
} // namespace winrt::Windows::Devices::Display

namespace winrt::impl {
struct display_monitor : virtual inspectable_base {
    display_monitor(std::vector<uint8_t> edid_bytes,
                    Windows::Devices::Display::DisplayMonitorConnectionKind connection_kind)
        : edid(std::move(edid_bytes)), kind(connection_kind) {}
    // Taken over once at construction, so later descriptor reads return the same bytes without
    // asking the device again.
    std::vector<uint8_t> const edid;
    Windows::Devices::Display::DisplayMonitorConnectionKind const kind;
};
hstring display_monitor_selector();
Windows::Foundation::IAsyncOperation<Windows::Foundation::IInspectable> open_display_monitor(hstring const& id);
} // namespace winrt::impl

namespace winrt::Windows::Devices::Display {

struct DisplayMonitor : impl::projected<impl::display_monitor> {
    using projected::projected;
    static hstring GetDeviceSelector() { return impl::display_monitor_selector(); }
    static Foundation::IAsyncOperation<DisplayMonitor> FromInterfaceIdAsync(hstring const& deviceInterfaceId) {
        // cast_operation turns a null result into a null DisplayMonitor, so callers should test
        // the monitor before using it.
        return impl::cast_operation<DisplayMonitor>(impl::open_display_monitor(deviceInterfaceId));
    }
    DisplayMonitorConnectionKind ConnectionKind() const { return abi()->kind; }
    com_array<uint8_t> GetDescriptor(DisplayMonitorDescriptorKind kind) const {
        // Asking for DisplayId yields an empty array, not an error, so check the size before
        // parsing.
        if (kind != DisplayMonitorDescriptorKind::Edid) return {};
        // Copies the bytes, so the caller may change or keep the array independently of the
        // monitor.
        return com_array<uint8_t>(abi()->edid.begin(), abi()->edid.end());
    }
};

} // namespace winrt::Windows::Devices::Display
