/*
 * Finds devices matching a selector string and returns their ids and names as a typed collection.
 * The layer's search yields untyped objects, which are converted to DeviceInformation as they are
 * read.
 */
#pragma once

// Finding devices by their class.
#include <winrt/Windows.Foundation.h>

namespace winrt::impl {
struct device_information : virtual inspectable_base {
    explicit device_information(hstring device_id, hstring device_name)
        : id(std::move(device_id)), name(std::move(device_name)) {}
    hstring const id;
    hstring const name;
};
struct device_collection : virtual inspectable_base {
    std::vector<Windows::Foundation::IInspectable> devices;
};
Windows::Foundation::IAsyncOperation<Windows::Foundation::IInspectable> find_all_devices(hstring const& selector);
} // namespace winrt::impl

namespace winrt::Windows::Devices::Enumeration {

struct DeviceInformation : impl::projected<impl::device_information> {
    using projected::projected;
    hstring Id() const { return abi()->id; }
    hstring Name() const { return abi()->name; }
    // Writing struct in the return type declares the collection ahead of its definition; the body
    // therefore has to follow that definition, at the end of the namespace.
    static Foundation::IAsyncOperation<struct DeviceInformationCollection> FindAllAsync(hstring const& selector);
};

struct DeviceInformationCollection : impl::projected<impl::device_collection> {
    using projected::projected;
    uint32_t Size() const { return static_cast<uint32_t>(abi()->devices.size()); }
    DeviceInformation GetAt(uint32_t index) const {
        // With three devices, indexes 0 to 2 are valid and 3 throws; an empty collection refuses
        // any index.
        if (index >= Size()) throw hresult_out_of_bounds();
        return abi()->devices[index].as<DeviceInformation>();
    }
    // Builds a new vector in the collection's order, so loops should call it once and keep the
    // result.
    std::vector<DeviceInformation> items() const {
        std::vector<DeviceInformation> out;
        for (auto const& device : abi()->devices) out.push_back(device.as<DeviceInformation>());
        return out;
    }
};

inline Foundation::IAsyncOperation<DeviceInformationCollection>
DeviceInformation::FindAllAsync(hstring const& selector) {
    // A null search result becomes a null collection and a failure stays the same failure.
    return impl::cast_operation<DeviceInformationCollection>(impl::find_all_devices(selector));
}

} // namespace winrt::Windows::Devices::Enumeration
