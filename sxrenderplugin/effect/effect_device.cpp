// The Direct3D 11 device: from the pipeline's device manager, or made on WARP when there is none.
#include <mfapi.h>

#include "engine/render/d3d_shared_resources.h"
#include "engine/render/video_lut_probe.h"
#include "sxrenderplugin/effect/renderer_effect.h"
#include "sxrenderplugin/logging/logger.h"

namespace {

constexpr UINT32 kDefaultOutputSamples = 2;

} // namespace

HRESULT CRendererEffect::EnsureDevice() {
    // A build that failed left neither device nor engine, so the streaming set-up runs again until one succeeds.
    const bool engineReady = m_device.m_pDevice && m_engine.m_pController;
    if (!m_streams.m_streamingReady || !engineReady) {
        UINT32 count = MFGetAttributeUINT32(m_pAttributes.Get(), MF_SA_MINIMUM_OUTPUT_SAMPLE_COUNT, 0);
        m_device.m_maxOutputSamples = count ? count : kDefaultOutputSamples;
        if (!engineReady) {
            HRESULT hr = UpdateDX11Device();
            if (FAILED(hr)) return hr;
        }
        m_streams.m_streamingReady = 1;
    }
    return m_imageProcessor.SetDevice(m_device.m_pDevice.Get());
}

// All or nothing: a step that fails or throws takes down what the build had made, so the transform is left as
// if no device had come and the next call that needs the engine builds it again. An exception goes on to the
// caller, which logs it as its own.
HRESULT CRendererEffect::UpdateDX11Device() {
    SPX_SCOPE_TRACE();
    SPX_LOG(spx::LogLevel::Info, L"UpdateDX11Device");
    ReleaseEngineAndDevice();
    HRESULT hr = S_OK;
    try {
        hr = TakeDevice();
        if (SUCCEEDED(hr)) {
            spx::InitD3DSharedResources(m_device.m_pDevice.Get());
            InitSpxComponents();
            InitImageProcessor();
        }
    } catch (...) {
        ReleaseEngineAndDevice();
        throw;
    }
    if (FAILED(hr)) ReleaseEngineAndDevice();
    return hr;
}

HRESULT CRendererEffect::TakeDevice() {
    // The video processor's path belongs to the device that was probed for it; the transform's own WARP device
    // is not probed and has none.
    m_device.m_vebox = 0;
    m_device.m_vebox1DLutSize = 0;
    m_device.m_vebox3DLutSize = 0;
    if (!m_device.m_pDeviceManager) return CreateWarpDevice();

    // A handle left open by an earlier device goes before a new one is opened.
    CloseDeviceHandle();
    HRESULT hr = m_device.m_pDeviceManager->OpenDeviceHandle(&m_device.m_hDeviceHandle);
    if (FAILED(hr)) return hr;
    SPX_LOG(spx::LogLevel::Info, L"m_hDeviceHandle=%p", m_device.m_hDeviceHandle);
    hr = m_device.m_pDeviceManager->GetVideoService(m_device.m_hDeviceHandle, IID_PPV_ARGS(&m_device.m_pDevice));
    if (FAILED(hr)) return hr;
    m_device.m_pDevice->GetImmediateContext(&m_device.m_pContext);
    UINT size1D = 0;
    UINT size3D = 0;
    m_device.m_vebox =
        spx::QueryIntelLutSupport(m_device.m_pDevice.Get(), m_device.m_pContext.Get(), &size1D, &size3D) ? 1 : 0;
    m_device.m_vebox1DLutSize = static_cast<int32_t>(size1D);
    m_device.m_vebox3DLutSize = static_cast<int32_t>(size3D);
    SPX_LOG(spx::LogLevel::Info, L"Intel VEBOX featured System=%d    %d   %d", m_device.m_vebox,
            m_device.m_vebox1DLutSize, m_device.m_vebox3DLutSize);
    // The video processor's tables are for integer output: half-float output draws on the shader path also
    // when its type came before the device.
    if (m_streams.m_outputFormat.format == DXGI_FORMAT_R16G16B16A16_FLOAT) m_device.m_vebox = 0;
    return S_OK;
}

HRESULT CRendererEffect::CreateWarpDevice() {
    m_device.m_pContext.Reset();
    m_device.m_pDevice.Reset();
    static constexpr D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0,
                                                    D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
    D3D_FEATURE_LEVEL reached{};
    return D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, kLevels, static_cast<UINT>(std::size(kLevels)),
                             D3D11_SDK_VERSION, &m_device.m_pDevice, &reached, &m_device.m_pContext);
}

void CRendererEffect::ReleaseDX11Device() {
    if (m_device.m_pDevice) spx::DeInitD3DSharedResources(m_device.m_pDevice.Get());
    m_device.m_pDevice.Reset();
    m_device.m_pContext.Reset();
    m_device.m_pNonNativeInput.Reset();
    m_device.m_pNonNativeOutput.Reset();
    m_device.m_pStagingTexture.Reset();
    m_device.m_pBlankTexture.Reset();
    // Without a device the transform is not ready to stream: the next frame takes a device again.
    m_streams.m_streamingReady = 0;
}
