#include "player/play/session.h"

#include <time.h>

#include <chrono>
#include <thread>

#include <mfapi.h>
#include <mferror.h>

#include "platform/machine/colour.h"
#include "player/play/effect_library.h"
#include "player/play/service_connection.h"

namespace player {

namespace {

using Microsoft::WRL::ComPtr;

constexpr LONGLONG kSecond = 10'000'000; // 100 ns units
// The profile completion may wait up to ten seconds for the panel identity before it tries the panel's file.
constexpr auto kProfileBound = std::chrono::seconds(15);

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double WallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

Session::Session(ComPtr<IMFTransform> transform, TraceLines& trace)
    : m_transform(std::move(transform)), m_trace(trace) {}

std::string Session::HandOverConnection() {
    // The service name is the one the effect publishes in its attributes.
    ComPtr<IMFAttributes> attributes;
    Check(m_transform->GetAttributes(&attributes), "GetAttributes");
    wchar_t name[64] = {};
    if (FAILED(attributes->GetString(MF_VIDEO_RENDERER_EFFECT_APP_SERVICE_NAME, name, std::size(name), nullptr)))
        return "the effect names no app service";
    OpenedConnection opened = OpenPipelineConnection(name);
    if (!opened.connection) return opened.error;
    ComPtr<IMFVideoRendererEffectControl> control;
    Check(m_transform.As(&control), "QueryInterface(IMFVideoRendererEffectControl)");
    Check(control->OnAppServiceConnectionEstablished(opened.connection.Get()), "OnAppServiceConnectionEstablished");
    return {};
}

void Session::HandOverDisplay() {
    m_display.Attach(platform::machine::NewDisplayInformation());
    ComPtr<IMFVideoProcessorControl3> control;
    Check(m_transform.As(&control), "QueryInterface(IMFVideoProcessorControl3)");
    Check(control->SetOutputDevice(m_display.Get()), "SetOutputDevice");
}

void Session::LetProfileBeRead() {
    // The read ends with the display's profile applied, or with the fallback files tried.
    m_trace.WaitFor({"API End ICC Profile Read type", "API End ICC PQconfig.sx type"}, kProfileBound);
    m_trace.Pass();
}

void Session::SetTypes(const StreamShape& shape) {
    m_shape = shape;
    ComPtr<IMFMediaType> input;
    Check(MFCreateMediaType(&input), "MFCreateMediaType");
    input->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    input->SetGUID(MF_MT_SUBTYPE, shape.tenBit ? MFVideoFormat_P010 : MFVideoFormat_NV12);
    MFSetAttributeSize(input.Get(), MF_MT_FRAME_SIZE, shape.width, shape.height);
    MFSetAttributeRatio(input.Get(), MF_MT_FRAME_RATE, shape.rateNumerator, shape.rateDenominator);
    MFSetAttributeRatio(input.Get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
    Check(m_transform->SetInputType(0, input.Get(), 0), "SetInputType");
    ComPtr<IMFMediaType> output;
    Check(m_transform->GetOutputAvailableType(0, static_cast<DWORD>(shape.output), &output), "GetOutputAvailableType");
    Check(m_transform->SetOutputType(0, output.Get(), 0), "SetOutputType");
}

void Session::PassDeviceManager() {
    if (m_shape.systemMemory) return; // plain buffers both ways; the effect makes a device of its own
    Check(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &m_device,
                            nullptr, &m_context),
          "D3D11CreateDevice");
    UINT token = 0;
    Check(MFCreateDXGIDeviceManager(&token, &m_manager), "MFCreateDXGIDeviceManager");
    Check(m_manager->ResetDevice(m_device.Get(), token), "IMFDXGIDeviceManager::ResetDevice");
    Check(m_transform->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER, reinterpret_cast<ULONG_PTR>(m_manager.Get())),
          "ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER)");
}

void Session::BeginStreaming() {
    Check(m_transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0),
          "ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING)");
    Check(m_transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0),
          "ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM)");
}

LONGLONG Session::FrameTime(uint64_t index) const {
    return static_cast<LONGLONG>(index * kSecond * m_shape.rateDenominator / m_shape.rateNumerator);
}

// The effect does not wait for its own drawing; the frame is finished when the device says so. A read map of a
// one-texel copy of the output returns once the device has done every command before the copy, and it waits
// without keeping the thread busy, as polling an event query would: the thread's processor time stays the
// effect's own.
void Session::WaitForDevice(IMFSample* output) {
    if (m_shape.systemMemory || !output) return; // plain buffers: the effect has copied the frame out already
    ComPtr<IMFMediaBuffer> buffer;
    Check(output->GetBufferByIndex(0, &buffer), "IMFSample::GetBufferByIndex");
    ComPtr<IMFDXGIBuffer> dxgi;
    Check(buffer.As(&dxgi), "QueryInterface(IMFDXGIBuffer)");
    ComPtr<ID3D11Texture2D> texture;
    Check(dxgi->GetResource(IID_PPV_ARGS(&texture)), "IMFDXGIBuffer::GetResource");
    UINT subresource = 0;
    dxgi->GetSubresourceIndex(&subresource);
    if (!m_finishedTexel) {
        D3D11_TEXTURE2D_DESC desc{};
        texture->GetDesc(&desc);
        desc.Width = desc.Height = desc.ArraySize = desc.MipLevels = 1;
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        desc.MiscFlags = 0;
        Check(m_device->CreateTexture2D(&desc, nullptr, &m_finishedTexel), "ID3D11Device::CreateTexture2D (texel)");
    }
    const D3D11_BOX texel{0, 0, 0, 1, 1, 1};
    m_context->CopySubresourceRegion(m_finishedTexel.Get(), 0, 0, 0, 0, texture.Get(), subresource, &texel);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    Check(m_context->Map(m_finishedTexel.Get(), 0, D3D11_MAP_READ, 0, &mapped), "ID3D11DeviceContext::Map (texel)");
    m_context->Unmap(m_finishedTexel.Get(), 0);
}

// A decoder hands the effect a frame that is already on the device. The player makes its frames on the processor
// and the device copies each into the input texture with the commands that follow, so the player waits for that
// copy before the frame's clock starts: the copy is the decoder's work, not the effect's.
void Session::WaitForUpload() {
    if (m_shape.systemMemory) return; // plain buffers: the effect copies them itself, inside the frame's time
    if (!m_uploaded) {
        const D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
        Check(m_device->CreateQuery(&desc, &m_uploaded), "ID3D11Device::CreateQuery");
    }
    m_context->End(m_uploaded.Get());
    HRESULT done = S_FALSE;
    while ((done = m_context->GetData(m_uploaded.Get(), nullptr, 0, 0)) == S_FALSE) std::this_thread::yield();
    Check(done, "ID3D11DeviceContext::GetData (upload)");
}

void Session::Play(const std::vector<uint8_t>& planes, const std::vector<uint8_t>& rpu, uint64_t index, bool readBack,
                   std::vector<uint8_t>& out, FrameTimes& times) {
    const LONGLONG time = FrameTime(index);
    const InputFrame frame{
        m_shape.width, m_shape.height, m_shape.tenBit, planes, time, FrameTime(index + 1) - time, rpu};
    ComPtr<IMFSample> input = MakeInputSample(m_device.Get(), frame, m_input);
    const OutputFormat& format = FormatOf(m_shape.output);
    MFT_OUTPUT_DATA_BUFFER buffer{};
    ComPtr<IMFSample> output;
    if (m_shape.systemMemory) {
        output = MakeOutputSample(format, m_shape.width, m_shape.height);
        buffer.pSample = output.Get();
    }
    WaitForUpload();

    const double wallStart = WallMs(), cpuStart = ThreadCpuMs();
    Check(m_transform->ProcessInput(0, input.Get(), 0), "ProcessInput");
    DWORD status = 0;
    const HRESULT produced = m_transform->ProcessOutput(0, 1, &buffer, &status);
    if (!m_shape.systemMemory && buffer.pSample) output.Attach(buffer.pSample); // the effect's own sample
    Check(produced, "ProcessOutput");
    WaitForDevice(output.Get());
    times = {WallMs() - wallStart, ThreadCpuMs() - cpuStart};
    if (readBack) ReadOutputSample(output.Get(), format, m_shape.width, m_shape.height, m_readBack, out);
}

void Session::End() {
    Check(m_transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0),
          "ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM)");
    Check(m_transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), "ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN)");
    // Drained: the effect holds no sample, so it asks for more input.
    MFT_OUTPUT_DATA_BUFFER buffer{};
    DWORD status = 0;
    if (m_shape.systemMemory) {
        ComPtr<IMFSample> spare = MakeOutputSample(FormatOf(m_shape.output), m_shape.width, m_shape.height);
        buffer.pSample = spare.Get();
        const HRESULT drained = m_transform->ProcessOutput(0, 1, &buffer, &status);
        if (drained != MF_E_TRANSFORM_NEED_MORE_INPUT)
            Check(FAILED(drained) ? drained : E_UNEXPECTED, "ProcessOutput (drain)");
    } else {
        const HRESULT drained = m_transform->ProcessOutput(0, 1, &buffer, &status);
        if (buffer.pSample) buffer.pSample->Release();
        if (drained != MF_E_TRANSFORM_NEED_MORE_INPUT)
            Check(FAILED(drained) ? drained : E_UNEXPECTED, "ProcessOutput (drain)");
    }
    Check(m_transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0),
          "ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING)");
    m_transform.Reset();
}

} // namespace player
