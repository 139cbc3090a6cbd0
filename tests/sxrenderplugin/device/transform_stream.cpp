#include "tests/sxrenderplugin/device/transform_stream.h"

#include <cstring>

#include <gtest/gtest.h>
#include <mferror.h>
#include <wrl/implements.h>

#include "platform/machine/debugger.h"
#include "player/authoring/rpu_writer.h"
#include "sxrenderplugin/effect/renderer_effect.h"

namespace device_test {

namespace {

// Where a sample carries its RPUs, as the pipeline attaches them.
constexpr GUID kRpuAttribute = platform_guid::Parse("424C754C-97C8-48D6-8777-FC41F7B60879");
constexpr uint32_t kBrightSceneMaxPq = 3079;

std::vector<uint8_t> FrameBytes() {
    std::vector<uint16_t> words(size_t{kWidth} * kHeight * 3 / 2);
    const size_t bandWidth = kWidth / std::size(kBands);
    const auto top = [](uint16_t code) { return static_cast<uint16_t>(code << 6); }; // ten bits at the top
    for (UINT row = 0; row < kHeight; ++row)
        for (UINT x = 0; x < kWidth; ++x) words[size_t{row} * kWidth + x] = top(kBands[x / bandWidth].y);
    uint16_t* chroma = words.data() + size_t{kWidth} * kHeight;
    for (UINT row = 0; row < kHeight / 2; ++row)
        for (UINT x = 0; x < kWidth; x += 2) {
            const Band& band = kBands[x / bandWidth];
            chroma[size_t{row} * kWidth + x] = top(band.u);
            chroma[size_t{row} * kWidth + x + 1] = top(band.v);
        }
    std::vector<uint8_t> bytes(words.size() * 2);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

ComPtr<IMFMediaBuffer> MemoryBuffer(const std::vector<uint8_t>& bytes) {
    ComPtr<IMFMediaBuffer> buffer;
    EXPECT_EQ(MFCreateMemoryBuffer(static_cast<DWORD>(bytes.size()), buffer.GetAddressOf()), S_OK);
    BYTE* data = nullptr;
    buffer->Lock(&data, nullptr, nullptr);
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    buffer->Unlock();
    buffer->SetCurrentLength(static_cast<DWORD>(bytes.size()));
    return buffer;
}

std::vector<uint8_t> ReadMemory(IMFMediaBuffer* buffer) {
    BYTE* data = nullptr;
    DWORD length = 0;
    buffer->Lock(&data, nullptr, &length);
    std::vector<uint8_t> bytes(data, data + length);
    buffer->Unlock();
    return bytes;
}

} // namespace

ComPtr<ID3D11Device> MakeDevice() {
    ComPtr<ID3D11Device> device;
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_VIDEO_SUPPORT, nullptr,
                                0, D3D11_SDK_VERSION, device.GetAddressOf(), nullptr, nullptr),
              S_OK);
    return device;
}

ComPtr<IMFDXGIDeviceManager> MakeManager(ID3D11Device* device, UINT* token) {
    UINT made = 0;
    ComPtr<IMFDXGIDeviceManager> manager;
    EXPECT_EQ(MFCreateDXGIDeviceManager(&made, manager.GetAddressOf()), S_OK);
    EXPECT_EQ(manager->ResetDevice(device, made), S_OK);
    if (token) *token = made;
    return manager;
}

std::vector<uint8_t> SceneRpu() {
    rpu_writer::Rpu rpu = rpu_writer::IdentityRpu();
    rpu_writer::DmPayload dm;
    dm.source_max_pq = kBrightSceneMaxPq;
    rpu.dm = dm;
    return rpu_writer::Write(rpu);
}

TransformStream::TransformStream() {
    EXPECT_EQ(Microsoft::WRL::MakeAndInitialize<CRendererEffect>(m_transform.GetAddressOf()), S_OK);
}

TransformStream::~TransformStream() = default;

HRESULT TransformStream::SetTypes(OutputKind output, bool secure) {
    ComPtr<IMFMediaType> input;
    EXPECT_EQ(MFCreateMediaType(input.GetAddressOf()), S_OK);
    input->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    input->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_P010);
    MFSetAttributeSize(input.Get(), MF_MT_FRAME_SIZE, kWidth, kHeight);
    MFSetAttributeRatio(input.Get(), MF_MT_FRAME_RATE, 24, 1);
    const HRESULT hr = m_transform->SetInputType(0, input.Get(), 0);
    return FAILED(hr) ? hr : SetOutput(output, secure);
}

HRESULT TransformStream::SetOutput(OutputKind output, bool secure) {
    ComPtr<IMFMediaType> type;
    HRESULT hr = m_transform->GetOutputAvailableType(0, output, type.GetAddressOf());
    if (FAILED(hr)) return hr;
    if (secure) type->SetUINT32(MF_MT_SECURE, 1);
    return m_transform->SetOutputType(0, type.Get(), 0);
}

HRESULT TransformStream::SetManager(IUnknown* manager) {
    return m_transform->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER, reinterpret_cast<ULONG_PTR>(manager));
}

HRESULT TransformStream::Message(MFT_MESSAGE_TYPE message) {
    return m_transform->ProcessMessage(message, 0);
}

ComPtr<IMFSample> TransformStream::Sample(IMFMediaBuffer* buffer, bool rpu) {
    ComPtr<IMFSample> sample;
    EXPECT_EQ(MFCreateSample(sample.GetAddressOf()), S_OK);
    sample->AddBuffer(buffer);
    sample->SetSampleTime(m_pts);
    sample->SetSampleDuration(kFrame);
    if (!rpu) {
        m_pts += kFrame;
        return sample;
    }

    std::vector<uint8_t> bytes = {0x00, 0x00, 0x01}; // the RPU buffer's header
    const std::vector<uint8_t> scene = SceneRpu();
    bytes.insert(bytes.end(), scene.begin(), scene.end());
    ComPtr<IMFSample> element;
    EXPECT_EQ(MFCreateSample(element.GetAddressOf()), S_OK);
    element->SetSampleTime(m_pts);
    element->AddBuffer(MemoryBuffer(bytes).Get());
    ComPtr<IMFCollection> rpus;
    EXPECT_EQ(MFCreateCollection(rpus.GetAddressOf()), S_OK);
    rpus->AddElement(element.Get());
    sample->SetUnknown(kRpuAttribute, rpus.Get());
    m_pts += kFrame;
    return sample;
}

HRESULT TransformStream::Input(bool rpu) {
    return m_transform->ProcessInput(0, Sample(MemoryBuffer(FrameBytes()).Get(), rpu).Get(), 0);
}

HRESULT TransformStream::InputTexture(ID3D11Device* device, bool hardwareProtected) {
    const std::vector<uint8_t> bytes = FrameBytes();
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = kWidth;
    desc.Height = kHeight;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_P010;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.MiscFlags = hardwareProtected ? UINT{D3D11_RESOURCE_MISC_HW_PROTECTED} : 0u;
    const D3D11_SUBRESOURCE_DATA initial{bytes.data(), kWidth * 2, 0};
    ComPtr<ID3D11Texture2D> texture;
    EXPECT_EQ(device->CreateTexture2D(&desc, &initial, texture.GetAddressOf()), S_OK);
    ComPtr<IMFMediaBuffer> buffer;
    EXPECT_EQ(MFCreateDXGISurfaceBuffer(__uuidof(ID3D11Texture2D), texture.Get(), 0, FALSE, buffer.GetAddressOf()),
              S_OK);
    return m_transform->ProcessInput(0, Sample(buffer.Get()).Get(), 0);
}

TransformStream::Output TransformStream::TakeOutput() {
    MFT_OUTPUT_STREAM_INFO info{};
    EXPECT_EQ(m_transform->GetOutputStreamInfo(0, &info), S_OK);
    ComPtr<IMFSample> sample;
    EXPECT_EQ(MFCreateSample(sample.GetAddressOf()), S_OK);
    ComPtr<IMFMediaBuffer> buffer = MemoryBuffer(std::vector<uint8_t>(info.cbSize, 0));
    sample->AddBuffer(buffer.Get());
    MFT_OUTPUT_DATA_BUFFER out{};
    out.pSample = sample.Get();
    DWORD status = 1;
    Output result;
    result.status = m_transform->ProcessOutput(0, 1, &out, &status);
    if (SUCCEEDED(result.status)) result.bytes = ReadMemory(buffer.Get());
    return result;
}

TransformStream::AllocatedOutput TransformStream::TakeAllocatedOutput() {
    MFT_OUTPUT_DATA_BUFFER out{};
    DWORD status = 1;
    AllocatedOutput result;
    result.status = m_transform->ProcessOutput(0, 1, &out, &status);
    if (!out.pSample) return result;
    ComPtr<IMFSample> sample;
    sample.Attach(out.pSample);
    ComPtr<IMFMediaBuffer> buffer;
    ComPtr<IMFDXGIBuffer> surface;
    ComPtr<ID3D11Texture2D> texture;
    if (SUCCEEDED(sample->GetBufferByIndex(0, buffer.GetAddressOf())) && SUCCEEDED(buffer.As(&surface)) &&
        SUCCEEDED(surface->GetResource(IID_PPV_ARGS(texture.GetAddressOf()))))
        texture->GetDevice(result.device.GetAddressOf());
    return result;
}

HRESULT TransformStream::TakeOutputTexture(ID3D11Device* device, bool hardwareProtected) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = kWidth;
    desc.Height = kHeight;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R10G10B10A2_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    desc.MiscFlags = hardwareProtected ? UINT{D3D11_RESOURCE_MISC_HW_PROTECTED} : 0u;
    ComPtr<ID3D11Texture2D> texture;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, texture.GetAddressOf()), S_OK);
    ComPtr<IMFMediaBuffer> buffer;
    EXPECT_EQ(MFCreateDXGISurfaceBuffer(__uuidof(ID3D11Texture2D), texture.Get(), 0, FALSE, buffer.GetAddressOf()),
              S_OK);
    ComPtr<IMFSample> sample;
    EXPECT_EQ(MFCreateSample(sample.GetAddressOf()), S_OK);
    sample->AddBuffer(buffer.Get());
    MFT_OUTPUT_DATA_BUFFER out{};
    out.pSample = sample.Get();
    DWORD status = 1;
    return m_transform->ProcessOutput(0, 1, &out, &status);
}

TransformStream::Output TransformStream::Frame() {
    const HRESULT input = Input();
    if (FAILED(input)) return {input, {}};
    return TakeOutput();
}

void TransformStream::Drain() {
    DWORD status = 0;
    if (SUCCEEDED(m_transform->GetOutputStatus(&status)) && status == MFT_OUTPUT_STATUS_SAMPLE_READY) TakeOutput();
}

Pixel Pixel10At(const std::vector<uint8_t>& bytes, size_t pixel) {
    uint32_t word = 0; // red in the low ten bits
    std::memcpy(&word, &bytes.at(pixel * 4 + 3) - 3, sizeof(word));
    return {int(word & 0x3FF), int((word >> 10) & 0x3FF), int((word >> 20) & 0x3FF)};
}

bool AllZero(const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes)
        if (byte != 0) return false;
    return true;
}

size_t Logged(const std::string& text) {
    size_t count = 0;
    for (const std::string& line : platform::machine::DebuggerOutput())
        if (line.find(text) != std::string::npos) ++count;
    return count;
}

} // namespace device_test
