// The composer's 3D LUT for a third-order MMR mapping at 33 nodes per axis, on the calling thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dmlib/config/dm_config.h"
#include "dmlib/lut/composer_lut.h"

namespace {

void SetCoefficient(double value, int32_t d, int32_t& integer, uint32_t& fraction) {
    const double whole = std::floor(value);
    integer = static_cast<int32_t>(whole);
    fraction = static_cast<uint32_t>((value - whole) * std::ldexp(1.0, d));
}

std::unique_ptr<rpu_ext_config_fixpt_main_s> MmrMapping() {
    auto c = std::make_unique<rpu_ext_config_fixpt_main_s>();
    c->vdr_bit_depth = 12;
    c->bl_bit_depth = 10;
    c->coefficient_log2_denom = 23;
    const uint32_t pivots[4] = {64, 300, 640, 940};
    const double luma[3][3] = {{0.01, 0.8, 0.4}, {-0.0243, 1.034, 0}, {0.1319, 0.534, 0.4}};
    c->num_pivots[0] = 4;
    for (int i = 0; i < 4; ++i) c->pivot_value[0][i] = pivots[i];
    for (int i = 0; i < 3; ++i) {
        c->poly_order[0][i] = 2;
        for (int k = 0; k < 3; ++k) SetCoefficient(luma[i][k], 23, c->poly_coef_int[0][i][k], c->poly_coef[0][i][k]);
    }
    for (int chroma = 0; chroma < 2; ++chroma) {
        c->num_pivots[1 + chroma] = 2;
        c->pivot_value[1 + chroma][1] = 1023;
        c->mapping_idc[1 + chroma] = 1;
        c->mmr_order[chroma] = 3;
        for (int t = 0; t < kComposerMmrCoefficients; ++t)
            SetCoefficient(0.01 * ((t * 7 + chroma * 3) % 11) - 0.04, 23, c->mmr_coef_int[chroma][t],
                           c->mmr_coef[chroma][t]);
        SetCoefficient(0.96, 23, c->mmr_coef_int[chroma][2 + chroma], c->mmr_coef[chroma][2 + chroma]);
    }
    return c;
}

void BM_ComposerMmr33(benchmark::State& state) {
    auto composer = MmrMapping();
    auto config = std::make_unique<__control_config_t>();
    constexpr int32_t kNodes = 33;
    config->spxLutSizeY = config->spxLutSizeU = config->spxLutSizeV = kNodes;
    config->sxRowPitch = kNodes * kComposerTexelBytes;
    config->sx_slice_pitch = kNodes * kNodes * kComposerTexelBytes;
    auto params = std::make_unique<__composer_params_t>();
    std::vector<uint8_t> texture(static_cast<size_t>(config->sx_slice_pitch) * kNodes);
    for (auto _ : state) {
        composer_generate_3d_lut(*composer, *params, *config, nullptr, texture);
        benchmark::DoNotOptimize(texture.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComposerMmr33)->Unit(benchmark::kMillisecond);

} // namespace
