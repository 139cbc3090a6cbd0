#include "sxrenderplugin/invertmodule/invert_module.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <system_error>

#include <d3d11_3.h>
#include <windows.h>
#include <wrl/client.h>

#include "dmlib/config/dm_config.h"
#include "engine/controller/spx_controller.h"
#include "engine/render/d3d11_error.h"
#include "engine/render/d3d11_textures.h"
#include "engine/render/frame_processor.h"
#include "sxrenderplugin/effect/caught_failure.h"
#include "sxrenderplugin/logging/logger.h"

using Microsoft::WRL::ComPtr;

namespace {

// The device of the last binding in the process, to tell a device change apart in the log.
std::atomic<ID3D11Device*> g_lastDevice{nullptr};

// Polls of the event query that only give up the time slice before the wait sleeps between them.
constexpr int kYieldingPolls = 64;

// Waits, without holding a core, until the GPU has done everything submitted so far. A removed device never
// completes the query, so the frame fails instead of waiting for ever.
void WaitForGpu(ID3D11Device* device, ID3D11DeviceContext* context) {
    D3D11_QUERY_DESC desc{};
    desc.Query = D3D11_QUERY_EVENT;
    ComPtr<ID3D11Query> query;
    spx::ThrowIfFailed(device->CreateQuery(&desc, query.GetAddressOf()));
    context->End(query.Get());
    for (int poll = 0;; ++poll) {
        const HRESULT hr = context->GetData(query.Get(), nullptr, 0, 0);
        if (hr == S_OK) return;
        if (FAILED(hr)) spx::ThrowD3D11Exception(hr);
        if (const HRESULT removed = device->GetDeviceRemovedReason(); FAILED(removed))
            spx::ThrowD3D11Exception(removed);
        if (poll < kYieldingPolls) {
            SwitchToThread();
        } else {
            Sleep(1);
        }
    }
}

// Switches a context's hardware protection off again however the render ends.
struct ProtectionScope {
    ID3D11DeviceContext3* context = nullptr;
    ~ProtectionScope() {
        if (context) context->SetHardwareProtectionState(FALSE);
    }
};

// From taking the frame's tables to the render. S_OK also when there were no tables and nothing was drawn.
HRESULT DrawWithTables(spx::SpxControllerBase& controller, spx::FrameProcessorD3D11& frame,
                       spx::FrameProcessorD3D11::FrameRequest request, bool outputLutMode, int64_t& frameTime,
                       ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* input,
                       UINT inputSubresource, ID3D11Texture2D* output, UINT outputSubresource) {
    if (!outputLutMode) {
        spx::D3DTextureResourceType* combo = nullptr;
        controller.AcquireComboLut(frameTime, &combo);
        if (!combo) return S_OK;
        request.lutView = combo->readView;
    } else {
        spx::D3DTextureResourceType* composer = nullptr;
        spx::D3DTextureResourceType* dm = nullptr;
        controller.AcquireOutputLut(frameTime, &composer, &dm);
        if (!composer || !dm) return S_OK;
        request.lut1DTexture = composer->resource;
        request.lut3DTexture = dm->resource;
    }
    frame.SetRequest(request);

    uint32_t offsets[4] = {}; // left, right, top, bottom
    const bool hasActiveArea = controller.GetActiveAreaOffsets(frameTime, offsets);
    const spx::ActiveAreaOffsets activeArea{static_cast<int32_t>(offsets[0]), static_cast<int32_t>(offsets[1]),
                                            static_cast<int32_t>(offsets[2]), static_cast<int32_t>(offsets[3])};
    frame.SetLetterbox(hasActiveArea, activeArea);
    float lumaOffset = 0.0f;
    if (controller.GetLumaOffset(frameTime, &lumaOffset) == 0) frame.SetLumaOffset(lumaOffset);
    frame.SetFrame(input, inputSubresource, output, outputSubresource);

    // The tables' compute work has to be finished before the picture reads them.
    WaitForGpu(device, context);

    ProtectionScope protection;
    ComPtr<ID3D11DeviceContext3> protectedContext;
    if (spx::IsTextureHardwareProtected(input) || spx::IsTextureHardwareProtected(output)) {
        const HRESULT hr = context->QueryInterface(IID_PPV_ARGS(protectedContext.GetAddressOf()));
        if (FAILED(hr)) {
            SPX_LOG(spx::LogLevel::Error, L"Can not get context");
            return hr;
        }
        protectedContext->SetHardwareProtectionState(TRUE);
        protection.context = protectedContext.Get();
    }
    frame.Process();
    return S_OK;
}

} // namespace

CInvertModule::CInvertModule() = default;

CInvertModule::~CInvertModule() {
    Invalidate();
}

void CInvertModule::Invalidate() {
    std::unique_lock lock(m_lock);
    m_idle.wait(lock, [this] { return !m_busy; });
    if (m_frameProcessor) {
        m_frameProcessor.reset();
        SPX_LOG(spx::LogLevel::Info, L"FrameProcessor deleted");
    }
}

HRESULT CInvertModule::SetDevice(ID3D11Device*) {
    return S_OK;
}

void CInvertModule::SetRequest(const FrameRequest& request) {
    m_frameTime = request.frameTime;
    if (request.frameDuration) m_frameDuration = *request.frameDuration;
    m_rotation = request.rotation;
    m_pixelAspectNum = request.pixelAspectNum;
    m_pixelAspectDen = request.pixelAspectDen;
    m_logoEnabled = request.logoEnabled;
}

void CInvertModule::RunTimeInitialize(spx::SpxControllerBase* controller, spx::MetadataProcessor* metadata,
                                      ID3D11Device* device, ID3D11DeviceContext* context) {
    if (g_lastDevice.exchange(device) != device) SPX_LOG(spx::LogLevel::Warning, L"InvertModule D3D11Device changed");
    m_controller = controller;
    m_metadataProcessor = metadata;
    m_device = device;
    if (!m_frameProcessor) {
        SPX_LOG(spx::LogLevel::Info, L"InvertModule init FrameProcessor");
        // "e1d3" is an integer parameter: its 32 bits travel in the first float slot.
        float raw[kDmParamMaxFloats] = {};
        m_controller->GetConfigParam(dm_key::e1d3, raw);
        uint32_t e1d3 = 0;
        static_assert(sizeof(e1d3) == sizeof(raw[0]));
        std::memcpy(&e1d3, &raw[0], sizeof(e1d3));
        m_outputLutMode = e1d3 != 0;
        auto frameProcessor = std::make_unique<spx::FrameProcessorD3D11>(device, context, e1d3);
        std::lock_guard lock(m_lock);
        m_frameProcessor = std::move(frameProcessor);
    }
    m_frameCounter = 0;
    // The logo clock stays as the host's logo decision left it: the display and its profile usually come
    // before the device, and a binding that stopped the clock would hide the logo from every stream.
    m_logoWindowStart = Microseconds{m_frameProcessor->m_logoDelayUs};
    m_logoWindowEnd = m_logoWindowStart + Microseconds{m_frameProcessor->m_logoDurationUs};
}

HRESULT CInvertModule::ProcessFrame(ID3D11Device* device, ID3D11Texture2D* input, UINT inputSubresource,
                                    ID3D11Texture2D* output, UINT outputSubresource) {
    ComPtr<ID3D11DeviceContext> context;
    device->GetImmediateContext(context.GetAddressOf());
    context->ClearState();

    // Busy before the frame processor is touched: an Invalidate on another thread waits for this frame.
    {
        std::lock_guard lock(m_lock);
        if (!m_frameProcessor || !m_controller) return E_UNEXPECTED;
        m_busy = true;
    }
    if (m_logoClock != kLogoNotStarted) m_logoClock += m_frameDuration;
    spx::FrameProcessorD3D11& frame = *m_frameProcessor;
    // The frame processor draws 0 and 180 degrees only; any other rotation keeps the last one it drew.
    spx::FrameProcessorD3D11::FrameRequest request = frame.Request();
    if (m_rotation == 0 || m_rotation == 180) request.rotation = m_rotation;
    request.pixelAspectNumerator = m_pixelAspectNum;
    request.pixelAspectDenominator = m_pixelAspectDen;
    request.logoVisible =
        m_logoEnabled != 0 && m_logoWindowStart <= m_logoClock && m_logoClock < m_logoWindowEnd ? 1 : 0;

    // The controller may move the time to the nearest earlier one that has metadata; the rest of the frame
    // and the unlock use that one.
    int64_t frameTime = m_frameTime.count();
    HRESULT status = S_OK;
    try {
        status = DrawWithTables(*m_controller, frame, request, m_outputLutMode, frameTime, device, context.Get(), input,
                                inputSubresource, output, outputSubresource);
    } catch (const std::system_error& error) {
        SPX_LOG(spx::LogLevel::Error, L"---------------std::system_error thrown at ProcessFrame--------=%S",
                error.what());
        status = E_FAIL;
    } catch (const std::exception& error) {
        SPX_LOG(spx::LogLevel::Error, L"---------------std::exception thrown at ProcessFrame--------=%S", error.what());
        // The frame fails with the cause, so that the output call can tell a removed device from the rest.
        status = LogCaughtFailure();
    } catch (...) {
        SPX_LOG(spx::LogLevel::Error, L"---------------Unknown Exception thrown at ProcessFrame--------=");
        status = E_FAIL;
    }
    m_frameTime = FrameTime{frameTime};
    // Whatever happened, the tables go back and the controller's output lock is released.
    m_controller->UnlockOutputLut(frameTime);
    m_controller->WakePreGeneration();

    {
        std::lock_guard lock(m_lock);
        m_busy = false;
        ++m_frameCounter;
    }
    m_idle.notify_all();
    return status;
}
