#pragma once

// The application: its window holds a frame that shows the settings page.
#include <winrt/Windows.UI.Xaml.Controls.h>

namespace SXClientApp {

using winrt::Windows::ApplicationModel::SuspendingEventArgs;
using winrt::Windows::ApplicationModel::Activation::IActivatedEventArgs;
using winrt::Windows::ApplicationModel::Activation::LaunchActivatedEventArgs;
using winrt::Windows::Foundation::IInspectable;
using winrt::Windows::UI::Xaml::Controls::Frame;
using winrt::Windows::UI::Xaml::Navigation::NavigationFailedEventArgs;

struct App : winrt::implements<App, winrt::Windows::UI::Xaml::Application> {
    App();

    void OnLaunched(LaunchActivatedEventArgs const& args) override;
    void OnActivated(IActivatedEventArgs const& args) override;
    void OnNavigationFailed(IInspectable const& sender, NavigationFailedEventArgs const& args);
    void OnSuspending(IInspectable const& sender, SuspendingEventArgs const& args);

private:
    void InitializeComponent();
    // The window's frame, made and installed when the window has none.
    Frame RootFrame();

    bool _contentLoaded = false;
};

// The app's page types, as the markup compiler lists them for the frame.
void RegisterXamlTypes();

struct Program {
    static void Main();
};

} // namespace SXClientApp

// The app's executable entry: starts the app's runtime, then the program.
extern "C" int InvokeMain(int argc, char** argv);
