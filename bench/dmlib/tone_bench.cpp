// The tone curve of one frame, and the 47-node input-conversion table, each on one thread.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "dmlib/lut/dm_lut.h"
#include "tests/dmlib/metadata/image_builder.h"
#include "tests/dmlib/tone/tone_fixture.h"

namespace {

test_image::Builder TrimmedFrame() {
    test_image::Builder image;
    image.Words(1, {10, 3400, 1600});
    image.Words(3, {2048, 2100, 2000});
    image.ByteWords(8, 1, {2200, 2000, 1900, 2100, 2300, 2048, 2100, 2048});
    image.Words(2, {2081, 2150, 2030, 1950, 2048, 2200, 2048});
    image.Bytes(254, {0, 2});
    return image;
}

void BM_ToneCurve(benchmark::State& state) {
    const auto config = tone_test::MakeConfig();
    auto image = TrimmedFrame();
    tone_test::Generator generator(*config);
    for (auto _ : state) {
        generator.Frame(image.image());
        benchmark::DoNotOptimize(generator.vectors->tmi_lut[256]);
    }
}
BENCHMARK(BM_ToneCurve)->Unit(benchmark::kMicrosecond);

void BM_InputTable47(benchmark::State& state) {
    const auto config = tone_test::MakeConfig();
    auto image = TrimmedFrame();
    tone_test::Generator generator(*config);
    generator.Frame(image.image(), false);
    auto params = std::make_unique<__dm_icsc_params_t>();
    dm_build_icsc_params(generator.source, *config, *params);
    std::vector<uint8_t> lut(static_cast<size_t>(config->icsc_slice_pitch) * config->dmLutSizeV);
    for (auto _ : state) {
        dm_generate_icsc_lut(*config, *params, lut.data());
        benchmark::DoNotOptimize(lut.data());
    }
    state.counters["nodes"] = static_cast<double>(config->dmLutSizeY) * config->dmLutSizeU * config->dmLutSizeV;
}
BENCHMARK(BM_InputTable47)->Unit(benchmark::kMillisecond);

} // namespace
