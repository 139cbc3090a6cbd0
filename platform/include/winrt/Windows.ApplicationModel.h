/*
 * Exposes the running package's identity and install folder, and the chain of objects that lets an
 * app delay its suspension. A suspending handler goes from the event arguments to the operation,
 * takes a deferral there, saves its state and calls Complete before the deadline.
 */
#pragma once

// The app's package: its identity and where it is installed; suspension of the app.
#include <winrt/Windows.Storage.h>

namespace winrt::impl {
// Both members are const, so the identity cannot change once the package object exists.
struct package : virtual inspectable_base {
    package(hstring family_name, std::string installed_folder)
        : family(std::move(family_name)), folder(std::move(installed_folder)) {}
    hstring const family;
    std::string const folder;
};
std::shared_ptr<inspectable_base> current_package();

struct suspending_deferral : virtual inspectable_base {
    virtual void Complete() = 0;
};
struct suspending_operation : virtual inspectable_base {
    virtual Windows::Foundation::IInspectable GetDeferral() = 0;
    // The point in time by which the deferral has to be completed; work that runs past it may be
    // cut off by suspension.
    virtual Windows::Foundation::DateTime Deadline() = 0;
};
struct suspending_event_args : virtual inspectable_base {
    virtual Windows::Foundation::IInspectable SuspendingOperation() = 0;
};
} // namespace winrt::impl

namespace winrt::Windows::ApplicationModel {

// A plain value holding its own copy of the family name, so it remains usable after the Package is
// gone.
struct PackageId {
    hstring family;
    hstring FamilyName() const { return family; }
};

struct Package : impl::projected<impl::package> {
    using projected::projected;
    static Package Current() { return Package(impl::current_package()); }
    PackageId Id() const { return PackageId{abi()->family}; }
    Storage::StorageFolder InstalledLocation() const {
        // Builds a new folder object on each call from the stored path, so two calls give separate
        // objects for the same directory.
        return Storage::StorageFolder(std::make_shared<impl::storage_folder>(abi()->folder));
    }
};

struct SuspendingDeferral : impl::projected<impl::suspending_deferral> {
    using projected::projected;
    void Complete() const { abi()->Complete(); }
};

struct SuspendingOperation : impl::projected<impl::suspending_operation> {
    using projected::projected;
    SuspendingDeferral GetDeferral() const { return abi()->GetDeferral().as<SuspendingDeferral>(); }
    Foundation::DateTime Deadline() const { return abi()->Deadline(); }
};

struct SuspendingEventArgs : impl::projected<impl::suspending_event_args> {
    using projected::projected;
    // The qualified return type is needed because this method hides the type SuspendingOperation
    // within the struct.
    ApplicationModel::SuspendingOperation SuspendingOperation() const {
        return abi()->SuspendingOperation().as<ApplicationModel::SuspendingOperation>();
    }
};

} // namespace winrt::Windows::ApplicationModel
