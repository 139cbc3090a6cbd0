// The pipeline's hand-over of its app-service connection, and the start-up questions asked on it.
#include <windows.applicationmodel.appservice.h>

#include "sxrenderplugin/appservice/appservice.h"
#include "sxrenderplugin/effect/renderer_effect.h"
#include "sxrenderplugin/logging/logger.h"

void AppServiceSupportDeleter::operator()(AppServiceSupport* client) const {
    delete client;
}

HRESULT STDMETHODCALLTYPE CRendererEffect::OnAppServiceConnectionEstablished(IUnknown* appServiceConnection) {
    SPX_SCOPE_TRACE();
    SPX_LOG(Util::kLevelWarning, L"Set MF_VIDEO_RENDERER_EFFECT_APP_SERVICE_NAME attribute... Call Back....");
    AppServiceSupport* client = m_service.m_pAppService.get();
    if (!client) return S_OK;
    if (appServiceConnection) {
        Microsoft::WRL::ComPtr<AppServiceSupport::IAppServiceConnection> connection;
        if (SUCCEEDED(appServiceConnection->QueryInterface(__uuidof(AppServiceSupport::IAppServiceConnection),
                                                           reinterpret_cast<void**>(connection.GetAddressOf()))) &&
            client->ConnectionCheck(connection.Get()))
            client->SetAppServiceConnection(connection.Get());
    }
    // The questions wait for their replies, so they are asked outside the transform lock; the answers are
    // stored under it.
    int32_t mode;
    uint8_t logoOff;
    std::string panel;
    EnterCriticalSection(&m_cs);
    mode = static_cast<int32_t>(m_service.displayMode);
    logoOff = m_service.logo;
    panel = m_service.sSystemPanelID;
    LeaveCriticalSection(&m_cs);
    client->GetStatus(&mode, nullptr, &logoOff, true);
    client->GetPanelID(&panel);
    EnterCriticalSection(&m_cs);
    m_service.displayMode = static_cast<uint32_t>(mode);
    m_service.logo = logoOff;
    m_service.sSystemPanelID = panel;
    LeaveCriticalSection(&m_cs);
    SPX_LOG(Util::kLevelInfo, L"Connection to Panel ID %S ", panel.c_str());
    SetEvent(m_service.m_hConnectionReady);
    return S_OK;
}
