// The tables of one frame through the composer, display-management and combined generators: all from the
// caches, and with each kind of cache emptied first, so that the figures show what a hit costs and what each
// kind of miss adds. Each iteration waits until the device has finished its work.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <d3d11.h>
#include <wrl/client.h>

#include "dmlib/config/dm_config.h"
#include "dmlib/rpu/rpu_decoder.h"
#include "engine/controller/backlight_tracker.h"
#include "engine/generators/combo_lut_gen.h"
#include "engine/generators/comp_lut_gen.h"
#include "engine/generators/dm_lut_gen.h"
#include "engine/render/d3d_shared_resources.h"
#include "platform/machine.h"

namespace {

using Microsoft::WRL::ComPtr;

// A scene of the picture vectors: its payload from rpu_type on.
constexpr const char* kScenes[] = {
    "080908406136506f003ff801ffc00fffd000000800000680000040000034000002000001a2567000035ea2567f9fceb1c256744ca000001000"
    "00008000000080000001c36224301860a5e308e0514000001a63e5affff000000000000000060200fce0152030081f5912ee027fc00040a5a5"
    "a5a580",
};

struct Frame {
    rpu_ext_config_fixpt_main_s composer{};
    dm_metadata_image_t image{};
};

std::vector<Frame> DecodeScenes() {
    rpu_decoder_config_t setup{1, 0, 0, 1, 0, 0, 0, 0};
    std::vector<uint8_t> memory(rpu_decoder_get_mem_size(&setup), 0);
    rpu_decoder_init(memory.data(), &setup);
    auto* ctx = reinterpret_cast<rpu_decoder_ctx_t*>(memory.data());
    std::vector<Frame> frames;
    for (const char* hex : kScenes) {
        std::vector<uint8_t> rpu;
        for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
            rpu.push_back(uint8_t(std::stoul(std::string(hex + i, 2), nullptr, 16)));
        rpu_header_t* header = nullptr;
        rpu_partition_t* partitions = nullptr;
        rpu_dm_payload_t* payload = nullptr;
        int32_t partitionsSize = 0, payloadSize = 0;
        if (rpu_decoder_decode(ctx, rpu.data(), int32_t(rpu.size()), &header, &partitions, &partitionsSize, &payload,
                               &payloadSize) < 0)
            continue;
        Frame& frame = frames.emplace_back();
        rpu_decoder_get_composer_config(header, partitions, &frame.composer);
        rpu_decoder_pack_dm_metadata(payload, &frame.image);
    }
    return frames;
}

void SetParam(__control_config_t* config, dm_param_key key, float value) {
    float in[kDmParamMaxFloats] = {value};
    dm_config_set_param(config, key, in);
}

// Which caches each iteration starts without: none (every table a hit), the combined one, the composer one,
// the display table's output stage only, all four display stages, or all.
enum Emptied { kNone, kCombo, kComposer, kDmOutput, kDm, kAll };

void BM_FrameTables(benchmark::State& state) {
    auto& graphics = platform::machine::GraphicsMachine();
    graphics = {};
    graphics.adapter = platform::machine::Adapter::CpuDriver;
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &device,
                                 nullptr, &context))) {
        state.SkipWithError("no device");
        return;
    }
    spx::InitD3DSharedResources(device.Get());
    D3D11_QUERY_DESC queryDesc{D3D11_QUERY_EVENT, 0};
    ComPtr<ID3D11Query> done;
    device->CreateQuery(&queryDesc, &done);

    auto config = std::make_unique<__control_config_t>();
    dm_config_init(config.get(), nullptr, nullptr, 0);
    SetParam(config.get(), dm_key::petf, dm_config_raw_param(PQ));
    SetParam(config.get(), dm_key::dopf, dm_config_raw_param(DM_PIXEL_USHORT));
    SetParam(config.get(), dm_key::pmxl, 1000.0f);
    const std::vector<Frame> frames = DecodeScenes();
    {
        spx::BacklightTracker tracker;
        spx::CompLutGenD3D11 composer(device.Get(), context.Get(), config.get());
        spx::DmLutGenD3D11GPU dm(device.Get(), context.Get(), config.get(), &tracker);
        spx::ComboLutGenD3D11Sm5 combo(device.Get(), context.Get(), config.get());
        composer.CreateResources();
        dm.CreateResources();
        combo.CreateResources();
        if (frames.empty()) {
            state.SkipWithError("the scene's RPU was refused");
            return;
        }
        composer.CreateCache(12, "ComposerLut");
        dm.CreateCaches(12, 12, 12, 12);
        combo.CreateCache(12, "ComboLut");

        const auto emptied = static_cast<Emptied>(state.range(0));
        int64_t pts = 0;
        for (auto _ : state) {
            state.PauseTiming();
            if (emptied == kComposer || emptied == kAll) composer.CreateCache(12, "ComposerLut");
            if (emptied == kDm || emptied == kAll) dm.CreateCaches(12, 12, 12, 12);
            if (emptied == kDmOutput) dm.CreateOutputCscCache(12);
            if (emptied != kNone) combo.CreateCache(12, "ComboLut");
            state.ResumeTiming();

            const Frame& frame = frames[0];
            composer.Invalidate();
            composer.SetPts(pts);
            composer.SetInput(&frame.composer);
            composer.SetMetadataImage(&frame.image);
            composer.Process();
            dm.Invalidate();
            dm.SetPts(pts);
            dm.SetInput(&frame.image);
            dm.Process();
            combo.Invalidate();
            combo.SetPts(pts);
            combo.SetInput(&composer, &dm);
            combo.Process();
            context->End(done.Get());
            while (context->GetData(done.Get(), nullptr, 0, 0) == S_FALSE) {
            }
            composer.ReleaseOutput();
            dm.ReleaseOutput();
            combo.ReleaseOutput();
            ++pts;
        }
    }
    spx::DeInitD3DSharedResources(device.Get());
}

BENCHMARK(BM_FrameTables)
    ->ArgName("emptied")
    ->Arg(kNone)
    ->Arg(kCombo)
    ->Arg(kComposer)
    ->Arg(kDmOutput)
    ->Arg(kDm)
    ->Arg(kAll)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
