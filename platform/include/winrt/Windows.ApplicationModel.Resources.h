#pragma once

// The app's resource strings, from the package's Strings/<language>/Resources.resw.
#include <winrt/base.h>

namespace winrt::impl {
hstring resource_string(hstring const& name);
}

namespace winrt::Windows::ApplicationModel::Resources {

struct ResourceLoader {
    static ResourceLoader GetForCurrentView() { return {}; }
    // The text of the named string, or empty when the package has none of that name.
    hstring GetString(hstring const& name) const { return impl::resource_string(name); }
};

} // namespace winrt::Windows::ApplicationModel::Resources
