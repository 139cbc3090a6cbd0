/*
 * Takes the device identity once, while the object is being constructed, and answers its accessors
 * from that private copy, so the manufacturer, product name and SKU read from one object belong to
 * the same reading.
 */
#pragma once

// The client device's identity as the system reports it.
#include <winrt/base.h>

namespace winrt::impl {
struct device_identity {
    hstring manufacturer, productName, sku;
};
device_identity read_device_identity();
} // namespace winrt::impl

namespace winrt::Windows::Security::ExchangeActiveSyncProvisioning {

struct EasClientDeviceInformation {
    EasClientDeviceInformation() : m_identity(impl::read_device_identity()) {}
    hstring SystemManufacturer() const { return m_identity.manufacturer; }
    hstring SystemProductName() const { return m_identity.productName; }
    hstring SystemSku() const { return m_identity.sku; }

private:
    impl::device_identity m_identity;
};

} // namespace winrt::Windows::Security::ExchangeActiveSyncProvisioning
