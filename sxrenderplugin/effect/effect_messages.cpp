// The pipeline's messages, and the engine set-up that the device path runs.
#include <bit>

#include <d3d11_3.h>

#include "dmlib/config/dm_config.h"
#include "engine/controller/metadata_processor.h"
#include "engine/controller/spx_controller.h"
#include "engine/controller/spx_controller_1d3d.h"
#include "sxrenderplugin/effect/caught_failure.h"
#include "sxrenderplugin/effect/critical_section.h"
#include "sxrenderplugin/effect/renderer_effect.h"
#include "sxrenderplugin/logging/logger.h"
#include "sxrenderplugin/rpuproducer/rpu_metadata_producer.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr int64_t kTicksPerSecond = 10000000; // 100 ns
constexpr float kMinimumFrameRate = 24.0f;
constexpr int32_t kSpxFormatHalfFloat = 4;
constexpr int32_t kSpxFormatUnorm = 1;

float RawParam(int32_t value) {
    return std::bit_cast<float>(value);
}

} // namespace

HRESULT CRendererEffect::ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) {
    CriticalSectionLock lock(m_cs);
    switch (message) {
    case MFT_MESSAGE_COMMAND_FLUSH: return OnFlush();
    case MFT_MESSAGE_COMMAND_DRAIN:
        // The transform holds at most one sample, which the next output call consumes.
        SPX_LOG(spx::LogLevel::Info, L"MFT_MESSAGE_COMMAND_DRAIN");
        return S_OK;
    case MFT_MESSAGE_SET_D3D_MANAGER:
        SPX_LOG(spx::LogLevel::Info, L"MFT_MESSAGE_SET_D3D_MANAGER");
        return OnSetD3DManager(param);
    case MFT_MESSAGE_NOTIFY_BEGIN_STREAMING: try { return EnsureDevice();
        } catch (...) {
            SPX_LOG(spx::LogLevel::Error, L"Critical Error in MFT_MESSAGE_NOTIFY_BEGIN_STREAMING");
            LogCaughtFailure();
            return E_FAIL;
        }
    case MFT_MESSAGE_NOTIFY_END_STREAMING:
        m_streams.m_streamingReady = 0;
        SPX_LOG(spx::LogLevel::Info, L"MFT_MESSAGE_NOTIFY_END_STREAMING");
        return S_OK;
    case MFT_MESSAGE_NOTIFY_END_OF_STREAM:
        SPX_LOG(spx::LogLevel::Info, L"MFT_MESSAGE_NOTIFY_END_OF_STREAM");
        return S_OK;
    case MFT_MESSAGE_NOTIFY_START_OF_STREAM:
        SPX_LOG(spx::LogLevel::Info, L"MFT_MESSAGE_NOTIFY_START_OF_STREAM");
        return S_OK;
    default: return S_OK;
    }
}

HRESULT CRendererEffect::OnFlush() {
    SPX_LOG(spx::LogLevel::Warning, L"MFT_MESSAGE_COMMAND_FLUSH threadId=%u", GetCurrentThreadId());
    try {
        std::lock_guard<std::mutex> flushLock(m_flushMutex);
        m_streams.m_pInputSample.Reset();
        if (m_engine.m_pController) m_engine.m_pController->Flush();
        return S_OK;
    } catch (...) {
        SPX_LOG(spx::LogLevel::Error, L"Critical Error in MFT_MESSAGE_COMMAND_FLUSH");
        LogCaughtFailure();
        return E_FAIL;
    }
}

HRESULT CRendererEffect::OnSetD3DManager(ULONG_PTR param) {
    try {
        if (param == 0) {
            // Streaming set-up runs again, so the next frame or begin-streaming message builds a device of
            // the transform's own on WARP.
            ReleaseEngineAndDevice();
            CloseDeviceHandle();
            m_device.m_pDeviceManager.Reset();
            SPX_LOG(spx::LogLevel::Error, L"DX11Manager = null");
            return S_OK;
        }

        ComPtr<IUnknown> object(reinterpret_cast<IUnknown*>(param));
        ComPtr<IMFDXGIDeviceManager> manager;
        HRESULT hr = object.As(&manager);
        if (FAILED(hr)) {
            SPX_LOG(spx::LogLevel::Error, L"IMFDXGIDeviceManager query failed, hr = 0x%08lX", hr);
            return hr;
        }
        if (manager == m_device.m_pDeviceManager) {
            SPX_LOG(spx::LogLevel::Info, L"DX11Manager already up to date, skip");
            return S_OK;
        }
        SPX_LOG(spx::LogLevel::Info, L"Update DX11Manager");
        ReleaseEngineAndDevice();
        CloseDeviceHandle(); // on the manager that opened it
        m_device.m_pDeviceManager = manager;
        // The allocator follows the manager whatever becomes of the build: the engine that a later call builds
        // is on this manager's device, and so must the output samples be.
        HRESULT handed = S_OK;
        if (m_device.m_pSampleAllocator) handed = m_device.m_pSampleAllocator->SetDirectXManager(object.Get());
        hr = UpdateDX11Device();
        if (FAILED(hr)) return hr;
        return handed;
    } catch (...) {
        // A half-built engine must not stream: the next frame builds device and engine again. The failure is the
        // build's, and its code goes back like that of a build step that returned one.
        SPX_LOG(spx::LogLevel::Error, L"Critical Error in SET D3D Manager");
        const HRESULT failure = LogCaughtFailure();
        ReleaseEngineAndDevice();
        return failure;
    }
}

void CRendererEffect::CloseDeviceHandle() {
    if (m_device.m_pDeviceManager && m_device.m_hDeviceHandle) {
        m_device.m_pDeviceManager->CloseDeviceHandle(m_device.m_hDeviceHandle);
    }
    m_device.m_hDeviceHandle = nullptr;
}

void CRendererEffect::ReleaseEngineAndDevice() {
    DeInitImageProcessor();
    DeInitSpxComponents();
    ReleaseDX11Device();
}

// ---- The engine -----------------------------------------------------------------------------------------------------

void CRendererEffect::InitSpxComponents() {
    SPX_SCOPE_TRACE();
    SPX_LOG(spx::LogLevel::Info, L"InitSpxComponents");
    DeInitSpxComponents();

    m_engine.m_pProducer = std::make_unique<spx::RPUMetadataProducer>();
    m_engine.m_pMetadataProcessor = std::make_unique<spx::MetadataProcessor>(m_engine.m_pProducer.get());

    // Protected content: the controller's resources are made while the context is protected.
    ComPtr<ID3D11DeviceContext3> context3;
    bool protectedContext = false;
    if (m_streams.m_outputFormat.protect) {
        if (SUCCEEDED(m_device.m_pContext.As(&context3))) {
            context3->SetHardwareProtectionState(TRUE);
            protectedContext = true;
        } else {
            SPX_LOG(spx::LogLevel::Error, L"Can not get context3");
        }
    }
    // The guard turns the protection off again also when a constructor throws.
    struct ProtectionOff {
        ID3D11DeviceContext3* context;
        ~ProtectionOff() {
            if (context) context->SetHardwareProtectionState(FALSE);
        }
    };
    {
        ProtectionOff protectionOff{protectedContext ? context3.Get() : nullptr};
        const bool shareCaches = true;
        if (!m_device.m_vebox) {
            SPX_LOG(spx::LogLevel::Info, L"============================ Init controller");
            m_engine.m_pController = std::make_unique<spx::SpxControllerD3D11>(
                m_device.m_pDevice.Get(), m_device.m_pContext.Get(), m_engine.m_pMetadataProcessor.get(), nullptr, 0,
                static_cast<int32_t>(m_engine.m_preGeneration), shareCaches);
        } else {
            SPX_LOG(spx::LogLevel::Info, L"============================ Init controller VEBOX");
            m_engine.m_pController = std::make_unique<spx::SpxControllerD3D11_1D3D>(
                m_device.m_pDevice.Get(), m_device.m_pContext.Get(), m_engine.m_pMetadataProcessor.get(), nullptr, 0,
                static_cast<int32_t>(m_engine.m_preGeneration), shareCaches);
        }
    }

    SPX_LOG(spx::LogLevel::Info, L"API Start InitSpxComponents type");
    // Aura mode needs the service's confirmation, which the next status poll brings.
    if (m_service.displayMode > 2) m_service.displayMode = m_service.m_defaultDisplayMode;
    m_service.m_lastDisplayMode = -1;

    WriteEngineParameters();
    spx::SpxControllerBase* controller = m_engine.m_pController.get();
    controller->ApplyAmbientConfig();
    ApplyOverrideProfile();
    UpdateOnDisplayChange();
    UpdateOnEotfChange();

    controller->UpdateConfig();
    controller->CreateLutGenerators();

    float minLum = 0.0f;
    float maxLum = 0.0f;
    float gamma = 0.0f;
    float p[8] = {};
    controller->GetConfigParam(dm_key::pmnl, &minLum);
    controller->GetConfigParam(dm_key::pmxl, &maxLum);
    controller->GetConfigParam(dm_key::pgam, &gamma);
    controller->GetConfigParam(dm_key::pclp, p);
    SPX_LOG(spx::LogLevel::Info, L"Init TypeChange config minLum=%f maxLum=%f prim={%f %f %f %f %f %f %f %f} gamma=%f",
            double(minLum), double(maxLum), double(p[0]), double(p[1]), double(p[2]), double(p[3]), double(p[4]),
            double(p[5]), double(p[6]), double(p[7]), double(gamma));
    // No pre-generation thread: every table is computed when a frame asks for it.
    SPX_LOG(spx::LogLevel::Info, L"API End InitSpxComponents type");
}

void CRendererEffect::WriteEngineParameters() {
    spx::SpxControllerBase* controller = m_engine.m_pController.get();
    auto set = [controller](dm_param_key key, float value) { controller->SetConfigParam(key, &value); };

    set(dm_key::enmt, 1.0f);
    set(dm_key::ddmo, 1.0f);
    set(dm_key::dmli, 1.0f);
    set(dm_key::dsxo, 1.0f);
    set(dm_key::sxli, 1.0f);
    set(dm_key::dfpc, 1.0f);
    // Frames per second as an integer quotient; a zero duration cannot come from a set type.
    float frameRate = kMinimumFrameRate;
    if (m_streams.m_sampleDuration > 0) {
        const int64_t wholeFrames = kTicksPerSecond / m_streams.m_sampleDuration; // truncated on purpose
        frameRate = std::max(kMinimumFrameRate, static_cast<float>(wholeFrames));
    }
    set(dm_key::cfps, frameRate);
    const bool halfFloat = m_streams.m_outputFormat.format == DXGI_FORMAT_R16G16B16A16_FLOAT;
    set(dm_key::dopf, RawParam(halfFloat ? kSpxFormatHalfFloat : kSpxFormatUnorm));
    set(dm_key::ecio, RawParam(0));
    m_engine.m_melDecided = 0;
    m_engine.m_melStream = 0;

    if (!m_device.m_vebox) return;
    set(dm_key::dopf, RawParam(kSpxFormatUnorm));
    set(dm_key::e1d3, RawParam(1));
    set(dm_key::a131, static_cast<float>(m_device.m_vebox1DLutSize));
    const float size3D = static_cast<float>(m_device.m_vebox3DLutSize);
    set(dm_key::sxsy, size3D);
    set(dm_key::sxsu, size3D);
    set(dm_key::sxsv, size3D);
    float a133 = 0.0f;
    controller->GetConfigParam(dm_key::a133, &a133);
    set(dm_key::dmsy, a133);
    set(dm_key::dmsu, a133);
    set(dm_key::dmsv, a133);
}

void CRendererEffect::DeInitSpxComponents() {
    SPX_SCOPE_TRACE();
    if (m_engine.m_pPreGenThread) {
        m_engine.m_pController->Stop();
        m_engine.m_pPreGenThread->join();
        m_engine.m_pPreGenThread.reset();
    }
    // The controller holds the processor, and the processor lends the producer's buffers.
    SPX_LOG(spx::LogLevel::Info, L"delete controller");
    m_engine.m_pController.reset();
    SPX_LOG(spx::LogLevel::Info, L"delete metadataprocessor");
    m_engine.m_pMetadataProcessor.reset();
    SPX_LOG(spx::LogLevel::Info, L"delete rpuproducer");
    m_engine.m_pProducer.reset();
    SPX_LOG(spx::LogLevel::Info, L"End");
}

void CRendererEffect::InitImageProcessor() {
    SPX_SCOPE_TRACE();
    m_imageProcessor.RunTimeInitialize(m_engine.m_pController.get(), m_engine.m_pMetadataProcessor.get(),
                                       m_device.m_pDevice.Get(), m_device.m_pContext.Get());
}

void CRendererEffect::DeInitImageProcessor() {
    SPX_SCOPE_TRACE();
    SPX_LOG(spx::LogLevel::Info, L"delete frameprocessor");
    m_imageProcessor.Invalidate();
}
