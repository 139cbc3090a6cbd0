// The transform's app-service connection: its own on the builds before the pipeline hands one over, else the
// pipeline's, and the start-up questions asked on it.
#include <sysinfoapi.h>
#include <windows.applicationmodel.appservice.h>

#include "sxrenderplugin/appservice/appservice.h"
#include "sxrenderplugin/effect/critical_section.h"
#include "sxrenderplugin/effect/library_module.h"
#include "sxrenderplugin/effect/renderer_effect.h"
#include "sxrenderplugin/logging/logger.h"

namespace {

// The first build of Windows 10 whose video pipeline hands a video effect its app-service connection.
constexpr DWORD kHandOverBuild = 19002;
constexpr DWORD kHandOverMajorVersion = 11; // and every major version from this one

bool PipelineHandsOverConnection() {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(&version)) return true;
    if (version.dwMajorVersion >= kHandOverMajorVersion || version.dwBuildNumber >= kHandOverBuild) return true;
    SPX_LOG(spx::LogLevel::Warning, L"Pre Version 10. Build 19002:   %d.%d", static_cast<int>(version.dwMajorVersion),
            static_cast<int>(version.dwBuildNumber));
    return false;
}

} // namespace

void AppServiceSupportDeleter::operator()(AppServiceSupport* client) const {
    delete client;
}

// Runs during initialisation, before any other thread can reach the transform. The client's own connection
// opens with the first question; the start-up mode itself is always the default one, the service's mode comes
// in with the first status poll.
void CRendererEffect::ConnectAppService() {
    m_service.m_pAppService.reset(new AppServiceSupport(LibraryPath()));
    AppServiceSupport& client = *m_service.m_pAppService;
    // The identity is asked for once; one that comes after its question stopped waiting is used when it comes.
    // The handler reaches the transform only while it lives.
    Microsoft::WRL::ComPtr<IWeakReference> weak;
    if (SUCCEEDED(GetWeakReference(&weak))) {
        client.SetLatePanelIDHandler([weak](const std::string& identity) {
            Microsoft::WRL::ComPtr<IInspectable> strong;
            if (FAILED(weak->Resolve(__uuidof(ABI::Windows::Media::IMediaExtension), &strong)) || !strong) return;
            auto* extension = static_cast<ABI::Windows::Media::IMediaExtension*>(strong.Get());
            static_cast<CRendererEffect*>(extension)->OnLatePanelID(identity);
        });
    }
    if (PipelineHandsOverConnection()) {
        // The questions are asked once the pipeline's connection arrives.
        client.SetAppServiceConnection(nullptr);
        return;
    }
    int32_t mode = static_cast<int32_t>(m_service.displayMode);
    client.GetStatus(&mode, nullptr, &m_service.logo, true);
    if (mode >= 0) m_service.displayMode = static_cast<uint32_t>(mode);
    // A late identity is stored by its handler, on another thread, under the transform lock.
    std::string panel;
    const bool identified = client.GetPanelID(&panel) == S_OK;
    {
        CriticalSectionLock lock(m_cs);
        if (identified) m_service.sSystemPanelID = panel;
        panel = m_service.sSystemPanelID;
    }
    SetEvent(m_service.m_hConnectionReady);
    SPX_LOG(spx::LogLevel::Warning, L"sSystemPanelID = %S ", panel.c_str());
}

HRESULT STDMETHODCALLTYPE CRendererEffect::OnAppServiceConnectionEstablished(IUnknown* appServiceConnection) {
    SPX_SCOPE_TRACE();
    SPX_LOG(spx::LogLevel::Warning, L"Set MF_VIDEO_RENDERER_EFFECT_APP_SERVICE_NAME attribute... Call Back....");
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
    // An identity that has not come in time is stored by the late-identity handler when it comes.
    const bool identified = client->GetPanelID(&panel) == S_OK;
    EnterCriticalSection(&m_cs);
    // A picture mode below the first names none; the service's settings may hold anything.
    if (mode >= 0) m_service.displayMode = static_cast<uint32_t>(mode);
    m_service.logo = logoOff;
    if (identified) m_service.sSystemPanelID = panel;
    panel = m_service.sSystemPanelID;
    LeaveCriticalSection(&m_cs);
    SPX_LOG(spx::LogLevel::Info, L"Connection to Panel ID %S ", panel.c_str());
    SetEvent(m_service.m_hConnectionReady);
    return S_OK;
}

// A panel identity that came after the question stopped waiting, on the runtime's thread. The profile search may
// have needed it already: it then reads the panel's own file now.
void CRendererEffect::OnLatePanelID(const std::string& identity) {
    SPX_LOG(spx::LogLevel::Info, L"Connection to Panel ID %S ", identity.c_str());
    bool wanted = false;
    {
        CriticalSectionLock lock(m_cs);
        m_service.sSystemPanelID = identity;
        wanted = m_profile.m_panelFileAwaitsIdentity != 0;
        m_profile.m_panelFileAwaitsIdentity = 0;
    }
    if (wanted && ReadPanelProfile(identity)) {
        CriticalSectionLock lock(m_cs);
        m_profile.m_iccPending = 0;
    }
}
