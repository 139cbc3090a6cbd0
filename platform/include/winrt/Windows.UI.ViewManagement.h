#pragma once

// The app's view: preferred sizes and the title bar. A terminal has neither, so they are kept and not used.
#include <winrt/Windows.UI.Xaml.h>

namespace winrt::Windows::Foundation {
struct Size {
    float Width, Height;
};
} // namespace winrt::Windows::Foundation

namespace winrt::Windows::UI::ViewManagement {

enum class ApplicationViewWindowingMode : int32_t { Auto = 0, PreferredLaunchViewSize = 1, FullScreen = 2 };

struct ApplicationViewTitleBar {
    void BackgroundColor(UI::Color) const {}
};

struct ApplicationView {
    static ApplicationView GetForCurrentView() { return {}; }
    static void PreferredLaunchViewSize(Foundation::Size) {}
    static void PreferredLaunchWindowingMode(ApplicationViewWindowingMode) {}
    void SetPreferredMinSize(Foundation::Size) const {}
    ApplicationViewTitleBar TitleBar() const { return {}; }
};

} // namespace winrt::Windows::UI::ViewManagement
