/*
 * Builds P010 test frames and pushes them through one CRendererEffect instance, then hands back
 * the status and bytes of each output call for tests to compare. A stream's types and its device
 * manager are set first; an input call then wraps the picture in a sample stamped from the running
 * clock m_pts, and an output call collects the result. The setup helpers use EXPECT, so a failed
 * step is recorded and the code runs on, while the transform's own results go back as HRESULTs for
 * the test to judge.
 */
#include "tests/sxrenderplugin/device/transform_stream.h"

#include <cstring>

#include <gtest/gtest.h>
#include <mferror.h>
#include <wrl/implements.h>

#include "platform/machine/debugger.h"
#include "sxrenderplugin/effect/renderer_effect.h"
#include "tests/sxrenderplugin/stream_samples.h"

namespace device_test {

namespace {

constexpr uint32_t kBrightSceneMaxPq = 3079;

std::vector<uint8_t> FrameBytes() {
    // P010 holds a full-size luma plane and a half-height chroma plane, both of 16-bit words: 64 *
    // 36 * 3 / 2 = 3456 words, or 6912 bytes.
    std::vector<uint16_t> words(size_t{kWidth} * kHeight * 3 / 2);
    // 64 / 4 = 16 columns a band. The width divides evenly, so x / bandWidth stays within 0 to 3,
    // and the even band edges keep a chroma pair inside one band.
    const size_t bandWidth = kWidth / std::size(kBands);
    const auto top = [](uint16_t code) { return static_cast<uint16_t>(code << 6); }; // ten bits at the top
    for (UINT row = 0; row < kHeight; ++row)
        for (UINT x = 0; x < kWidth; ++x) words[size_t{row} * kWidth + x] = top(kBands[x / bandWidth].y);
    // Chroma starts right after the luma, at word 2304. Each of its 18 rows holds 32 interleaved U
    // and V pairs, so its row length equals that of a luma row.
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

} // namespace

ComPtr<ID3D11Device> MakeDevice() {
    ComPtr<ID3D11Device> device;
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_VIDEO_SUPPORT, nullptr,
                                0, D3D11_SDK_VERSION, device.GetAddressOf(), nullptr, nullptr),
              S_OK);
    return device;
}

// The manager accepts a device only with the token it was created with, so both calls share made.
// The token is handed out only when the caller passes a place for it.
ComPtr<IMFDXGIDeviceManager> MakeManager(ID3D11Device* device, UINT* token) {
    UINT made = 0;
    ComPtr<IMFDXGIDeviceManager> manager;
    EXPECT_EQ(MFCreateDXGIDeviceManager(&made, manager.GetAddressOf()), S_OK);
    EXPECT_EQ(manager->ResetDevice(device, made), S_OK);
    if (token) *token = made;
    return manager;
}

std::vector<uint8_t> SceneRpu() {
    return stream_samples::SceneRpu(kBrightSceneMaxPq);
}

TransformStream::TransformStream() {
    EXPECT_EQ(Microsoft::WRL::MakeAndInitialize<CRendererEffect>(m_transform.GetAddressOf()), S_OK);
}

TransformStream::~TransformStream() = default;

// The input type goes first, and a refusal is returned before the output type is touched. The 24/1
// rate matches kFrame, the step between sample times.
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
    // The enum value is used directly as the index of the offered type, so OutputKind must keep
    // the transform's offer order.
    HRESULT hr = m_transform->GetOutputAvailableType(0, output, type.GetAddressOf());
    if (FAILED(hr)) return hr;
    if (secure) type->SetUINT32(MF_MT_SECURE, 1);
    return m_transform->SetOutputType(0, type.Get(), 0);
}

// The message carries the pointer as an integer. A null manager is sent as zero, which takes the
// device away from the transform again.
HRESULT TransformStream::SetManager(IUnknown* manager) {
    return m_transform->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER, reinterpret_cast<ULONG_PTR>(manager));
}

HRESULT TransformStream::Message(MFT_MESSAGE_TYPE message) {
    return m_transform->ProcessMessage(message, 0);
}

// The sample and its RPU get the same time, read before m_pts moves on: 0, then 416666, then
// 833332. The clock advances even if the transform later refuses the sample, so a repeated input
// is a new frame.
ComPtr<IMFSample> TransformStream::Sample(IMFMediaBuffer* buffer, bool rpu) {
    ComPtr<IMFSample> sample;
    EXPECT_EQ(MFCreateSample(sample.GetAddressOf()), S_OK);
    sample->AddBuffer(buffer);
    sample->SetSampleTime(m_pts);
    sample->SetSampleDuration(kFrame);
    if (rpu) stream_samples::AttachRpus(sample.Get(), {{m_pts, SceneRpu()}});
    m_pts += kFrame;
    return sample;
}

HRESULT TransformStream::Input(bool rpu) {
    // The temporary buffer and sample live until the end of the full expression, so the raw
    // pointers stay valid throughout ProcessInput.
    return m_transform->ProcessInput(0, Sample(stream_samples::MemoryBuffer(FrameBytes()).Get(), rpu).Get(), 0);
}

HRESULT TransformStream::InputTexture(ID3D11Device* device, bool hardwareProtected) {
    const std::vector<uint8_t> bytes = FrameBytes();
    const UINT protection = hardwareProtected ? UINT{D3D11_RESOURCE_MISC_HW_PROTECTED} : 0u;
    // The row pitch is 64 * 2 = 128 bytes, two for each word, and holds for both planes.
    const ComPtr<IMFMediaBuffer> buffer = stream_samples::TextureBuffer(
        device, {kWidth, kHeight, DXGI_FORMAT_P010, D3D11_BIND_SHADER_RESOURCE, protection}, bytes.data(), kWidth * 2);
    return m_transform->ProcessInput(0, Sample(buffer.Get()).Get(), 0);
}

TransformStream::Output TransformStream::TakeOutput() {
    MFT_OUTPUT_STREAM_INFO info{};
    EXPECT_EQ(m_transform->GetOutputStreamInfo(0, &info), S_OK);
    ComPtr<IMFSample> sample;
    EXPECT_EQ(MFCreateSample(sample.GetAddressOf()), S_OK);
    // The buffer is filled with zeros at the size the transform asks for, so a call that succeeds
    // without drawing can be recognized with AllZero.
    ComPtr<IMFMediaBuffer> buffer = stream_samples::MemoryBuffer(std::vector<uint8_t>(info.cbSize, 0));
    sample->AddBuffer(buffer.Get());
    MFT_OUTPUT_DATA_BUFFER out{};
    out.pSample = sample.Get();
    DWORD status = 1;
    Output result;
    result.status = m_transform->ProcessOutput(0, 1, &out, &status);
    if (SUCCEEDED(result.status)) result.bytes = stream_samples::ReadMemory(buffer.Get());
    return result;
}

TransformStream::AllocatedOutput TransformStream::TakeAllocatedOutput() {
    // pSample stays null, which leaves it to the transform to supply the sample.
    MFT_OUTPUT_DATA_BUFFER out{};
    DWORD status = 1;
    AllocatedOutput result;
    result.status = m_transform->ProcessOutput(0, 1, &out, &status);
    if (!out.pSample) return result;
    ComPtr<IMFSample> sample;
    // Attach takes over the reference that came with the sample without adding one, so it is
    // released on return, also when a later step fails.
    sample.Attach(out.pSample);
    ComPtr<IMFMediaBuffer> buffer;
    ComPtr<IMFDXGIBuffer> surface;
    ComPtr<ID3D11Texture2D> texture;
    // A sample whose buffer is not backed by a DXGI texture fails one of these steps and leaves
    // device null, while status still reports the output call's result.
    if (SUCCEEDED(sample->GetBufferByIndex(0, buffer.GetAddressOf())) && SUCCEEDED(buffer.As(&surface)) &&
        SUCCEEDED(surface->GetResource(IID_PPV_ARGS(texture.GetAddressOf()))))
        texture->GetDevice(result.device.GetAddressOf());
    return result;
}

// The texture must be a render target to be drawn into. Its contents are not read back, so callers
// learn only the status.
HRESULT TransformStream::TakeOutputTexture(ID3D11Device* device, bool hardwareProtected) {
    const UINT protection = hardwareProtected ? UINT{D3D11_RESOURCE_MISC_HW_PROTECTED} : 0u;
    const ComPtr<IMFMediaBuffer> buffer =
        stream_samples::TextureBuffer(device, {kWidth, kHeight, DXGI_FORMAT_R10G10B10A2_UNORM,
                                               D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, protection});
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

// The held sample's output is thrown away. When none is ready, or the status query fails, no
// output call is made.
void TransformStream::Drain() {
    DWORD status = 0;
    if (SUCCEEDED(m_transform->GetOutputStatus(&status)) && status == MFT_OUTPUT_STATUS_SAMPLE_READY) TakeOutput();
}

Pixel Pixel10At(const std::vector<uint8_t>& bytes, size_t pixel) {
    uint32_t word = 0; // red in the low ten bits
    // at() checks the pixel's last byte, then the pointer steps back to its first: pixel 1 checks
    // byte 7 and reads bytes 4 to 7. A pixel past the end throws instead of being read, and the
    // top two bits, alpha, are dropped.
    std::memcpy(&word, &bytes.at(pixel * 4 + 3) - 3, sizeof(word));
    return {int(word & 0x3FF), int((word >> 10) & 0x3FF), int((word >> 20) & 0x3FF)};
}

// An empty vector also counts as all zero, so check the status of an output before taking this as
// an undrawn frame.
bool AllZero(const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes)
        if (byte != 0) return false;
    return true;
}

// Counts lines, not occurrences: a line that holds the text twice adds one.
size_t Logged(const std::string& text) {
    size_t count = 0;
    for (const std::string& line : platform::machine::DebuggerOutput())
        if (line.find(text) != std::string::npos) ++count;
    return count;
}

} // namespace device_test
