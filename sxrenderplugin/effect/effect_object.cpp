// Construction, initialisation, the attribute store and destruction of the transform.
#include <cstdio>

#include <activation.h>
#include <dxgi1_3.h>
#include <share.h>
#include <winstring.h>

#include "engine/controller/metadata_processor.h"
#include "engine/controller/spx_controller.h"
#include "engine/log/sx_log.h"
#include "engine/render/d3d_shared_resources.h"
#include "sxrenderplugin/appservice/appservice.h"
#include "sxrenderplugin/effect/attributes_wrapper.h"
#include "sxrenderplugin/effect/critical_section.h"
#include "sxrenderplugin/effect/renderer_effect.h"
#include "sxrenderplugin/logging/logger.h"
#include "sxrenderplugin/logging/name_tables.h"
#include "sxrenderplugin/rpuproducer/rpu_metadata_producer.h"

using Microsoft::WRL::ComPtr;

namespace {

// The attribute store holds the three transform attributes and room for the pipeline's.
constexpr UINT32 kAttributeStoreSize = 5;
constexpr int32_t kEngineLogThreshold = spx::EngineLevel(spx::LogLevel::Info);

} // namespace

CRendererEffect::CRendererEffect() {
    // Not aggregated: the marshaler writes whichever interface pointer it is given, and holding a part of
    // this object would hold the object itself.
    ComPtr<IUnknown> marshaler;
    if (SUCCEEDED(CoCreateFreeThreadedMarshaler(nullptr, &marshaler))) marshaler.As(&m_pMarshaler);
    m_display.m_colorInfoTarget = m_display.m_defaultTarget;
    m_display.m_iccTarget = m_display.m_defaultTarget;
    m_display.m_currentTarget = m_display.m_defaultTarget;

    SPX_SCOPE_TRACE();
    OutputDebugStringW(L"System Build \n");
    m_service.m_hConnectionReady = CreateEventExW(nullptr, nullptr, CREATE_EVENT_MANUAL_RESET, EVENT_ALL_ACCESS);
}

HRESULT CRendererEffect::RuntimeClassInitialize() {
    SPX_SCOPE_TRACE();
    SPX_LOG(spx::LogLevel::Info, L"Default ICC file is %S", m_profile.m_pqConfigPath.c_str());
    if (FILE* overrideFile = _fsopen(m_profile.m_pqOverridePath.c_str(), "rb", _SH_DENYNO)) {
        SPX_LOG(spx::LogLevel::Warning, L"%S ICC file exists", m_profile.m_pqOverridePath.c_str());
        std::fclose(overrideFile);
        m_profile.m_overrideExists = 1;
    }

    m_profile.m_sdrModelIndex = -1;
    m_profile.m_pqModelIndex = -1;
    m_device.m_maxOutputSamples = 2;
    m_profile.m_pNorvaleICCBlock.reset();
    m_profile.m_norvaleICCBlockSize = 0;
    m_streams.m_sampleDuration = 416666; // 24 frames per second
    m_streams.m_outputFormat = {};
    std::copy(std::begin(sxhost::kP3D65Primaries), std::end(sxhost::kP3D65Primaries),
              m_display.m_colorInfoTarget.primaries);
    std::copy(std::begin(sxhost::kP3D65Primaries), std::end(sxhost::kP3D65Primaries), m_display.m_iccTarget.primaries);

    ReadDeviceIdentity();
    ConnectAppService();
    // The service's mode comes in with the first status poll; playback always starts in the default mode.
    m_service.displayMode = m_service.m_defaultDisplayMode;
    SPX_LOG(spx::LogLevel::Info, L"RuntimeClassInitialize: displayMode=%d logo=%d", m_service.displayMode,
            m_service.logo);
    OpenLightSensor();
    spx::g_pSxLog->SetThreshold(kEngineLogThreshold);

    // The store calls back through a weak reference, so that a pipeline that keeps the store after releasing
    // the transform never reaches a destroyed object.
    ComPtr<CMFAttributesWrapper> wrapper = Microsoft::WRL::Make<CMFAttributesWrapper>();
    if (!wrapper) return E_OUTOFMEMORY;
    ComPtr<IWeakReference> weak;
    HRESULT hr = GetWeakReference(&weak);
    if (FAILED(hr)) return hr;
    wrapper->OnAttributeChanged = [weak](REFGUID key) {
        ComPtr<IInspectable> strong;
        if (FAILED(weak->Resolve(__uuidof(ABI::Windows::Media::IMediaExtension), &strong)) || !strong) return;
        auto* extension = static_cast<ABI::Windows::Media::IMediaExtension*>(strong.Get());
        static_cast<CRendererEffect*>(extension)->OnAttributeChanged(key);
    };
    hr = wrapper->RuntimeClassInitialize(kAttributeStoreSize);
    if (FAILED(hr)) {
        spx::EngineLog(spx::LogLevel::Error, spx::SXLogW::kTag, "ERROR=%u line=%u", static_cast<unsigned>(hr),
                       static_cast<unsigned>(__LINE__));
        return hr;
    }
    m_pAttributes = wrapper;

    hr = m_pAttributes->SetUINT32(MF_SA_D3D_AWARE, TRUE);
    if (SUCCEEDED(hr)) hr = m_pAttributes->SetUINT32(MF_SA_D3D11_AWARE, TRUE);
    if (SUCCEEDED(hr)) hr = m_pAttributes->SetString(MF_VIDEO_RENDERER_EFFECT_APP_SERVICE_NAME, L"sxappservice");
    if (SUCCEEDED(hr)) hr = MFCreateAttributes(&m_pOutputStreamAttributes, 1);
    if (SUCCEEDED(hr)) hr = BuildAvailableTypes();
    return hr;
}

CRendererEffect::~CRendererEffect() {
    SPX_SCOPE_TRACE();
    {
        std::lock_guard<std::mutex> flushLock(m_flushMutex);
        DeInitSpxComponents();
        DeInitImageProcessor();
        m_service.m_pAppService.reset();
        if (m_device.m_pDevice) spx::DeInitD3DSharedResources(m_device.m_pDevice.Get());
        CloseDeviceHandle();
        if (m_device.m_pDevice) {
            ComPtr<IDXGIDevice3> dxgiDevice;
            if (SUCCEEDED(m_device.m_pDevice.As(&dxgiDevice))) {
                dxgiDevice->Trim();
            } else {
                SPX_LOG(spx::LogLevel::Error, L"Can not get device3");
            }
        }
        m_profile.m_pNorvaleICCBlock.reset();
        CoTaskMemFree(m_display.m_pDisplayPath);
        m_display.m_pDisplayPath = nullptr;
        if (m_service.m_hConnectionReady) CloseHandle(m_service.m_hConnectionReady);
    }
    // The members go in reverse order of declaration once this body ends, the transform lock last.
}

// ---- IInspectable and IMediaExtension ------------------------------------------------------------------------------

HRESULT CRendererEffect::GetIids(ULONG* iidCount, IID** iids) {
    if (!iidCount || !iids) return E_POINTER;
    static const IID kIids[] = {
        __uuidof(ABI::Windows::Media::IMediaExtension),
        __uuidof(IWeakReferenceSource),
        __uuidof(IMFVideoProcessorControl),
        __uuidof(IMFVideoProcessorControl2),
        __uuidof(IMFVideoProcessorControl3),
        __uuidof(IMFTransform),
        __uuidof(IMFVideoRendererEffectControl),
    };
    auto* copy = static_cast<IID*>(CoTaskMemAlloc(sizeof(kIids)));
    if (!copy) return E_OUTOFMEMORY;
    std::copy(std::begin(kIids), std::end(kIids), copy);
    *iidCount = static_cast<ULONG>(std::size(kIids));
    *iids = copy;
    return S_OK;
}

HRESULT CRendererEffect::GetRuntimeClassName(HSTRING* className) {
    if (!className) return E_POINTER;
    return WindowsCreateString(kRendererEffectClassName, static_cast<UINT32>(std::size(kRendererEffectClassName) - 1),
                               className);
}

HRESULT CRendererEffect::GetTrustLevel(TrustLevel* trustLevel) {
    if (!trustLevel) return E_POINTER;
    *trustLevel = BaseTrust;
    return S_OK;
}

HRESULT CRendererEffect::SetProperties(ABI::Windows::Foundation::Collections::IPropertySet*) {
    SPX_LOG(spx::LogLevel::Error, L"-------------------type unhandled");
    return S_OK;
}

// ---- IMarshal -------------------------------------------------------------------------------------------------------

HRESULT CRendererEffect::GetUnmarshalClass(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                                           DWORD mshlflags, CLSID* pCid) {
    if (!m_pMarshaler) return E_OUTOFMEMORY;
    return m_pMarshaler->GetUnmarshalClass(riid, pv, dwDestContext, pvDestContext, mshlflags, pCid);
}
HRESULT CRendererEffect::GetMarshalSizeMax(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                                           DWORD mshlflags, DWORD* pSize) {
    if (!m_pMarshaler) return E_OUTOFMEMORY;
    return m_pMarshaler->GetMarshalSizeMax(riid, pv, dwDestContext, pvDestContext, mshlflags, pSize);
}
HRESULT CRendererEffect::MarshalInterface(IStream* pStm, REFIID riid, void* pv, DWORD dwDestContext,
                                          void* pvDestContext, DWORD mshlflags) {
    if (!m_pMarshaler) return E_OUTOFMEMORY;
    return m_pMarshaler->MarshalInterface(pStm, riid, pv, dwDestContext, pvDestContext, mshlflags);
}
HRESULT CRendererEffect::UnmarshalInterface(IStream* pStm, REFIID riid, void** ppv) {
    if (!m_pMarshaler) return E_OUTOFMEMORY;
    return m_pMarshaler->UnmarshalInterface(pStm, riid, ppv);
}
HRESULT CRendererEffect::ReleaseMarshalData(IStream* pStm) {
    if (!m_pMarshaler) return E_OUTOFMEMORY;
    return m_pMarshaler->ReleaseMarshalData(pStm);
}
HRESULT CRendererEffect::DisconnectObject(DWORD dwReserved) {
    if (!m_pMarshaler) return E_OUTOFMEMORY;
    return m_pMarshaler->DisconnectObject(dwReserved);
}

// ---- The video-processor controls that the effect does not take -----------------------------------------------------

HRESULT CRendererEffect::SetBorderColor(MFARGB*) {
    return E_NOTIMPL;
}
HRESULT CRendererEffect::SetSourceRectangle(RECT*) {
    return E_NOTIMPL;
}
HRESULT CRendererEffect::SetDestinationRectangle(RECT*) {
    return E_NOTIMPL;
}
HRESULT CRendererEffect::SetMirror(MF_VIDEO_PROCESSOR_MIRROR) {
    return E_NOTIMPL;
}
HRESULT CRendererEffect::SetRotation(MF_VIDEO_PROCESSOR_ROTATION) {
    return E_NOTIMPL;
}
HRESULT CRendererEffect::SetConstrictionSize(SIZE*) {
    return E_NOTIMPL;
}
HRESULT CRendererEffect::SetRotationOverride(UINT) {
    return E_NOTIMPL;
}
HRESULT CRendererEffect::EnableHardwareEffects(BOOL) {
    return E_NOTIMPL;
}
HRESULT CRendererEffect::GetSupportedHardwareEffects(UINT*) {
    return E_NOTIMPL;
}
HRESULT CRendererEffect::GetNaturalOutputType(IMFMediaType**) {
    return E_NOTIMPL;
}
HRESULT CRendererEffect::EnableSphericalVideoProcessing(BOOL, MFVideoSphericalFormat, MFVideoSphericalProjectionMode) {
    return E_NOTIMPL;
}
HRESULT CRendererEffect::SetSphericalVideoProperties(float, float, float, float, float) {
    return E_NOTIMPL;
}

// ---- Attribute changes ---------------------------------------------------------------------------------------------

void CRendererEffect::OnAttributeChanged(REFGUID key) {
    if (key == CURRENT_DISPLAY_PATH_GUID) {
        LPWSTR path = nullptr;
        UINT32 length = 0;
        HRESULT hr = m_pAttributes->GetAllocatedString(key, &path, &length);
        SPX_LOG(spx::LogLevel::Info, L"Attribute change begin=%x hr=%lx pathLen=%u", key.Data1, hr, length);
        if (FAILED(hr) || length == 0) {
            SPX_LOG(spx::LogLevel::Error, L"Attribute: cannot get display path hr=%x, len=%u", hr, length);
            CoTaskMemFree(path);
        } else {
            {
                CriticalSectionLock lock(m_cs);
                CoTaskMemFree(m_display.m_pDisplayPath); // a path that no display query took yet
                m_display.m_pDisplayPath = path;
            }
            HandleDisplayAttribChange();
        }
    }
    std::wstring name = Util::LookupName(Util::g_attributeNames, key);
    SPX_LOG(spx::LogLevel::Verbose, L"Attribute %s changed", name.c_str());
}
