/*
 * Leads from a device interface id to the monitor's properties. The statics interface starts an
 * asynchronous lookup, and once that operation has completed, its GetResults hands out the
 * IDisplayMonitor to read. Getters return their value through the pointer and their success
 * through the HRESULT.
 */
#pragma once

// Display monitors at the binary interface: how a monitor is attached and what it reports of its colours.
#include <spx_uuid.h>
#include <windows.foundation.h>

#define RuntimeClass_Windows_Devices_Display_DisplayMonitor L"Windows.Devices.Display.DisplayMonitor"

namespace ABI::Windows::Devices::Display {

enum class DisplayMonitorConnectionKind : int {
    DisplayMonitorConnectionKind_Internal = 0,
    DisplayMonitorConnectionKind_Wired = 1,
    DisplayMonitorConnectionKind_Wireless = 2,
    DisplayMonitorConnectionKind_Virtual = 3
};

// Callers reach these methods by their position in the vtable, so reordering or inserting one
// breaks binaries built against the old order.
struct IDisplayMonitor : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_ConnectionKind(DisplayMonitorConnectionKind* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RedPrimary(Foundation::Point* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_GreenPrimary(Foundation::Point* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BluePrimary(Foundation::Point* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WhitePoint(Foundation::Point* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MaxLuminanceInNits(FLOAT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MinLuminanceInNits(FLOAT* value) = 0;
};
SPX_DEFINE_UUID(IDisplayMonitor, "1F6B15D4-1D01-4C51-87E2-6F954A772B59");

// Derives from IInspectable and not from IDisplayMonitor, so it is obtained by QueryInterface on
// the monitor, which may fail, and not by a cast.
struct IDisplayMonitor2 : IInspectable {
    // The monitor takes Spectrane video in its HDR mode.
    virtual HRESULT STDMETHODCALLTYPE get_IsSpectraneSupportedInHdrMode(boolean* value) = 0;
};
SPX_DEFINE_UUID(IDisplayMonitor2, "023018E6-CB23-5830-96DF-A7BF6E602577");

using DisplayMonitorOperation = Foundation::IAsyncOperation<IDisplayMonitor*>;
using DisplayMonitorHandler = Foundation::IAsyncOperationCompletedHandler<IDisplayMonitor*>;

struct IDisplayMonitorStatics : IInspectable {
    // A success code here says only that the lookup has started; whether a monitor was found shows
    // when the operation finishes.
    virtual HRESULT STDMETHODCALLTYPE FromInterfaceIdAsync(HSTRING deviceInterfaceId,
                                                           DisplayMonitorOperation** operation) = 0;
};
SPX_DEFINE_UUID(IDisplayMonitorStatics, "6EAE698F-A228-4C05-821D-B695D667DE8E");

} // namespace ABI::Windows::Devices::Display

// A generic interface has no identifier of its own, so each instance that is queried for needs its
// own binding.
SPX_DEFINE_UUID(ABI::Windows::Devices::Display::DisplayMonitorOperation, "9A88C0A6-3A09-5C6D-8E1B-2B4A7E4F61D2");
SPX_DEFINE_UUID(ABI::Windows::Devices::Display::DisplayMonitorHandler, "5C3B1F7E-0D84-5B2A-9F61-7E2C4D8A3B05");
