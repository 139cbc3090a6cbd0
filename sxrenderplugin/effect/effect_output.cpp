// The output method: keeps the device usable, makes both sides of the frame textures of the transform's own
// device (through stand-in and read-back textures when they are not), has the image processor draw and
// completes the output sample.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <vector>

#include <mfapi.h>
#include <mferror.h>

#include "sxrenderplugin/effect/caught_failure.h"
#include "sxrenderplugin/effect/critical_section.h"
#include "sxrenderplugin/effect/renderer_effect.h"
#include "sxrenderplugin/logging/logger.h"

using Microsoft::WRL::ComPtr;
using sxstream::BufferLockGuard;
using sxstream::DeviceLockGuard;
using sxstream::TextureMapGuard;

namespace {

std::atomic<uint32_t> g_outputCalls{0};
constexpr UINT kBlankBytesPerTexel = 8; // the widest output texel: four half floats

bool Matches(ID3D11Texture2D* texture, const ImageFormat& format) {
    if (!texture) return false;
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    return desc.Width == format.width && desc.Height == format.height &&
           desc.Format == static_cast<DXGI_FORMAT>(format.format);
}

// A native buffer is a texture of the transform's own device.
struct BufferTexture {
    ComPtr<ID3D11Texture2D> texture;
    UINT subresource = 0;
    bool native = false;
};
BufferTexture TextureOf(IMFMediaBuffer* buffer, ID3D11Device* device) {
    BufferTexture result;
    ComPtr<IMFDXGIBuffer> dxgi;
    if (FAILED(buffer->QueryInterface(IID_PPV_ARGS(dxgi.GetAddressOf())))) return result;
    if (FAILED(dxgi->GetResource(IID_PPV_ARGS(result.texture.GetAddressOf())))) return result;
    if (FAILED(dxgi->GetSubresourceIndex(&result.subresource))) return result;
    ComPtr<ID3D11Device> owner;
    result.texture->GetDevice(owner.GetAddressOf());
    result.native = owner.Get() == device;
    return result;
}

// A 2D texture of the stream's size and format, one mip level and one slice.
D3D11_TEXTURE2D_DESC FrameTextureDesc(const ImageFormat& format, D3D11_USAGE usage, UINT bindFlags, UINT cpuAccess) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = format.width;
    desc.Height = format.height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = static_cast<DXGI_FORMAT>(format.format);
    desc.SampleDesc.Count = 1;
    desc.Usage = usage;
    desc.BindFlags = bindFlags;
    desc.CPUAccessFlags = cpuAccess;
    return desc;
}

// A stand-in that the CPU writes and the image processor reads: the copied input, or the blanked output's black.
HRESULT CreateCpuWrittenTexture(ID3D11Device* device, const ImageFormat& format, const D3D11_SUBRESOURCE_DATA* initial,
                                ID3D11Texture2D** texture) {
    const D3D11_TEXTURE2D_DESC desc =
        FrameTextureDesc(format, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_WRITE);
    return device->CreateTexture2D(&desc, initial, texture);
}

// The image processor draws into it and the read-back copies from it.
HRESULT CreateRenderTargetStandIn(ID3D11Device* device, const ImageFormat& format, ID3D11Texture2D** texture) {
    const D3D11_TEXTURE2D_DESC desc =
        FrameTextureDesc(format, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0);
    return device->CreateTexture2D(&desc, nullptr, texture);
}

HRESULT CreateStagingTexture(ID3D11Texture2D* texture, ID3D11Texture2D** staging) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    desc.ArraySize = 1;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ComPtr<ID3D11Device> device;
    texture->GetDevice(device.GetAddressOf());
    return device->CreateTexture2D(&desc, nullptr, staging);
}

// Copies a mapped staging texture into the output buffer, row by row at the output's own pitch.
HRESULT CopyStagingToBuffer(ID3D11DeviceContext* context, ID3D11Texture2D* staging, IMFMediaBuffer* buffer,
                            const ImageFormat& format) {
    TextureMapGuard map(staging, context, 0);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    HRESULT hr = map.Map(D3D11_MAP_READ, &mapped);
    if (FAILED(hr)) return hr;
    BufferLockGuard lock;
    const LONG stride = static_cast<LONG>(format.rowBytes);
    hr = lock.Lock(buffer, MF2DBuffer_LockFlags_Write, BufferBytesOf(format), stride);
    if (FAILED(hr)) return hr;
    return MFCopyImage(lock.ScanLine0(), lock.Pitch(), static_cast<const BYTE*>(mapped.pData),
                       static_cast<LONG>(mapped.RowPitch), static_cast<DWORD>(std::labs(stride)), format.height);
}

// The input sample's time and duration, each only when the sample has it.
struct SampleTimes {
    std::optional<LONGLONG> time;
    std::optional<LONGLONG> duration;
};
SampleTimes TimesOf(IMFSample* sample) {
    SampleTimes times;
    LONGLONG value = 0;
    if (SUCCEEDED(sample->GetSampleTime(&value))) times.time = value;
    if (SUCCEEDED(sample->GetSampleDuration(&value))) times.duration = value;
    return times;
}

// Gives the output sample the input's times and the length of one frame of the output type.
HRESULT CompleteSample(IMFSample* sample, const SampleTimes& times, DWORD frameBytes) {
    HRESULT hr = S_OK;
    if (times.duration) hr = sample->SetSampleDuration(*times.duration);
    if (SUCCEEDED(hr) && times.time) hr = sample->SetSampleTime(*times.time);
    ComPtr<IMFMediaBuffer> written;
    if (SUCCEEDED(hr)) hr = sample->GetBufferByIndex(0, written.GetAddressOf());
    if (SUCCEEDED(hr)) hr = written->SetCurrentLength(frameBytes);
    return hr;
}

void UnbindRenderTargets(ID3D11DeviceContext* context) {
    if (!context) return;
    ID3D11RenderTargetView* none[2] = {nullptr, nullptr};
    context->OMSetRenderTargets(2, none, nullptr);
}

// Leaves the context of the moment without render targets, however the output method ends: a rebuild during
// the frame replaces the context, so the slot is read at the end and not when the guard is made.
class RenderTargetsUnbinder {
public:
    explicit RenderTargetsUnbinder(const ComPtr<ID3D11DeviceContext>& context) : m_context(context) {}
    ~RenderTargetsUnbinder() { UnbindRenderTargets(m_context.Get()); }
    RenderTargetsUnbinder(const RenderTargetsUnbinder&) = delete;
    RenderTargetsUnbinder& operator=(const RenderTargetsUnbinder&) = delete;

private:
    const ComPtr<ID3D11DeviceContext>& m_context;
};

// Copies the input buffer into the CPU-written stand-in, luma rows and then chroma rows, each side at its own
// pitch. The stand-in follows the stream's current size and format.
HRESULT StageInput(DeviceState& device, IMFMediaBuffer* buffer, const ImageFormat& format, BufferTexture& input) {
    HRESULT hr = S_OK;
    if (!Matches(device.m_pNonNativeInput.Get(), format)) {
        device.m_pNonNativeInput.Reset();
        hr = CreateCpuWrittenTexture(device.m_pDevice.Get(), format, nullptr, device.m_pNonNativeInput.GetAddressOf());
        if (FAILED(hr)) return hr;
    }
    TextureMapGuard map(device.m_pNonNativeInput.Get(), device.m_pContext.Get(), 0);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    hr = map.Map(D3D11_MAP_WRITE_DISCARD, &mapped);
    if (FAILED(hr)) return hr;
    BufferLockGuard lock;
    const LONG stride = static_cast<LONG>(format.rowBytes);
    hr = lock.Lock(buffer, MF2DBuffer_LockFlags_Read, BufferBytesOf(format), stride);
    if (FAILED(hr)) return hr;
    const PlaneRows rows = RowsOf(static_cast<DXGI_FORMAT>(format.format), format.height);
    const DWORD rowBytes = static_cast<DWORD>(std::labs(stride));
    auto* target = static_cast<BYTE*>(mapped.pData);
    const LONG targetPitch = static_cast<LONG>(mapped.RowPitch);
    hr = MFCopyImage(target, targetPitch, lock.ScanLine0(), lock.Pitch(), rowBytes, rows.luma);
    if (SUCCEEDED(hr) && rows.chroma) {
        hr = MFCopyImage(target + static_cast<size_t>(targetPitch) * rows.luma, targetPitch,
                         lock.ScanLine0() + static_cast<ptrdiff_t>(lock.Pitch()) * rows.luma, lock.Pitch(), rowBytes,
                         rows.chroma);
    }
    if (FAILED(hr)) return hr;
    input.texture = device.m_pNonNativeInput;
    input.subresource = 0;
    SPX_LOG(spx::LogLevel::Warning, L"Created non-native in");
    return S_OK;
}

// Points the frame at the render-target stand-in, which the read-back later copies into the output buffer.
HRESULT TargetOutput(DeviceState& device, const ImageFormat& format, BufferTexture& output) {
    if (!Matches(device.m_pNonNativeOutput.Get(), format)) {
        device.m_pNonNativeOutput.Reset();
        const HRESULT hr =
            CreateRenderTargetStandIn(device.m_pDevice.Get(), format, device.m_pNonNativeOutput.GetAddressOf());
        if (FAILED(hr)) return hr;
    }
    output.texture = device.m_pNonNativeOutput;
    output.subresource = 0;
    SPX_LOG(spx::LogLevel::Warning, L"Created non-native out");
    return S_OK;
}

// Copies the drawn stand-in through the staging texture into the output buffer.
HRESULT ReadBack(DeviceState& device, ID3D11Texture2D* drawn, IMFMediaBuffer* buffer, const ImageFormat& format) {
    if (!Matches(device.m_pStagingTexture.Get(), format)) {
        device.m_pStagingTexture.Reset();
        const HRESULT hr = CreateStagingTexture(drawn, device.m_pStagingTexture.GetAddressOf());
        if (FAILED(hr)) return hr;
    }
    device.m_pContext->CopyResource(device.m_pStagingTexture.Get(), drawn);
    return CopyStagingToBuffer(device.m_pContext.Get(), device.m_pStagingTexture.Get(), buffer, format);
}

// A blanked output: the staging texture holds black, and every frame copies it into the output buffer.
HRESULT Blank(DeviceState& device, ID3D11Texture2D* output, IMFMediaBuffer* buffer, const ImageFormat& format) {
    if (!Matches(device.m_pBlankTexture.Get(), format) || !Matches(device.m_pStagingTexture.Get(), format)) {
        device.m_pBlankTexture.Reset();
        device.m_pStagingTexture.Reset();
        const UINT pitch = format.width * kBlankBytesPerTexel;
        std::vector<uint8_t> zeros(static_cast<size_t>(pitch) * format.height, 0);
        const D3D11_SUBRESOURCE_DATA initial{zeros.data(), pitch, 0};
        HRESULT hr =
            CreateCpuWrittenTexture(device.m_pDevice.Get(), format, &initial, device.m_pBlankTexture.GetAddressOf());
        if (SUCCEEDED(hr)) hr = CreateStagingTexture(output, device.m_pStagingTexture.GetAddressOf());
        if (FAILED(hr)) return hr;
        device.m_pContext->CopyResource(device.m_pStagingTexture.Get(), device.m_pBlankTexture.Get());
    }
    return CopyStagingToBuffer(device.m_pContext.Get(), device.m_pStagingTexture.Get(), buffer, format);
}

} // namespace

HRESULT CRendererEffect::CreateNonNativeTexture(const ImageFormat& format, ID3D11Texture2D** texture) {
    return CreateRenderTargetStandIn(m_device.m_pDevice.Get(), format, texture);
}

HRESULT CRendererEffect::CreateSampleAllocator() {
    IMFAttributes* attributes = m_pOutputStreamAttributes.Get();
    UINT32 bindFlags = D3D11_BIND_RENDER_TARGET;
    if (FAILED(attributes->GetUINT32(MF_SA_D3D11_BINDFLAGS, &bindFlags))) bindFlags = D3D11_BIND_RENDER_TARGET;
    bindFlags |= D3D11_BIND_RENDER_TARGET;
    HRESULT hr = attributes->SetUINT32(MF_SA_D3D11_BINDFLAGS, bindFlags);
    if (SUCCEEDED(hr)) hr = attributes->SetUINT32(MF_SA_BUFFERS_PER_SAMPLE, 1);
    if (SUCCEEDED(hr)) hr = attributes->SetUINT32(MF_SA_D3D11_USAGE, D3D11_USAGE_DEFAULT);
    if (FAILED(hr)) return hr;

    if (!m_device.m_pSampleAllocator) {
        ComPtr<IMFVideoSampleAllocatorEx> allocator;
        hr = MFCreateVideoSampleAllocatorEx(IID_PPV_ARGS(allocator.GetAddressOf()));
        if (FAILED(hr)) return hr;
        hr = allocator->SetDirectXManager(m_device.m_pDeviceManager.Get());
        if (FAILED(hr)) return hr;
        m_device.m_pSampleAllocator = allocator;
    }
    hr = m_device.m_pSampleAllocator->InitializeSampleAllocatorEx(1, m_device.m_maxOutputSamples, attributes,
                                                                  m_streams.m_pOutputType.Get());
    if (FAILED(hr) && bindFlags != D3D11_BIND_RENDER_TARGET) {
        attributes->SetUINT32(MF_SA_D3D11_BINDFLAGS, D3D11_BIND_RENDER_TARGET);
        hr = m_device.m_pSampleAllocator->InitializeSampleAllocatorEx(1, m_device.m_maxOutputSamples, attributes,
                                                                      m_streams.m_pOutputType.Get());
    }
    return hr;
}

HRESULT CRendererEffect::ProcessOutput(DWORD flags, DWORD outputBufferCount, MFT_OUTPUT_DATA_BUFFER* outputSamples,
                                       DWORD* status) {
    if (g_outputCalls.fetch_add(1) == 0) SPX_LOG(spx::LogLevel::Info, L"1st call");
    if (flags != 0 || outputBufferCount != 1) return E_INVALIDARG;
    if (!outputSamples || !status) return E_POINTER;
    // The held sample is written under the transform lock; look at it under the lock as well.
    {
        CriticalSectionLock lock(m_cs);
        if (!m_streams.m_pInputSample) return MF_E_TRANSFORM_NEED_MORE_INPUT;
    }

    ComPtr<IMFDXGIDeviceManager> manager;
    HANDLE handle = nullptr;
    try {
        CriticalSectionLock lock(m_cs);
        manager = m_device.m_pDeviceManager;
        handle = m_device.m_hDeviceHandle;
        if (!m_streams.m_pInputSample) return MF_E_TRANSFORM_NEED_MORE_INPUT;
        // Every exit from here on, an exception's too, leaves the context without render targets.
        const RenderTargetsUnbinder unbind(m_device.m_pContext);
        // The sample stays held until the frame is complete, so a failed frame can be asked for again.
        ComPtr<IMFSample> input = m_streams.m_pInputSample;

        CInvertModule::FrameRequest request;
        request.rotation = static_cast<int32_t>(m_streams.m_rotation);
        request.pixelAspectNum = static_cast<int32_t>(m_streams.m_pixelAspectNum);
        request.pixelAspectDen = static_cast<int32_t>(m_streams.m_pixelAspectDen);
        request.logoEnabled = m_service.logo ? 0 : 1;

        const bool hadEngine = m_engine.m_pController != nullptr;
        HRESULT hr = EnsureDevice();
        if (FAILED(hr)) return hr;
        bool rebuilt = !hadEngine;

        if (m_device.m_pDeviceManager && m_device.m_hDeviceHandle) {
            const HRESULT test = m_device.m_pDeviceManager->TestDevice(m_device.m_hDeviceHandle);
            if (test != S_OK) {
                if (test == MF_E_DXGI_NEW_VIDEO_DEVICE) CloseDeviceHandle();
                ReleaseDX11Device();
                hr = UpdateDX11Device();
                if (FAILED(hr)) return hr;
                rebuilt = true;
            }
        }
        // The held frame's RPUs went with the engine that took them; the new one takes them again, so that the
        // frame is drawn on the new device rather than left without metadata.
        if (rebuilt) ProcessStream_RPU(input.Get());

        MFT_OUTPUT_DATA_BUFFER& out = outputSamples[0];
        if (m_device.m_pDeviceManager && !out.pSample) {
            hr = CreateSampleAllocator();
            if (FAILED(hr)) return hr;
            hr = m_device.m_pSampleAllocator->AllocateSample(&out.pSample);
            if (FAILED(hr)) return hr;
        }
        if (!out.pSample) return E_INVALIDARG;

        ComPtr<IMFMediaBuffer> inputBuffer, outputBuffer;
        hr = input->GetBufferByIndex(0, inputBuffer.GetAddressOf());
        if (FAILED(hr)) return hr;
        hr = out.pSample->GetBufferByIndex(0, outputBuffer.GetAddressOf());
        if (FAILED(hr)) return hr;

        // A handle that a rebuild closed cannot be locked; the frame then goes on unlocked.
        DeviceLockGuard deviceLock(manager.Get(), handle);
        if (manager) deviceLock.Lock();

        const SampleTimes times = TimesOf(input.Get());
        request.frameTime = CInvertModule::FrameTime{times.time.value_or(0)};
        if (times.duration) {
            request.frameDuration =
                std::chrono::duration_cast<CInvertModule::Microseconds>(CInvertModule::FrameTime{*times.duration});
        }
        m_imageProcessor.SetRequest(request);

        hr = OnProcessOutput(inputBuffer.Get(), outputBuffer.Get());
        if (FAILED(hr)) return hr;

        out.dwStatus = 0;
        *status = 0;
        hr = CompleteSample(out.pSample, times, m_streams.m_outputFormat.frameBytes);
        if (FAILED(hr)) return hr;

        m_streams.m_pInputSample.Reset();
        return S_OK;
    } catch (...) {
        // The scope guards have unlocked the device, unbound the render targets and left the lock.
        SPX_LOG(spx::LogLevel::Error, L"Critical Error in  ProcessOutput");
        LogCaughtFailure();
        return E_FAIL;
    }
}

HRESULT CRendererEffect::OnProcessOutput(IMFMediaBuffer* inputBuffer, IMFMediaBuffer* outputBuffer) {
    ID3D11Device* device = m_device.m_pDevice.Get();
    BufferTexture input = TextureOf(inputBuffer, device);
    BufferTexture output = TextureOf(outputBuffer, device);
    HRESULT hr = input.native ? S_OK : StageInput(m_device, inputBuffer, m_streams.m_inputFormat, input);
    if (SUCCEEDED(hr) && !output.native) hr = TargetOutput(m_device, m_streams.m_outputFormat, output);
    if (FAILED(hr)) return hr;

    // A blanked output is black on every frame, and the image processor is not asked.
    if (m_intake.outputBlanked.load()) {
        return Blank(m_device, output.texture.Get(), outputBuffer, m_streams.m_outputFormat);
    }
    hr = m_imageProcessor.ProcessFrame(device, input.texture.Get(), input.subresource, output.texture.Get(),
                                       output.subresource);
    if (FAILED(hr) || output.native) return hr;
    return ReadBack(m_device, output.texture.Get(), outputBuffer, m_streams.m_outputFormat);
}
