#pragma once

// The background app service "sxappservice": one object per client connection, answering each request from
// the app's settings.
#include <atomic>

#include <winrt/Windows.ApplicationModel.AppService.h>
#include <winrt/Windows.ApplicationModel.Background.h>

#include "companion/service/MessageHandlerClass.h"
#include "companion/service/settings_store.h"

namespace SXAppService {

using winrt::Windows::ApplicationModel::AppService::AppServiceConnection;
using winrt::Windows::ApplicationModel::AppService::AppServiceRequestReceivedEventArgs;
using winrt::Windows::ApplicationModel::Background::BackgroundTaskCancellationReason;
using winrt::Windows::ApplicationModel::Background::BackgroundTaskDeferral;
using winrt::Windows::ApplicationModel::Background::IBackgroundTask;
using winrt::Windows::ApplicationModel::Background::IBackgroundTaskInstance;

// What every request derives afresh from the settings before it is served.
struct RequestState {
    bool osFlag = false;   // Windows 10, build above 19040
    int32_t modeCount = 0; // "S_MaxMode"
    int32_t calibrationMode = 0;
    int32_t logoState = 0;
    std::array<hstring, MAX_MODES> modeNames;
    DateTime now{};
};

struct SXServiceMain : winrt::implements<SXServiceMain, IBackgroundTask> {
    SXServiceMain() = default;

    void Run(IBackgroundTaskInstance const& taskInstance) override;
    void OnTaskCanceled(IBackgroundTaskInstance const& sender, BackgroundTaskCancellationReason reason);
    winrt::fire_and_forget OnRequestReceived(AppServiceConnection sender, AppServiceRequestReceivedEventArgs args);

    // Serves one request against the app's settings and returns the reply, "Status" included.
    ValueSet HandleRequest(ValueSet const& message);

    bool CalibrateHandler(ValueSet const& request, ValueSet& reply, SettingsTransaction& settings,
                          int32_t calibrationMode);
    static void SetCalibrationDefaults(SettingsTransaction& settings, DateTime now);

    int32_t DefaultModeValue() const { return DefaultMode; }

private:
    void FirstRun(SettingsTransaction& settings);
    RequestState ReadState(SettingsTransaction& settings);
    bool ServePictureCommand(hstring const& command, ValueSet const& request, ValueSet& reply,
                             SettingsTransaction& settings, RequestState const& state);

    BackgroundTaskDeferral backgroundTaskDeferral{nullptr};
    AppServiceConnection appServiceconnection{nullptr};
    std::array<hstring, MAX_MODES> const defaultModes{L"SX_Dark", L"SX_Bright", L"SX_Vivid", L"SX_Aura", L"Error"};
    // Lowered to the mode count by a request that sees fewer modes; never raised while the object lives.
    std::atomic<int32_t> DefaultMode{2};
    MessageHandlerClass msgHandlerClass;
    std::mutex m_deferralMutex;
};

// The name of a 1-based mode; a mode outside the five names fails the request.
hstring ModeName(RequestState const& state, int32_t mode);

} // namespace SXAppService
