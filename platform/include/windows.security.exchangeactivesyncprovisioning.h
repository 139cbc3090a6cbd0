/*
 * Declares the interface that hands out the device's manufacturer, product name and SKU strings,
 * with the class name used to ask for its implementation.
 */
#pragma once

// The client device's identity at the binary interface.
#include <inspectable.h>
#include <spx_uuid.h>

#define RuntimeClass_Windows_Security_ExchangeActiveSyncProvisioning_EasClientDeviceInformation                        \
    L"Windows.Security.ExchangeActiveSyncProvisioning.EasClientDeviceInformation"

namespace ABI::Windows::Security::ExchangeActiveSyncProvisioning {

// Declaration order fixes the vtable slots, so implementer and callers must be built against the
// same order. By Windows Runtime convention the caller owns the HSTRING it receives.
struct IEasClientDeviceInformation : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_SystemManufacturer(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SystemProductName(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SystemSku(HSTRING* value) = 0;
};
SPX_DEFINE_UUID(IEasClientDeviceInformation, "54DFD981-1968-4CA3-B958-E595D16505EB");

} // namespace ABI::Windows::Security::ExchangeActiveSyncProvisioning
