#include "companion/app/MainPage.h"

#include <chrono>
#include <coroutine>

#include <winrt/Windows.ApplicationModel.Resources.h>
#include <winrt/Windows.UI.Popups.h>
#include <winrt/Windows.UI.ViewManagement.h>

namespace SXClientApp {

using winrt::box_value;
using winrt::Windows::ApplicationModel::AppService::AppServiceResponse;
using winrt::Windows::ApplicationModel::Resources::ResourceLoader;
using winrt::Windows::UI::Xaml::Visibility;

namespace {

constexpr wchar_t kServiceName[] = L"sxappservice";
// A reply that has not come by then will not come: the service is stuck or the reply was lost. The request then
// fails as a failed send does, so that the page neither waits for ever nor keeps a connection that answers
// nothing.
constexpr std::chrono::seconds kReplyTimeout{10};

hstring Resource(hstring const& name) {
    return ResourceLoader::GetForCurrentView().GetString(name);
}

hstring TextOf(IInspectable const& value) {
    if (auto text = winrt::unbox_optional<hstring>(value)) return *text;
    if (auto number = winrt::unbox_optional<int32_t>(value)) return winrt::to_hstring(*number);
    return {};
}

// The opening of the shared connection that is under way, and the requests that wait for it. The page's
// requests are not serialised, so a poll and a choice can both find no connection; the second waits for the
// first one's opening instead of sending on a connection that is not open yet. UI thread only.
struct ConnectionOpening {
    bool active = false;
    std::vector<std::coroutine_handle<>> waiting;

    bool await_ready() const noexcept { return !active; }
    void await_suspend(std::coroutine_handle<> request) { waiting.push_back(request); }
    void await_resume() const noexcept {}

    void Begin() { active = true; }
    void Finish() {
        active = false;
        auto resumed = std::move(waiting);
        waiting.clear();
        for (auto request : resumed) request.resume();
    }
};
ConnectionOpening g_opening;

ValueSet Request(wchar_t const* command) {
    ValueSet request;
    request.Insert(L"Command", box_value(command));
    return request;
}

} // namespace

AppServiceConnection MainPage::globalServiceConnection{nullptr};

MainPage::MainPage() {
    InitializeComponent();
    Loaded([this](IInspectable const& sender, IInspectable const& args) {
        _mainPageLoaded(sender, RoutedEventArgs(args));
    });

    using namespace winrt::Windows::UI::ViewManagement;
    ApplicationView::PreferredLaunchViewSize({675, 500});
    ApplicationView::GetForCurrentView().SetPreferredMinSize({500, 500});
    ApplicationView::PreferredLaunchWindowingMode(ApplicationViewWindowingMode::PreferredLaunchViewSize);

    // Status texts are written here but never shown.
    ReturnValue.Visibility(Visibility::Collapsed);

    listViewMode.Append(Resource(L"ControlPictureModeListOption0"));
    listViewMode.Append(Resource(L"ControlPictureModeListOption1"));
    listViewMode.Append(Resource(L"ControlPictureModeListOption2"));
    listViewMode.Append(Resource(L"ControlPictureModeListOptionSX_Aura"));
    m_cntViewMode = 4;
    listViewMode_disabled.Append(Resource(L"ControlPictureModeListDefault"));
}

void MainPage::_mainPageLoaded(IInspectable const&, RoutedEventArgs const&) {
    using namespace std::chrono;
    sys_seconds now{seconds(winrt::clock::to_time_t(winrt::clock::now()))};
    int year = static_cast<int>(year_month_day(floor<days>(now)).year());
    std::wstring text(AboutText.Text());
    constexpr std::wstring_view kYear = L"{YEAR}";
    if (size_t at = text.find(kYear); at != std::wstring::npos) text.replace(at, kYear.size(), std::to_wstring(year));
    AboutText.Text(text);
}

winrt::fire_and_forget MainPage::eventMainPageLoaded(IInspectable const&, RoutedEventArgs const&) {
    auto strong = get_strong();
    winrt::Windows::UI::ViewManagement::ApplicationView::GetForCurrentView().TitleBar().BackgroundColor(
        winrt::Windows::UI::Colors::Black());
    co_await GetDisplayStrings();
    co_await GetPictureString();
    co_await CheckMFTRunningStatusAsync();
    // The direct tick below then always switches the combo box into the state that matches the answer.
    m_comboViewMode_disabled = m_mftRunningStatus;
    dispatcherTimer_Tick(nullptr, nullptr);
    m_InitialSetup = false;
    DispatcherTimerSetup();
}

void MainPage::DispatcherTimerSetup() {
    dispatcherTimer = DispatcherTimer();
    dispatcherTimer.Interval(std::chrono::seconds(2));
    dispatcherTimer.Tick(
        [this](IInspectable const& sender, IInspectable const& args) { dispatcherTimer_Tick(sender, args); });
    dispatcherTimer.Start();
}

winrt::fire_and_forget MainPage::dispatcherTimer_Tick(IInspectable const&, IInspectable const&) {
    auto strong = get_strong();
    // This tick decides on the previous answer; the new one is for the next tick.
    CheckMFTRunningStatusAsync();
    if (m_mftRunningStatus && m_comboViewMode_disabled) {
        comboViewMode.ItemsSource(listViewMode);
        co_await RestoreComboViewModeControl();
        comboViewMode.IsHitTestVisible(true);
        m_comboViewMode_disabled = false;
        InfoButton.Visibility(Visibility::Collapsed);
    } else if (!m_mftRunningStatus && !m_comboViewMode_disabled) {
        comboViewMode.IsHitTestVisible(false);
        m_comboViewMode_disabled = true;
        comboViewMode.ItemsSource(listViewMode_disabled);
        comboViewMode.SelectedIndex(0);
        InfoButton.Visibility(Visibility::Visible);
    }
}

IAsyncAction MainPage::RestoreComboViewModeControl() {
    auto strong = get_strong();
    int32_t position = co_await GetPictureString();
    if (position == -1) {
        co_await GetDisplayStrings();
        co_await GetPictureString();
    }
}

IAsyncAction MainPage::GetDisplayStrings() {
    auto strong = get_strong();
    ValueSet reply = co_await SendAppMessage(Request(L"GetPictureModeList"));
    if (!reply) co_return;
    listViewMode.Clear();
    modeNames.clear();
    m_cntViewMode = winrt::unbox_value_or<int32_t>(reply.TryLookup(L"Result"), 0);
    for (int32_t k = 1; k <= m_cntViewMode; ++k) {
        hstring modeName = TextOf(reply.TryLookup(L"Entry_" + winrt::to_hstring(k)));
        modeNames.push_back(modeName);
        listViewMode.Append(Translate(modeName));
    }
}

hstring MainPage::Translate(hstring const& modeName) const {
    if (modeName == L"SX_Aura") return Resource(L"ControlPictureModeListOptionSX_Aura");
    for (size_t i = 0; i < internalStrings.size(); ++i) {
        if (modeName == internalStrings[i])
            return Resource(L"ControlPictureModeListOption" + winrt::to_hstring(int32_t(i)));
    }
    return modeName;
}

IAsyncOperation<int32_t> MainPage::GetPictureString() {
    auto strong = get_strong();
    ValueSet reply = co_await SendAppMessage(Request(L"GetPictureMode"));
    if (!reply) co_return -2;
    hstring data = TextOf(reply.TryLookup(L"Data"));
    int32_t position = -1;
    for (size_t i = 0; i < modeNames.size(); ++i) {
        if (modeNames[i] == data) {
            position = int32_t(i);
            break;
        }
    }
    if (position >= 0 && position < int32_t(listViewMode.Size())) comboViewMode.SelectedIndex(position);
    ReturnValue.Text(L"Data = " + data + L" :  Result = " + TextOf(reply.TryLookup(L"Result")));
    co_return position;
}

winrt::fire_and_forget MainPage::eventViewModeChange(IInspectable const&, SelectionChangedEventArgs const&) {
    auto strong = get_strong();
    // The page's own selections, while it loads or restores the list, send nothing.
    if (m_InitialSetup || m_comboViewMode_disabled) co_return;
    int32_t index = comboViewMode.SelectedIndex();
    if (index >= 0 && index < m_cntViewMode && index < int32_t(modeNames.size()))
        co_await SetPictureModebyString(modeNames[size_t(index)]);
}

IAsyncAction MainPage::SetPictureModebyString(hstring modeName) {
    auto strong = get_strong();
    if (!gotInitialValue) co_return;
    ValueSet request = Request(L"SetPictureMode");
    request.Insert(L"Data", box_value(modeName));
    ValueSet reply = co_await SendAppMessage(request);
    if (reply)
        ReturnValue.Text(L"Data = " + TextOf(reply.TryLookup(L"Data")) + L" :  Result = " +
                         TextOf(reply.TryLookup(L"Result")));
}

IAsyncAction MainPage::CheckMFTRunningStatusAsync() {
    auto strong = get_strong();
    ValueSet reply = co_await SendAppMessage(Request(L"PlayerActive"));
    if (reply) m_mftRunningStatus = winrt::unbox_value_or<int32_t>(reply.TryLookup(L"Result"), 0) != 0;
}

IAsyncAction MainPage::ShowServiceError(hstring text) {
    auto strong = get_strong();
    m_dialogShowing = true;
    winrt::Windows::UI::Popups::MessageDialog dialog(text);
    dialog.Commands().Append(winrt::Windows::UI::Popups::UICommand(L"Try Again", nullptr, box_value(int32_t{1})));
    dialog.Commands().Append(winrt::Windows::UI::Popups::UICommand(L"Close", nullptr, box_value(int32_t{0})));
    auto chosen = co_await dialog.ShowAsync();
    m_dialogShowing = false;
    // "Try Again" needs nothing of its own: the next request connects again.
    if (chosen && winrt::unbox_value_or<int32_t>(chosen.Id(), 1) == 0) m_errorCondition = true;
}

IAsyncOperation<ValueSet> MainPage::SendAppMessage(ValueSet request) {
    auto strong = get_strong();
    bool waited = !g_opening.await_ready();
    co_await g_opening;
    // The opening this request waited for failed, and its request has already told the user.
    if (waited && !globalServiceConnection) co_return nullptr;
    AppServiceConnection connection = globalServiceConnection;
    if (!connection) {
        g_opening.Begin();
        OpenedConnection opened;
        try {
            opened = co_await CreateAppServiceConnectionAsync();
        } catch (winrt::hresult_error const&) {
            opened.status = AppServiceConnectionStatus::Unknown;
        }
        if (opened.status != AppServiceConnectionStatus::Success) {
            bool notInstalled = opened.status == AppServiceConnectionStatus::AppNotInstalled;
            DeleteAppServiceConnection();
            g_opening.Finish();
            // Each tick finds the service missing again; the dialog already showing answers for all of them.
            if (!m_dialogShowing && (notInstalled || !m_errorCondition))
                co_await ShowServiceError(notInstalled ? L"Spectrane Background Service is not installed"
                                                       : L"Spectrane Background Service Critical Error");
            co_return nullptr;
        }
        connection = opened.connection;
        g_opening.Finish();
    }
    AppServiceResponse response{nullptr};
    DispatcherTimer timeout;
    try {
        auto sending = connection.SendMessageAsync(request);
        timeout.Interval(kReplyTimeout);
        timeout.Tick([sending](IInspectable const&, IInspectable const&) { sending.Cancel(); });
        timeout.Start();
        response = co_await sending;
    } catch (winrt::hresult_error const&) {
        // A connection that another request has closed meanwhile cannot send, and a reply that never came is
        // given up: failed responses like any other.
    }
    timeout.Stop();
    if (response &&
        response.Status() == winrt::Windows::ApplicationModel::AppService::AppServiceResponseStatus::Success) {
        hstring status = TextOf(response.Message().TryLookup(L"Status"));
        if (status == L"OK") {
            gotInitialValue = true;
            m_errorCount = 0;
            co_return response.Message();
        }
        ReturnValue.Text(status);
        co_return nullptr;
    }
    if (++m_errorCount > 5) m_errorCondition = true;
    ReturnValue.Text(L"API Response Error");
    // Only the connection that failed: another request may already have opened a new one.
    if (globalServiceConnection == connection) DeleteAppServiceConnection();
    co_return nullptr;
}

IAsyncOperation<OpenedConnection> MainPage::CreateAppServiceConnectionAsync() {
    auto strong = get_strong();
    DeleteAppServiceConnection();
    if (m_errorCondition) co_return OpenedConnection{};
    globalServiceConnection = AppServiceConnection();
    globalServiceConnection.AppServiceName(kServiceName);
    globalServiceConnection.PackageFamilyName(winrt::Windows::ApplicationModel::Package::Current().Id().FamilyName());
    auto connection = globalServiceConnection;
    AppServiceConnectionStatus status = co_await connection.OpenAsync();
    co_return OpenedConnection{status, connection};
}

void MainPage::DeleteAppServiceConnection() {
    if (globalServiceConnection) globalServiceConnection.Close();
    globalServiceConnection = nullptr;
}

} // namespace SXClientApp
