#pragma once

// Frames, tables and read-back for the frame processor's tests: a device on the CPU driver with its shared
// drawing resources, video frames of flat or split colour, and the combined table that returns its own
// coordinate.
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dmlib/colour/half_float.h"
#include "engine/render/d3d11_textures.h"
#include "engine/render/d3d_shared_resources.h"
#include "engine/render/frame_processor.h"
#include "tests/platform/d3d11/d3d11_fixture.h"

namespace spx_test {

// One video sample in codes of the frame's bit depth (8 for NV12, 10 for P010).
struct Yuv {
    uint16_t y, u, v;
};

struct Rgba {
    float r, g, b, a;
};

constexpr UINT kLutNodes = 33;

// The luma and chroma codes as the tables take them: code / 256 for 8 bits; a 10-bit code sits in the top of
// a 16-bit unorm sample.
inline float SampleValue(DXGI_FORMAT format, uint16_t code) {
    return format == DXGI_FORMAT_NV12 ? code / 256.0f : float(code << 6) / 65535.0f;
}

// The shaping of the combined table's coordinates: luma to the power 2/3, chroma around 0.5 after a scale of
// 1 / sqrt(2).
inline Rgba ShapedCoordinate(DXGI_FORMAT format, Yuv sample, float lumaOffset) {
    const auto shape = [](float x) { return x > 0 ? std::pow(x, 2.0f / 3.0f) : 0.0f; };
    const auto chroma = [&](float c) {
        return (c > 0 ? 1.0f : c < 0 ? -1.0f : 0.0f) * shape(std::fabs(c) * 0.70710671f) + 0.5f;
    };
    const float y = std::max(SampleValue(format, sample.y) - lumaOffset, 0.0f);
    return {shape(y), chroma(SampleValue(format, sample.u) - 0.5f), chroma(SampleValue(format, sample.v) - 0.5f), 1.0f};
}

// What each kind of graphics call counted while work ran, indexed by the kind.
inline std::vector<uint32_t> CountCalls(const std::function<void()>& work) {
    using platform::machine::GraphicsCall;
    platform::machine::ResetGraphicsCalls();
    work();
    std::vector<uint32_t> counts;
    for (int kind = 0; kind < int(GraphicsCall::kCount); ++kind)
        counts.push_back(platform::machine::GraphicsCallCount(GraphicsCall(kind)));
    platform::machine::ResetGraphicsCalls();
    return counts;
}

// Runs attempt once for each call that counts holds, kind by kind, under a trace that names the call.
inline void ForEachCall(const std::vector<uint32_t>& counts, const char* what,
                        const std::function<void(platform::machine::GraphicsCall, uint32_t)>& attempt) {
    for (int kind = 0; kind < int(counts.size()); ++kind)
        for (uint32_t nth = 1; nth <= counts[kind]; ++nth) {
            SCOPED_TRACE(testing::Message() << what << ": kind " << kind << ", call " << nth);
            attempt(platform::machine::GraphicsCall(kind), nth);
        }
}

// What work throws while the nth call of its kind fails for want of memory ("nothing thrown" when it does not);
// the calls are counted afresh afterwards.
inline std::string ThrownWhenFailing(platform::machine::GraphicsCall kind, uint32_t nth,
                                     const std::function<void()>& work) {
    std::string thrown = "nothing thrown";
    platform::machine::FailGraphicsCall(kind, nth, E_OUTOFMEMORY);
    try {
        work();
    } catch (const std::exception& error) {
        thrown = error.what();
    }
    platform::machine::ResetGraphicsCalls();
    return thrown;
}

class FrameTest : public D3D11Test {
public:
    static Rgba Pixel(const ReadBack& back, DXGI_FORMAT format, UINT x, UINT y);

protected:
    void SetUp() override {
        D3D11Test::SetUp();
        ASSERT_TRUE(device);
        spx::InitD3DSharedResources(device.Get());
    }
    void TearDown() override {
        lut.Reset();
        spx::DeInitD3DSharedResources(device.Get());
        D3D11Test::TearDown();
    }

    std::unique_ptr<spx::FrameProcessorD3D11> MakeProcessor() {
        auto processor = std::make_unique<spx::FrameProcessorD3D11>(device.Get(), context.Get(), 0);
        auto request = processor->Request();
        request.lutView = lut;
        processor->SetRequest(request);
        return processor;
    }

    // A table whose every node holds its own coordinate, or with fill one value everywhere.
    void MakeLut(const Rgba* fill = nullptr) {
        std::vector<float> nodes;
        nodes.reserve(size_t(kLutNodes) * kLutNodes * kLutNodes * 4);
        for (UINT z = 0; z < kLutNodes; ++z)
            for (UINT y = 0; y < kLutNodes; ++y)
                for (UINT x = 0; x < kLutNodes; ++x) {
                    const Rgba node =
                        fill ? *fill
                             : Rgba{x / float(kLutNodes - 1), y / float(kLutNodes - 1), z / float(kLutNodes - 1), 1.0f};
                    nodes.insert(nodes.end(), {node.r, node.g, node.b, node.a});
                }
        ComPtr<ID3D11Texture3D> texture;
        lut.Reset();
        ASSERT_EQ(spx::Create3DInputView(nodes.data(), kLutNodes * 16, kLutNodes, kLutNodes, kLutNodes,
                                         DXGI_FORMAT_R32G32B32A32_FLOAT, device.Get(), &texture, &lut),
                  S_OK);
    }

    // A decoded frame as a decoder leaves it: columns before split hold left, the others right.
    ComPtr<ID3D11Texture2D> MakeFrame(DXGI_FORMAT format, UINT width, UINT height, Yuv left, Yuv right, UINT split) {
        const UINT bytes = format == DXGI_FORMAT_NV12 ? 1 : 2;
        const UINT pitch = width * bytes;
        std::vector<uint8_t> data(size_t(pitch) * height * 3 / 2);
        const auto put = [&](size_t at, uint16_t code) {
            if (bytes == 1) {
                data[at] = uint8_t(code);
            } else {
                const uint16_t sample = uint16_t(code << 6);
                std::memcpy(&data[at], &sample, 2);
            }
        };
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x) put(size_t(y) * pitch + x * bytes, (x < split ? left : right).y);
        const size_t chromaAt = size_t(pitch) * height;
        for (UINT y = 0; y < height / 2; ++y)
            for (UINT x = 0; x < width / 2; ++x) {
                const Yuv& sample = 2 * x < split ? left : right;
                put(chromaAt + size_t(y) * pitch + 2 * x * bytes, sample.u);
                put(chromaAt + size_t(y) * pitch + (2 * x + 1) * bytes, sample.v);
            }
        const D3D11_SUBRESOURCE_DATA initial{data.data(), pitch, 0};
        return MakeTexture(width, height, format, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 1, &initial);
    }

    // An output texture filled with a colour that no frame of these tests produces.
    ComPtr<ID3D11Texture2D> MakeOutput(DXGI_FORMAT format, UINT width, UINT height) {
        auto texture = MakeTexture(width, height, format, D3D11_USAGE_DEFAULT,
                                   D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
        ComPtr<ID3D11RenderTargetView> view;
        EXPECT_EQ(device->CreateRenderTargetView(texture.Get(), nullptr, &view), S_OK);
        const FLOAT marker[4] = {0.25f, 0.75f, 0.5f, 1.0f};
        if (view) context->ClearRenderTargetView(view.Get(), marker);
        return texture;
    }

    // The module's order for one frame.
    static void RunFrame(spx::FrameProcessorD3D11& processor, ID3D11Texture2D* input, ID3D11Texture2D* output,
                         bool letterbox = false, spx::ActiveAreaOffsets offsets = {}, float lumaOffset = 0.0f) {
        processor.SetLetterbox(letterbox, offsets);
        processor.SetLumaOffset(lumaOffset);
        processor.SetFrame(input, 0, output, 0);
        processor.Process();
    }

    ComPtr<ID3D11ShaderResourceView> lut;
};

inline Rgba FrameTest::Pixel(const ReadBack& back, DXGI_FORMAT format, UINT x, UINT y) {
    switch (format) {
    case DXGI_FORMAT_R10G10B10A2_UNORM: {
        uint32_t word;
        std::memcpy(&word, back.At(x, y, 0, 4), 4);
        return {(word & 0x3FF) / 1023.0f, ((word >> 10) & 0x3FF) / 1023.0f, ((word >> 20) & 0x3FF) / 1023.0f,
                (word >> 30) / 3.0f};
    }
    case DXGI_FORMAT_R16G16B16A16_FLOAT: {
        uint16_t h[4];
        std::memcpy(h, back.At(x, y, 0, 8), 8);
        return {dm_half::ToFloat(h[0]), dm_half::ToFloat(h[1]), dm_half::ToFloat(h[2]), dm_half::ToFloat(h[3])};
    }
    case DXGI_FORMAT_B8G8R8A8_UNORM: {
        const uint8_t* p = back.At(x, y, 0, 4);
        return {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f};
    }
    default: {
        const uint8_t* p = back.At(x, y, 0, 4);
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    }
    }
}

} // namespace spx_test
