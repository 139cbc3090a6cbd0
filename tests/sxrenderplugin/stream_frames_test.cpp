// The frame road through the transform's own interfaces: samples with RPUs attached go in, drawn frames come
// out, with textures and with plain buffers on either side.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <d3d11.h>
#include <mfapi.h>
#include <mferror.h>
#include <mftransform.h>
#include <wrl/client.h>
#include <wrl/implements.h>

#include "engine/log/sx_log.h"
#include "platform/machine/debugger.h"
#include "platform/machine/graphics.h"
#include "sxrenderplugin/effect/renderer_effect.h"
#include "tests/support/library_objects.h"
#include "tests/sxrenderplugin/stream_samples.h"

namespace {

using Microsoft::WRL::ComPtr;
using stream_samples::AttachedRpu;
using stream_samples::AttachRpus;
using stream_samples::kRpuAttribute;
using stream_samples::MemoryBuffer;
using stream_samples::ReadMemory;
using stream_samples::SceneRpu;
using stream_samples::TextureBuffer;

constexpr UINT kWidth = 64, kHeight = 36;
constexpr LONGLONG kFrame = 416'666; // 24 frames a second, in 100 ns
constexpr DWORD kSdr8Output = 3;     // the effect's fourth output type: 8-bit BGRA

// A flat picture in codes of its bit depth.
struct Picture {
    uint16_t y, u, v;
};
constexpr Picture kReddish = {120, 110, 190};
constexpr Picture kNeutral = {120, 128, 128};

bool TenBit(const GUID& subtype) {
    return subtype == MFVideoFormat_P010;
}

// Both planes, rows packed: luma, then interleaved chroma at half height.
std::vector<uint8_t> FrameBytes(const GUID& subtype, Picture p) {
    const UINT bytes = TenBit(subtype) ? 2 : 1;
    std::vector<uint8_t> frame(size_t{kWidth} * kHeight * 3 / 2 * bytes);
    const auto put = [&](size_t index, uint16_t code) {
        if (bytes == 1) {
            frame[index] = static_cast<uint8_t>(code);
        } else {
            const uint16_t word = static_cast<uint16_t>(code << 6); // ten bits at the top of the word
            std::memcpy(&frame[index * 2], &word, 2);
        }
    };
    const size_t luma = size_t{kWidth} * kHeight;
    for (size_t i = 0; i < luma; ++i) put(i, TenBit(subtype) ? p.y * 4 : p.y);
    for (size_t i = 0; i < luma / 2; i += 2) {
        put(luma + i, TenBit(subtype) ? p.u * 4 : p.u);
        put(luma + i + 1, TenBit(subtype) ? p.v * 4 : p.v);
    }
    return frame;
}

// Where a frame lives: a texture of the device, a plain buffer, or (for an output) a new texture that the
// caller gives, whose zero content shows a frame that was not drawn.
enum class Memory { Texture, System, FreshTexture };

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::machine::GraphicsMachine() = {platform::machine::Adapter::CpuDriver, false, true};
        platform::machine::ResetGraphicsCalls();
        platform::machine::AttachDebugger();
        device = MakeDevice();
        ASSERT_EQ(MFCreateDXGIDeviceManager(&token, manager.GetAddressOf()), S_OK);
        ASSERT_EQ(manager->ResetDevice(device.Get(), token), S_OK);
        ASSERT_EQ(Microsoft::WRL::MakeAndInitialize<CRendererEffect>(transform.GetAddressOf()), S_OK);
    }
    void TearDown() override {
        transform.Reset();
        EXPECT_TRUE(test_wait::LibraryObjectsGone());
        platform::machine::ResetGraphicsCalls();
        platform::machine::DetachDebugger();
        EXPECT_EQ(platform::machine::TakeValidationMessages(), std::vector<std::string>{});
    }

    static ComPtr<ID3D11Device> MakeDevice() {
        ComPtr<ID3D11Device> made;
        EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    made.GetAddressOf(), nullptr, nullptr),
                  S_OK);
        return made;
    }

    void Start(const GUID& subtype, bool withManager = true) {
        inputSubtype = subtype;
        ComPtr<IMFMediaType> input;
        ASSERT_EQ(MFCreateMediaType(input.GetAddressOf()), S_OK);
        input->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        input->SetGUID(MF_MT_SUBTYPE, subtype);
        MFSetAttributeSize(input.Get(), MF_MT_FRAME_SIZE, kWidth, kHeight);
        MFSetAttributeRatio(input.Get(), MF_MT_FRAME_RATE, 24, 1);
        MFSetAttributeRatio(input.Get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
        ASSERT_EQ(transform->SetInputType(0, input.Get(), 0), S_OK);
        ComPtr<IMFMediaType> output;
        ASSERT_EQ(transform->GetOutputAvailableType(0, kSdr8Output, output.GetAddressOf()), S_OK);
        MFSetAttributeSize(output.Get(), MF_MT_FRAME_SIZE, kWidth, kHeight);
        ASSERT_EQ(transform->SetOutputType(0, output.Get(), 0), S_OK);
        if (withManager) {
            ASSERT_EQ(
                transform->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER, reinterpret_cast<ULONG_PTR>(manager.Get())),
                S_OK);
        }
    }

    ComPtr<IMFSample> VideoSample(LONGLONG pts, Memory memory, Picture picture, const std::vector<AttachedRpu>& rpus) {
        const std::vector<uint8_t> bytes = FrameBytes(inputSubtype, picture);
        ComPtr<IMFMediaBuffer> buffer;
        if (memory == Memory::System) {
            buffer = MemoryBuffer(bytes);
        } else {
            const DXGI_FORMAT format = TenBit(inputSubtype) ? DXGI_FORMAT_P010 : DXGI_FORMAT_NV12;
            buffer = TextureBuffer(CurrentDevice(), {kWidth, kHeight, format, D3D11_BIND_SHADER_RESOURCE}, bytes.data(),
                                   kWidth * (TenBit(inputSubtype) ? 2u : 1u));
        }
        ComPtr<IMFSample> sample;
        EXPECT_EQ(MFCreateSample(sample.GetAddressOf()), S_OK);
        sample->AddBuffer(buffer.Get());
        sample->SetSampleTime(pts);
        sample->SetSampleDuration(kFrame);
        if (!rpus.empty()) AttachRpus(sample.Get(), rpus);
        return sample;
    }

    ID3D11Device* CurrentDevice() {
        ComPtr<ID3D11Device> current;
        HANDLE handle = nullptr;
        manager->OpenDeviceHandle(&handle);
        manager->GetVideoService(handle, IID_PPV_ARGS(current.GetAddressOf()));
        manager->CloseDeviceHandle(handle);
        return current.Get(); // the manager keeps it
    }

    // One frame through both methods; the output in BGRA bytes, rows packed.
    struct Result {
        HRESULT input = E_FAIL, output = E_FAIL;
        std::vector<uint8_t> bgra;
        LONGLONG time = -1, duration = -1;
        ComPtr<ID3D11Device> outputDevice; // of a texture output
    };
    Result Frame(IMFSample* sample, Memory output) {
        Result result;
        result.input = transform->ProcessInput(0, sample, 0);
        MFT_OUTPUT_DATA_BUFFER buffer{};
        ComPtr<IMFSample> outSample;
        if (output == Memory::System) {
            EXPECT_EQ(MFCreateSample(outSample.GetAddressOf()), S_OK);
            outSample->AddBuffer(MemoryBuffer(std::vector<uint8_t>(size_t{kWidth} * kHeight * 4, 0)).Get());
            buffer.pSample = outSample.Get();
        } else if (output == Memory::FreshTexture) {
            const std::vector<uint8_t> zeros(size_t{kWidth} * kHeight * 4, 0);
            const ComPtr<IMFMediaBuffer> surface = TextureBuffer(
                CurrentDevice(),
                {kWidth, kHeight, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE},
                zeros.data(), kWidth * 4);
            EXPECT_EQ(MFCreateSample(outSample.GetAddressOf()), S_OK);
            outSample->AddBuffer(surface.Get());
            buffer.pSample = outSample.Get();
        }
        DWORD status = 1;
        result.output = transform->ProcessOutput(0, 1, &buffer, &status);
        if (output == Memory::Texture) outSample.Attach(buffer.pSample); // the caller's reference
        if (FAILED(result.output) || !outSample) return result;
        outSample->GetSampleTime(&result.time);
        outSample->GetSampleDuration(&result.duration);
        ComPtr<IMFMediaBuffer> written;
        outSample->GetBufferByIndex(0, written.GetAddressOf());
        result.bgra = output == Memory::System ? ReadMemory(written.Get()) : ReadTexture(written.Get(), result);
        return result;
    }

    static std::vector<uint8_t> ReadTexture(IMFMediaBuffer* buffer, Result& result) {
        ComPtr<IMFDXGIBuffer> dxgi;
        EXPECT_EQ(buffer->QueryInterface(IID_PPV_ARGS(dxgi.GetAddressOf())), S_OK);
        ComPtr<ID3D11Texture2D> texture;
        dxgi->GetResource(IID_PPV_ARGS(texture.GetAddressOf()));
        UINT subresource = 0;
        dxgi->GetSubresourceIndex(&subresource);
        texture->GetDevice(result.outputDevice.GetAddressOf());
        D3D11_TEXTURE2D_DESC desc{};
        texture->GetDesc(&desc);
        desc.ArraySize = 1;
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        desc.MiscFlags = 0;
        ComPtr<ID3D11Texture2D> staging;
        EXPECT_EQ(result.outputDevice->CreateTexture2D(&desc, nullptr, staging.GetAddressOf()), S_OK);
        ComPtr<ID3D11DeviceContext> context;
        result.outputDevice->GetImmediateContext(context.GetAddressOf());
        context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, texture.Get(), subresource, nullptr);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        std::vector<uint8_t> bytes(size_t{kWidth} * kHeight * 4);
        for (UINT row = 0; row < kHeight; ++row) {
            std::memcpy(&bytes[size_t{row} * kWidth * 4],
                        static_cast<const uint8_t*>(mapped.pData) + row * mapped.RowPitch, kWidth * 4);
        }
        context->Unmap(staging.Get(), 0);
        return bytes;
    }

    static bool LogHas(const std::string& text) {
        for (const std::string& line : platform::machine::DebuggerOutput()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    UINT token = 0;
    ComPtr<ID3D11Device> device;
    ComPtr<IMFDXGIDeviceManager> manager;
    ComPtr<IMFTransform> transform;
    GUID inputSubtype{};
};

// The centre pixel of a drawn frame, and whether the frame was drawn at all: a frame that is not drawn keeps
// the all-zero content of a fresh output.
struct Bgra {
    int b, g, r, a;
};
Bgra Centre(const std::vector<uint8_t>& bgra) {
    const size_t at = (size_t{kHeight / 2} * kWidth + kWidth / 2) * 4;
    return {bgra[at], bgra[at + 1], bgra[at + 2], bgra[at + 3]};
}
bool Drawn(const std::vector<uint8_t>& bgra) {
    for (uint8_t byte : bgra) {
        if (byte != 0) return true;
    }
    return false;
}

struct RoadCase {
    const char* name;
    GUID subtype;
    Memory input, output;
};
void PrintTo(const RoadCase& c, std::ostream* os) {
    *os << c.name;
}
class StreamRoadTest : public StreamTest, public ::testing::WithParamInterface<RoadCase> {};

// The first frame carries its RPU at time 0, which the window's lower bound would exclude: it is drawn, as a
// flat picture for a flat input, and the chroma plane reaches the picture.
TEST_P(StreamRoadTest, FirstFrameIsDrawnFromBothPlanes) {
    const RoadCase& c = GetParam();
    Start(c.subtype);
    const Result first = Frame(VideoSample(0, c.input, kReddish, {{0, SceneRpu(3079)}}).Get(), c.output);
    ASSERT_EQ(first.input, S_OK);
    ASSERT_EQ(first.output, S_OK);
    EXPECT_EQ(first.time, 0);
    EXPECT_EQ(first.duration, kFrame);
    ASSERT_EQ(first.bgra.size(), size_t{kWidth} * kHeight * 4);
    ASSERT_TRUE(Drawn(first.bgra));
    const Bgra red = Centre(first.bgra);
    for (size_t at = 0; at < first.bgra.size(); at += 4) {
        ASSERT_EQ(first.bgra[at + 2], red.r) << at / 4;
        ASSERT_EQ(first.bgra[at + 1], red.g) << at / 4;
    }

    const Result second = Frame(VideoSample(kFrame, c.input, kNeutral, {{kFrame, SceneRpu(3079)}}).Get(), c.output);
    ASSERT_EQ(second.output, S_OK);
    EXPECT_EQ(second.time, kFrame);
    const Bgra grey = Centre(second.bgra);
    EXPECT_TRUE(grey.r != red.r || grey.g != red.g || grey.b != red.b);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, StreamRoadTest,
    ::testing::Values(RoadCase{"Nv12Textures", MFVideoFormat_NV12, Memory::Texture, Memory::Texture},
                      RoadCase{"P010Textures", MFVideoFormat_P010, Memory::Texture, Memory::Texture},
                      RoadCase{"Nv12SystemMemory", MFVideoFormat_NV12, Memory::System, Memory::System},
                      RoadCase{"P010SystemMemory", MFVideoFormat_P010, Memory::System, Memory::System},
                      RoadCase{"P010SystemInTextureOut", MFVideoFormat_P010, Memory::System, Memory::Texture}),
    [](const auto& row) { return std::string(row.param.name); });

// A copy through plain buffers gives the same picture as textures all the way.
class StreamCopyTest : public StreamTest, public ::testing::WithParamInterface<bool> {};
TEST_P(StreamCopyTest, SystemMemoryFrameEqualsTextureFrame) {
    Start(GetParam() ? MFVideoFormat_P010 : MFVideoFormat_NV12);
    const Result texture =
        Frame(VideoSample(0, Memory::Texture, kReddish, {{0, SceneRpu(2081)}}).Get(), Memory::Texture);
    const Result system =
        Frame(VideoSample(kFrame, Memory::System, kReddish, {{kFrame, SceneRpu(2081)}}).Get(), Memory::System);
    ASSERT_EQ(texture.output, S_OK);
    ASSERT_EQ(system.output, S_OK);
    ASSERT_TRUE(Drawn(texture.bgra));
    EXPECT_EQ(system.bgra, texture.bgra);
}
INSTANTIATE_TEST_SUITE_P(Formats, StreamCopyTest, ::testing::Bool(),
                         [](const auto& row) { return std::string(row.param ? "P010" : "Nv12"); });

TEST_F(StreamTest, RefusedRpuIsLoggedAndTheStreamGoesOn) {
    Start(MFVideoFormat_NV12);
    const Result refused =
        Frame(VideoSample(0, Memory::Texture, kNeutral, {{0, {0xFF, 0xFF, 0xFF, 0xFF}}}).Get(), Memory::System);
    EXPECT_EQ(refused.input, S_OK);
    EXPECT_EQ(refused.output, S_OK);
    EXPECT_FALSE(Drawn(refused.bgra));
    EXPECT_TRUE(LogHas("Invalid RPU Data"));

    // A refused RPU among good ones costs only itself.
    const Result mixed =
        Frame(VideoSample(kFrame, Memory::Texture, kNeutral, {{kFrame, {0x12, 0x34}}, {kFrame, SceneRpu(3079)}}).Get(),
              Memory::System);
    EXPECT_EQ(mixed.output, S_OK);
    EXPECT_TRUE(Drawn(mixed.bgra));
}

// An element of the collection that fails a step is logged with the code and the system's text for it, and
// costs only itself.
TEST_F(StreamTest, FailedRpuElementIsLoggedWithTheSystemsTextAndTheStreamGoesOn) {
    Start(MFVideoFormat_NV12);
    ComPtr<IMFSample> sample = VideoSample(0, Memory::Texture, kNeutral, {{0, SceneRpu(3079)}});
    ComPtr<IMFCollection> rpus;
    ASSERT_EQ(sample->GetUnknown(kRpuAttribute, IID_PPV_ARGS(rpus.GetAddressOf())), S_OK);
    const std::vector<uint8_t> payload = {0x00, 0x00, 0x01, 0x19, 0x08};
    ComPtr<IMFSample> untimed, empty;
    ASSERT_EQ(MFCreateSample(untimed.GetAddressOf()), S_OK);
    untimed->AddBuffer(MemoryBuffer(payload).Get());
    ASSERT_EQ(MFCreateSample(empty.GetAddressOf()), S_OK);
    empty->SetSampleTime(0);
    rpus->AddElement(untimed.Get());
    rpus->AddElement(empty.Get());
    rpus->AddElement(MemoryBuffer(payload).Get()); // a buffer where a sample belongs

    const Result frame = Frame(sample.Get(), Memory::System);
    EXPECT_EQ(frame.input, S_OK);
    EXPECT_EQ(frame.output, S_OK);
    EXPECT_TRUE(Drawn(frame.bgra));
    EXPECT_TRUE(LogHas("IMFSample->GetSampleTime() failed. [0xc00d36c9]No sample timestamp was found."));
    EXPECT_TRUE(LogHas("IMFSample->GetBufferByIndex() failed. [0x80070057]The parameter is incorrect."));
    EXPECT_TRUE(LogHas("Failed to get IMFSample. [0x80004002]No such interface supported"));
}

// Kept as it is: without metadata at or before its time a frame is not drawn, and that is no failure.
TEST_F(StreamTest, FrameWithoutMetadataIsNotDrawnAfterAFlush) {
    Start(MFVideoFormat_NV12);
    EXPECT_TRUE(
        Drawn(Frame(VideoSample(0, Memory::Texture, kNeutral, {{0, SceneRpu(3079)}}).Get(), Memory::System).bgra));
    ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0), S_OK);

    // Seek to ten seconds: the first frame there has no RPU of its own.
    const LONGLONG seek = 100'000'000;
    const Result bare = Frame(VideoSample(seek, Memory::Texture, kNeutral, {}).Get(), Memory::FreshTexture);
    EXPECT_EQ(bare.input, S_OK);
    EXPECT_EQ(bare.output, S_OK);
    EXPECT_FALSE(Drawn(bare.bgra));
    const Result next = Frame(
        VideoSample(seek + kFrame, Memory::Texture, kNeutral, {{seek + kFrame, SceneRpu(3079)}}).Get(), Memory::System);
    EXPECT_EQ(next.output, S_OK);
    EXPECT_TRUE(Drawn(next.bgra));
    EXPECT_EQ(next.time, seek + kFrame);
}

TEST_F(StreamTest, SecondSampleBeforeOutputIsRefused) {
    Start(MFVideoFormat_NV12);
    EXPECT_EQ(transform->ProcessInput(0, VideoSample(0, Memory::Texture, kNeutral, {{0, SceneRpu(3079)}}).Get(), 0),
              S_OK);
    EXPECT_EQ(transform->ProcessInput(0, VideoSample(kFrame, Memory::Texture, kNeutral, {}).Get(), 0),
              MF_E_NOTACCEPTING);
    MFT_OUTPUT_DATA_BUFFER buffer{};
    DWORD status = 0;
    EXPECT_EQ(transform->ProcessOutput(0, 2, &buffer, &status), E_INVALIDARG);
    EXPECT_EQ(transform->ProcessOutput(0, 1, &buffer, &status), S_OK);
    if (buffer.pSample) buffer.pSample->Release();
    EXPECT_EQ(transform->ProcessOutput(0, 1, &buffer, &status), MF_E_TRANSFORM_NEED_MORE_INPUT);
}

// Without a device manager the transform draws on a device of its own, into the caller's samples only.
TEST_F(StreamTest, WithoutDeviceManagerOnlyCallerSamplesAreDrawn) {
    Start(MFVideoFormat_P010, false);
    const Result drawn = Frame(VideoSample(0, Memory::System, kReddish, {{0, SceneRpu(3079)}}).Get(), Memory::System);
    ASSERT_EQ(drawn.output, S_OK);
    EXPECT_TRUE(Drawn(drawn.bgra));

    ASSERT_EQ(transform->ProcessInput(0, VideoSample(kFrame, Memory::System, kReddish, {}).Get(), 0), S_OK);
    MFT_OUTPUT_DATA_BUFFER buffer{};
    DWORD status = 0;
    EXPECT_EQ(transform->ProcessOutput(0, 1, &buffer, &status), E_INVALIDARG);
    EXPECT_EQ(buffer.pSample, nullptr);
}

// The first sample starts a light-sensor read on a thread of its own; the pipeline may let the transform go
// at once, and the read ends it.
TEST_F(StreamTest, TransformReleasedDuringALightSensorReadGoesAway) {
    Start(MFVideoFormat_NV12);
    ASSERT_EQ(transform->ProcessInput(0, VideoSample(0, Memory::Texture, kNeutral, {{0, SceneRpu(3079)}}).Get(), 0),
              S_OK);
    transform.Reset();
    EXPECT_TRUE(test_wait::LibraryObjectsGone());
}

// The engine logger keeps its debug lines until a transform is initialised; from then on it writes information
// and more serious lines only.
TEST_F(StreamTest, AnInitialisedTransformLeavesTheEngineLoggerAtInformation) {
    transform.Reset();
    spx::g_pSxLog->SetThreshold(spx::EngineLevel(spx::LogLevel::Debug)); // as the library loads
    ASSERT_EQ(Microsoft::WRL::MakeAndInitialize<CRendererEffect>(transform.GetAddressOf()), S_OK);
    EXPECT_EQ(spx::g_pSxLog->Threshold(), 3);
    Start(MFVideoFormat_NV12);
    ASSERT_EQ(Frame(VideoSample(0, Memory::Texture, kNeutral, {{0, SceneRpu(3079)}}).Get(), Memory::Texture).output,
              S_OK);
    EXPECT_TRUE(LogHas(" : I : SpxGenericTag : input frame size changed"));
    EXPECT_FALSE(LogHas("input:output frame size diff")) << "a debug line";
}

// A new device behind the manager: the output method rebuilds on it and the stream goes on there.
TEST_F(StreamTest, NewDeviceIsTakenAndTheStreamGoesOn) {
    Start(MFVideoFormat_P010);
    const Result before =
        Frame(VideoSample(0, Memory::Texture, kNeutral, {{0, SceneRpu(3079)}}).Get(), Memory::Texture);
    ASSERT_EQ(before.output, S_OK);
    EXPECT_EQ(before.outputDevice.Get(), device.Get());

    ComPtr<ID3D11Device> replacement = MakeDevice();
    ASSERT_EQ(manager->ResetDevice(replacement.Get(), token), S_OK);
    LONGLONG pts = kFrame;
    Result after;
    // The frame that meets the new device finds the rebuilt engine without its metadata; the next one is drawn.
    for (int frame = 0; frame < 2; ++frame, pts += kFrame) {
        after = Frame(VideoSample(pts, Memory::Texture, kNeutral, {{pts, SceneRpu(3079)}}).Get(), Memory::Texture);
        ASSERT_EQ(after.input, S_OK);
        ASSERT_EQ(after.output, S_OK);
        EXPECT_EQ(after.outputDevice.Get(), replacement.Get());
    }
    EXPECT_TRUE(Drawn(after.bgra));
}

// A failure while drawing is reported with its code, the sample stays held, and the next call draws it.
TEST_F(StreamTest, FailedDrawIsReportedAndRetried) {
    Start(MFVideoFormat_NV12);
    ASSERT_EQ(transform->ProcessInput(0, VideoSample(0, Memory::Texture, kNeutral, {{0, SceneRpu(3079)}}).Get(), 0),
              S_OK);
    platform::machine::FailGraphicsCall(platform::machine::GraphicsCall::CreateQuery, 1, DXGI_ERROR_DEVICE_REMOVED);
    MFT_OUTPUT_DATA_BUFFER buffer{};
    DWORD status = 0;
    EXPECT_EQ(transform->ProcessOutput(0, 1, &buffer, &status), DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_TRUE(LogHas("thrown at ProcessFrame"));
    if (buffer.pSample) buffer.pSample->Release();
    buffer = {};
    EXPECT_EQ(transform->ProcessOutput(0, 1, &buffer, &status), S_OK);
    ComPtr<IMFSample> drawn;
    drawn.Attach(buffer.pSample);
    ASSERT_TRUE(drawn);
}

} // namespace

namespace {

// Streams at times before zero and at both ends of the 64-bit range. Each frame carries its own RPU or none;
// one case also has RPUs off their frames: one a frame late, on the next sample, and one a frame early, on the
// sample before.
struct TimesCase {
    const char* name;
    LONGLONG start;
    bool strayRpus;
};
void PrintTo(const TimesCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr int kTimesFrames = 8;
constexpr Picture kDim = {60, 100, 150}; // dark enough that the scenes' tone curves tell apart

class StreamTimesTest : public StreamTest, public ::testing::WithParamInterface<TimesCase> {
protected:
    static constexpr int kFrames = kTimesFrames;

    // The pictures of the frames from start on. Frames 0, 2 and 5 carry RPUs of their own, each of a scene with
    // another source peak (in PQ codes); with strayRpus, frame 4 brings the RPU of frame 3, of a fourth scene,
    // and frame 6 the RPU of frame 7, the last, of a fifth.
    std::vector<std::vector<uint8_t>> Play(LONGLONG start, bool strayRpus) {
        constexpr uint32_t kOwnPeak[kFrames] = {3079, 0, 3500, 0, 0, 2700, 0, 0}; // 0: none
        constexpr int kLateFrame = 4;
        constexpr uint32_t kLatePeak = 2300;
        constexpr int kEarlyFrame = 6;
        constexpr uint32_t kEarlyPeak = 3300;
        std::vector<std::vector<uint8_t>> pictures;
        for (int i = 0; i < kFrames; ++i) {
            const LONGLONG pts = start + i * kFrame;
            std::vector<AttachedRpu> rpus;
            if (kOwnPeak[i] != 0) rpus.push_back({pts, SceneRpu(kOwnPeak[i])});
            if (strayRpus && i == kLateFrame) rpus.push_back({pts - kFrame, SceneRpu(kLatePeak)});
            if (strayRpus && i == kEarlyFrame) rpus.push_back({pts + kFrame, SceneRpu(kEarlyPeak)});
            const Result frame = Frame(VideoSample(pts, Memory::Texture, kDim, rpus).Get(), Memory::System);
            EXPECT_EQ(frame.input, S_OK) << i;
            EXPECT_EQ(frame.output, S_OK) << i;
            EXPECT_EQ(frame.time, pts) << i;
            EXPECT_TRUE(Drawn(frame.bgra)) << "frame " << i << " has metadata at or before its time";
            pictures.push_back(frame.bgra);
        }
        return pictures;
    }
};

// Every frame is drawn with the latest metadata at or before its time, as the same stream is at ordinary times:
// no time stands for "none", and the RPU window neither wraps nor drops a late or an early RPU at the end of the
// range, where the early one comes for the latest time there is.
TEST_P(StreamTimesTest, FramesAreDrawnWithTheLatestMetadataAsAtOrdinaryTimes) {
    const TimesCase& c = GetParam();
    Start(MFVideoFormat_P010);
    const std::vector<std::vector<uint8_t>> pictures = Play(c.start, c.strayRpus);

    transform.Reset();
    ASSERT_EQ(Microsoft::WRL::MakeAndInitialize<CRendererEffect>(transform.GetAddressOf()), S_OK);
    Start(MFVideoFormat_P010);
    const std::vector<std::vector<uint8_t>> expected = Play(100'000'000, c.strayRpus);
    // The scenes are told apart, so that a frame drawn with other metadata shows.
    EXPECT_NE(expected[0], expected[2]);
    EXPECT_NE(expected[2], expected[5]);
    if (c.strayRpus) {
        EXPECT_NE(expected[4], expected[3]);
        EXPECT_NE(expected[7], expected[6]);
    }
    for (int i = 0; i < kFrames; ++i) EXPECT_EQ(pictures[i], expected[i]) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Starts, StreamTimesTest,
    ::testing::Values(TimesCase{"OneSecondBeforeZero", -10'000'000, false},
                      TimesCase{"AcrossZero", -4 * kFrame, false}, // frame 4, at 0, has no RPU of its own
                      TimesCase{"EarliestTime", std::numeric_limits<LONGLONG>::min(), false},
                      TimesCase{"EndingAtTheLatestTime",
                                std::numeric_limits<LONGLONG>::max() - (kTimesFrames - 1) * kFrame, true}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace

namespace {

// One RPU attached to a sample of another time (or its own), and whether the intake takes it: it takes the
// times after the later of 0 and three frames before the sample, and before four seconds after it, at ordinary
// times and at both ends of the range alike.
struct WindowCase {
    const char* name;
    LONGLONG samplePts;
    LONGLONG rpuPts;
    bool taken;
};
void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}
class StreamWindowTest : public StreamTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(StreamWindowTest, AnRpuIsTakenOnlyInsideItsSamplesWindow) {
    const WindowCase& c = GetParam();
    Start(MFVideoFormat_P010);
    const Result frame =
        Frame(VideoSample(c.samplePts, Memory::Texture, kDim, {{c.rpuPts, SceneRpu(3079)}}).Get(), Memory::System);
    EXPECT_EQ(frame.input, S_OK);
    EXPECT_EQ(frame.output, S_OK);
    char skipped[64] = {};
    std::snprintf(skipped, sizeof skipped, "Skipping pts=%09lld ", static_cast<long long>(c.rpuPts));
    EXPECT_EQ(LogHas(skipped), !c.taken);
}

constexpr LONGLONG kSampleAt = 10'000'000;
constexpr LONGLONG kAhead = 40'000'000;         // four seconds
constexpr LONGLONG kEarliestBehind = 8'750'002; // three frames of 416,666 before the sample, excluded
constexpr LONGLONG kLatest = std::numeric_limits<LONGLONG>::max();

INSTANTIATE_TEST_SUITE_P(
    Bounds, StreamWindowTest,
    ::testing::Values(WindowCase{"LastTimeBeforeFourSeconds", kSampleAt, kSampleAt + kAhead - 1, true},
                      WindowCase{"FourSecondsAhead", kSampleAt, kSampleAt + kAhead, false},
                      WindowCase{"ThreeFramesBehind", kSampleAt, kEarliestBehind, false},
                      WindowCase{"JustInsideThreeFramesBehind", kSampleAt, kEarliestBehind + 1, true},
                      WindowCase{"LatestTimeAheadOfItsFrame", kLatest - kFrame, kLatest, true},
                      WindowCase{"BeforeZeroAheadOfItsFrame", -kAhead, -kFrame, false}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
