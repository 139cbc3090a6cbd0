// One frame through the frame processor: a P010 frame looked up in a 33-node combined table into a 10-bit
// output of the same size, timed until the device has finished it (an event query), on the CPU driver unless
// the machine has a GPU. The table is in the format that the combined generator makes for 9- to 16-bit
// outputs (16-bit unorm) or for deeper ones (32-bit float).
//
// "CPU" is the time of all threads, the driver's rasteriser threads included, which depends less on what else
// the machine runs than the frame time does. The first frame of a device also builds its pipelines; it is
// reported on its own ("first_ms"), and the timed frames are the steady ones that follow it. The label is a
// digest of the last frame's pixels: two builds that draw the same picture show the same digest.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include <d3d11.h>
#include <wrl/client.h>

#include "engine/render/d3d11_textures.h"
#include "engine/render/d3d_shared_resources.h"
#include "engine/render/frame_processor.h"

namespace {

using Microsoft::WRL::ComPtr;

constexpr UINT kNodes = 33;

// Polls the event like a player does, sleeping a tenth of a millisecond between polls so that the processors
// are left to the driver's threads.
void WaitForDevice(ID3D11DeviceContext* context, ID3D11Query* query) {
    context->End(query);
    BOOL done = FALSE;
    while (context->GetData(query, &done, sizeof(done), 0) != S_OK || !done)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// An identity table in the given format.
void CreateTable(ID3D11Device* device, DXGI_FORMAT format, ComPtr<ID3D11Texture3D>* texture,
                 ComPtr<ID3D11ShaderResourceView>* view) {
    const UINT count = kNodes * kNodes * kNodes;
    if (format == DXGI_FORMAT_R16G16B16A16_UNORM) {
        std::vector<uint16_t> nodes;
        nodes.reserve(size_t(count) * 4);
        for (UINT z = 0; z < kNodes; ++z)
            for (UINT y = 0; y < kNodes; ++y)
                for (UINT x = 0; x < kNodes; ++x)
                    nodes.insert(nodes.end(), {uint16_t(x * 65535 / 32), uint16_t(y * 65535 / 32),
                                               uint16_t(z * 65535 / 32), uint16_t(65535)});
        spx::Create3DInputView(nodes.data(), kNodes * 8, kNodes, kNodes, kNodes, format, device, &*texture, &*view);
        return;
    }
    std::vector<float> nodes;
    nodes.reserve(size_t(count) * 4);
    for (UINT z = 0; z < kNodes; ++z)
        for (UINT y = 0; y < kNodes; ++y)
            for (UINT x = 0; x < kNodes; ++x) nodes.insert(nodes.end(), {x / 32.0f, y / 32.0f, z / 32.0f, 1.0f});
    spx::Create3DInputView(nodes.data(), kNodes * 16, kNodes, kNodes, kNodes, format, device, &*texture, &*view);
}

// A digest (32-bit FNV-1a) of the frame's pixels, read back after the timed frames.
uint32_t PictureDigest(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* output) {
    D3D11_TEXTURE2D_DESC desc;
    output->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComPtr<ID3D11Texture2D> staging;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &staging))) return 0;
    context->CopyResource(staging.Get(), output);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped))) return 0;
    uint32_t digest = 2166136261u;
    for (UINT y = 0; y < desc.Height; ++y) {
        const auto* row = static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch;
        for (UINT i = 0; i < desc.Width * 4; ++i) digest = (digest ^ row[i]) * 16777619u;
    }
    context->Unmap(staging.Get(), 0);
    return digest;
}

// The first frame, then the timed steady ones; the digest of the picture goes into the label.
void Measure(benchmark::State& state, ID3D11Device* device, ID3D11DeviceContext* context,
             const ComPtr<ID3D11ShaderResourceView>& lut, ID3D11Texture2D* input, ID3D11Texture2D* output,
             ID3D11Query* query) {
    spx::FrameProcessorD3D11 processor(device, context, 0);
    auto request = processor.Request();
    request.lutView = lut;
    processor.SetRequest(request);
    const auto frame = [&] {
        processor.SetLetterbox(false, {});
        processor.SetFrame(input, 0, output, 0);
        processor.Process();
        WaitForDevice(context, query);
    };
    const auto start = std::chrono::steady_clock::now();
    frame();
    state.counters["first_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (auto _ : state) frame();
    D3D11_TEXTURE2D_DESC desc;
    output->GetDesc(&desc);
    state.SetItemsProcessed(state.iterations() * int64_t(desc.Width) * desc.Height);
    char label[32];
    std::snprintf(label, sizeof(label), "digest %08x", PictureDigest(device, context, output));
    state.SetLabel(label);
}

void BM_FrameDraw(benchmark::State& state) {
    const UINT width = static_cast<UINT>(state.range(0)), height = static_cast<UINT>(state.range(1));
    const DXGI_FORMAT tableFormat = state.range(2) ? DXGI_FORMAT_R32G32B32A32_FLOAT : DXGI_FORMAT_R16G16B16A16_UNORM;
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &device,
                                 nullptr, &context))) {
        state.SkipWithError("no Direct3D device");
        return;
    }
    spx::InitD3DSharedResources(device.Get());
    {
        ComPtr<ID3D11Texture3D> lutTexture;
        ComPtr<ID3D11ShaderResourceView> lut;
        CreateTable(device.Get(), tableFormat, &lutTexture, &lut);

        std::vector<uint16_t> samples(size_t(width) * height * 3 / 2);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>((i * 37 % 1024) << 6);
        const D3D11_SUBRESOURCE_DATA initial{samples.data(), width * 2, 0};
        D3D11_TEXTURE2D_DESC desc{
            width, height, 1, 1, DXGI_FORMAT_P010, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
        ComPtr<ID3D11Texture2D> input, output;
        device->CreateTexture2D(&desc, &initial, &input);
        desc.Format = DXGI_FORMAT_R10G10B10A2_UNORM;
        desc.BindFlags = D3D11_BIND_RENDER_TARGET;
        device->CreateTexture2D(&desc, nullptr, &output);
        const D3D11_QUERY_DESC queryDesc{D3D11_QUERY_EVENT, 0};
        ComPtr<ID3D11Query> query;
        device->CreateQuery(&queryDesc, &query);
        if (lut && input && output && query)
            Measure(state, device.Get(), context.Get(), lut, input.Get(), output.Get(), query.Get());
        else
            state.SkipWithError("the frame's resources were refused");
    }
    spx::DeInitD3DSharedResources(device.Get());
}

BENCHMARK(BM_FrameDraw)
    ->ArgNames({"width", "height", "float_table"})
    ->ArgsProduct({{1920}, {1080}, {0, 1}})
    ->ArgsProduct({{3840}, {2160}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace
