#pragma once

// The app's settings page: the picture mode that the plug-in renders with, chosen from the service's list
// while the plug-in is rendering.
#include <winrt/Windows.ApplicationModel.AppService.h>
#include <winrt/Windows.UI.Xaml.Controls.h>

namespace SXClientApp {

using winrt::hstring;
using winrt::Windows::ApplicationModel::AppService::AppServiceConnection;
using winrt::Windows::ApplicationModel::AppService::AppServiceConnectionStatus;
using winrt::Windows::Foundation::IAsyncAction;
using winrt::Windows::Foundation::IAsyncOperation;
using winrt::Windows::Foundation::IInspectable;
using winrt::Windows::Foundation::Collections::IObservableVector;
using winrt::Windows::Foundation::Collections::ValueSet;
using winrt::Windows::UI::Xaml::DispatcherTimer;
using winrt::Windows::UI::Xaml::RoutedEventArgs;
using winrt::Windows::UI::Xaml::Controls::Button;
using winrt::Windows::UI::Xaml::Controls::ComboBox;
using winrt::Windows::UI::Xaml::Controls::SelectionChangedEventArgs;
using winrt::Windows::UI::Xaml::Controls::TextBlock;

// What opening the service connection yields: its status and, when it opened, the connection.
struct OpenedConnection {
    AppServiceConnectionStatus status = AppServiceConnectionStatus::Unknown;
    AppServiceConnection connection{nullptr};
};

struct MainPage : winrt::implements<MainPage, winrt::Windows::UI::Xaml::Controls::Page> {
    static hstring type_name() { return L"SXClientApp.MainPage"; }

    MainPage();

    // The page's markup and its named elements.
    void InitializeComponent();
    void Connect(int32_t connectionId, IInspectable const& target);

    winrt::fire_and_forget eventMainPageLoaded(IInspectable const& sender, RoutedEventArgs const& args);
    void _mainPageLoaded(IInspectable const& sender, RoutedEventArgs const& args);
    winrt::fire_and_forget eventViewModeChange(IInspectable const& sender, SelectionChangedEventArgs const& args);
    winrt::fire_and_forget dispatcherTimer_Tick(IInspectable const& sender, IInspectable const& args);
    void DispatcherTimerSetup();

    // The reply when its "Status" is "OK", otherwise none (a null value set).
    IAsyncOperation<ValueSet> SendAppMessage(ValueSet request);
    IAsyncOperation<OpenedConnection> CreateAppServiceConnectionAsync();
    static void DeleteAppServiceConnection();

    IAsyncAction GetDisplayStrings();
    // The combo position of the service's current mode; -1 when it is not in the list, -2 without a reply.
    IAsyncOperation<int32_t> GetPictureString();
    IAsyncAction CheckMFTRunningStatusAsync();
    IAsyncAction RestoreComboViewModeControl();
    IAsyncAction SetPictureModebyString(hstring modeName);
    hstring Translate(hstring const& modeName) const;

private:
    // Asks the user what to do about a service that cannot be reached; "Close" stops all further attempts.
    IAsyncAction ShowServiceError(hstring text);

    IObservableVector<hstring> listViewMode = winrt::single_threaded_observable_vector<hstring>();
    IObservableVector<hstring> listViewMode_disabled = winrt::single_threaded_observable_vector<hstring>();
    std::vector<hstring> modeNames; // the service's names; entry i belongs to combo position i
    std::array<hstring, 3> const internalStrings{L"SX_Dark", L"SX_Bright", L"SX_Vivid"};
    bool m_InitialSetup = true;
    bool gotInitialValue = false;
    bool m_mftRunningStatus = false;
    int32_t m_cntViewMode = 4;
    bool m_errorCondition = false;
    int32_t m_errorCount = 0;
    bool m_comboViewMode_disabled = false;
    // One service dialog at a time: while one is showing, further failures show none.
    bool m_dialogShowing = false;
    DispatcherTimer dispatcherTimer{nullptr};
    static AppServiceConnection globalServiceConnection;

    TextBlock AboutText{nullptr};
    TextBlock ReturnValue{nullptr};
    ComboBox comboViewMode{nullptr};
    Button InfoButton{nullptr};
    bool m_componentLoaded = false;
};

} // namespace SXClientApp
