/*
 * Starts the app and brings its window to the settings page. InvokeMain sets up the runtime and
 * Program::Main creates the App, whose constructor registers the page type before a launch or
 * activation can navigate to it. Both of those entry points share the window's one frame through
 * RootFrame and navigate only while that frame is empty, so a repeated launch keeps the page and
 * its state.
 */
#include "companion/app/App.h"

#include "companion/app/MainPage.h"

namespace SXClientApp {

using winrt::Windows::ApplicationModel::Activation::ActivationKind;
using winrt::Windows::UI::Xaml::Window;

App::App() {
    InitializeComponent();
    Suspending([this](IInspectable const& sender, SuspendingEventArgs const& args) { OnSuspending(sender, args); });
}

void App::InitializeComponent() {
    if (_contentLoaded) return;
    _contentLoaded = true;
    RegisterXamlTypes();
}

Frame App::RootFrame() {
    Frame rootFrame{nullptr};
    // Content that is not a Frame gives null here and is replaced below, just as missing content
    // is.
    if (auto content = Window::Current().Content()) rootFrame = content.try_as<Frame>();
    if (!rootFrame) {
        rootFrame = Frame();
        rootFrame.NavigationFailed([this](IInspectable const& sender, NavigationFailedEventArgs const& args) {
            OnNavigationFailed(sender, args);
        });
        Window::Current().Content(rootFrame);
    }
    return rootFrame;
}

void App::OnLaunched(LaunchActivatedEventArgs const& args) {
    bool fresh = !Window::Current().Content();
    Frame rootFrame = RootFrame();
    if (fresh) {
        // Nothing depends on how the app ended last time.
        [[maybe_unused]] auto previous = args.PreviousExecutionState();
    }
    // A prelaunch stops with the frame installed but empty and the window not activated. The
    // user's later launch then finds that frame, sees no content in it, and only then navigates
    // and activates.
    if (args.PrelaunchActivated()) return;
    if (!rootFrame.Content()) rootFrame.Navigate(winrt::xaml_typename<MainPage>(), winrt::box_value(args.Arguments()));
    Window::Current().Activate();
}

void App::OnActivated(IActivatedEventArgs const& args) {
    // Other kinds of activation leave the window untouched.
    if (args.Kind() != ActivationKind::Protocol) return;
    Frame rootFrame = RootFrame();
    if (!rootFrame.Content() && !rootFrame.Navigate(winrt::xaml_typename<MainPage>()))
        throw winrt::hresult_error(E_FAIL, L"Failed to create initial page");
    Window::Current().Activate();
}

void App::OnNavigationFailed(IInspectable const&, NavigationFailedEventArgs const& args) {
    throw winrt::hresult_error(E_FAIL, L"Failed to load Page " + args.SourcePageType().Name);
}

void App::OnSuspending(IInspectable const&, SuspendingEventArgs const& args) {
    // Nothing is saved: a new page reads everything from the service again.
    auto deferral = args.SuspendingOperation().GetDeferral();
    deferral.Complete();
}

void RegisterXamlTypes() {
    // The factory runs when a page is asked for by this name, not at registration.
    winrt::impl::register_page_type(MainPage::type_name(), [] {
        return std::dynamic_pointer_cast<winrt::impl::page>(winrt::make<MainPage>().object());
    });
}

void Program::Main() {
    winrt::Windows::UI::Xaml::Application::Start([](auto&&) { winrt::make<App>(); });
}

} // namespace SXClientApp

extern "C" int InvokeMain(int, char**) {
    // The apartment has to be initialised before Start, the first Windows Runtime call made here.
    winrt::init_apartment();
    SXClientApp::Program::Main();
    return 0;
}
