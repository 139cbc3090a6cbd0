/*
 * Gives the app value-type handles over shared implementation objects for its settings, folders
 * and files. ApplicationData::Current() is the entry point: LocalSettings() leads on to the
 * property set, LocalFolder() to lookups and copies. Folder and file handles read the path from
 * their object and pass it as plain text to the impl functions. Those return operations on an
 * untyped IInspectable, which the handles convert to the type the caller expects.
 */
#pragma once

// The app's storage: its settings (a persistent map of boxed values) and its folders and files.
#include <winrt/Windows.Foundation.Collections.h>

namespace winrt::Windows::Storage {

// Defined ahead of the impl section because copy_file takes it by value in its signature.
enum class NameCollisionOption : int32_t { GenerateUniqueName = 0, ReplaceExisting = 1, FailIfExists = 2 };

struct StorageFolder;
struct StorageFile;

} // namespace winrt::Windows::Storage

namespace winrt::impl {

// Common base of folders and files, which is what lets IStorageItem hold either kind. The virtual
// inheritance leaves one inspectable_base in an object however many of its bases derive from it,
// and it also means that getting from that base back to a concrete type takes a dynamic cast.
struct storage_item : virtual inspectable_base {
    explicit storage_item(std::string item_path) : path(std::move(item_path)) {}
    // Fixed at construction, so one object keeps giving the same Path() and Name(); a different
    // location needs a new object.
    std::string const path; // where the item lives, in the layer's file system
};
struct storage_folder : storage_item {
    using storage_item::storage_item;
};
struct storage_file : storage_item {
    using storage_item::storage_item;
};

struct application_data_container : virtual inspectable_base {
    virtual Windows::Foundation::Collections::IPropertySet Values() = 0;
};

// Both members return a plain IInspectable because the projected container and folder types are
// defined only further down; ApplicationData converts the results with as<>.
struct application_data : virtual inspectable_base {
    virtual Windows::Foundation::IInspectable LocalSettings() = 0;
    virtual Windows::Foundation::IInspectable LocalFolder() = 0;
};

std::shared_ptr<inspectable_base> current_application_data();
// The result is untyped here because IStorageItem does not exist yet at this point;
// TryGetItemAsync restores the type.
Windows::Foundation::IAsyncOperation<Windows::Foundation::IInspectable> try_get_item(std::string const& folder,
                                                                                     hstring const& name);
Windows::Foundation::IAsyncOperation<Windows::Foundation::IInspectable>
copy_file(std::string const& from, std::string const& folder, hstring const& name,
          Windows::Storage::NameCollisionOption option);
Windows::Foundation::IAsyncOperation<Windows::Foundation::IInspectable> file_from_uri(hstring const& uri);
hstring item_name(std::string const& path);

} // namespace winrt::impl

namespace winrt::Windows::Storage {

struct IStorageItem : impl::projected<impl::storage_item> {
    using projected::projected;
    hstring Path() const { return to_hstring(abi()->path); }
    hstring Name() const { return impl::item_name(abi()->path); }
};

// Not derived from IStorageItem, although the object behind it is a storage_item, so Path() and
// Name() are repeated here and in StorageFile. A change to one needs the same change in the
// others.
struct StorageFolder : impl::projected<impl::storage_folder> {
    using projected::projected;
    hstring Path() const { return to_hstring(abi()->path); }
    hstring Name() const { return impl::item_name(abi()->path); }
    // The file or folder of that name, or none.
    Foundation::IAsyncOperation<IStorageItem> TryGetItemAsync(hstring const& name) const {
        return impl::cast_operation<IStorageItem>(impl::try_get_item(abi()->path, name));
    }
};

struct StorageFile : impl::projected<impl::storage_file> {
    using projected::projected;
    hstring Path() const { return to_hstring(abi()->path); }
    hstring Name() const { return impl::item_name(abi()->path); }
    Foundation::IAsyncOperation<StorageFile>
    CopyAsync(StorageFolder const& folder, hstring const& name,
              NameCollisionOption option = NameCollisionOption::FailIfExists) const {
        // Only paths cross over, not the two objects: copying "/a/x.txt" to folder "/b" as "y.txt"
        // without an option calls copy_file("/a/x.txt", "/b", "y.txt", FailIfExists). Replacing an
        // existing file has to be asked for explicitly.
        return impl::cast_operation<StorageFile>(impl::copy_file(abi()->path, folder.abi()->path, name, option));
    }
    // "ms-appx:///..." names a file of the app's package, "ms-appdata:///local/..." one of its local folder.
    static Foundation::IAsyncOperation<StorageFile> GetFileFromApplicationUriAsync(Foundation::Uri const& uri) {
        return impl::cast_operation<StorageFile>(impl::file_from_uri(uri.AbsoluteUri()));
    }
};

struct ApplicationDataContainer : impl::projected<impl::application_data_container> {
    using projected::projected;
    Foundation::Collections::IPropertySet Values() const { return abi()->Values(); }
};

struct ApplicationData : impl::projected<impl::application_data> {
    using projected::projected;
    // The data of the package that this process runs as; refused outside a package.
    static ApplicationData Current() { return ApplicationData(impl::current_application_data()); }
    ApplicationDataContainer LocalSettings() const { return abi()->LocalSettings().as<ApplicationDataContainer>(); }
    StorageFolder LocalFolder() const { return abi()->LocalFolder().as<StorageFolder>(); }
};

} // namespace winrt::Windows::Storage
