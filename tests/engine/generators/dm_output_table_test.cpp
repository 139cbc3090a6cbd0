// The display table that the output shader computes, against the library's CPU fill of the same inputs.
#include <algorithm>
#include <cmath>
#include <vector>

#include "dmlib/colour/colour_math.h"
#include "dmlib/lut/dm_lut.h"
#include "engine/controller/backlight_tracker.h"
#include "engine/generators/config_values.h"
#include "engine/generators/dm_lut_gen.h"
#include "tests/engine/generators/generator_fixture.h"

namespace generator_test {
namespace {

// The library's output table for the stage records of the generator's last frame, at packed pitches.
std::vector<Rgba> CpuTable(const __control_config_t& committed, spx::DmLutGenD3D11GPU& dm) {
    __control_config_t config = committed;
    const uint32_t x = spx::ConfigUnsigned(&config, dm_key::dmsy);
    const uint32_t y = spx::ConfigUnsigned(&config, dm_key::dmsu);
    const uint32_t z = spx::ConfigUnsigned(&config, dm_key::dmsv);
    spx::SetConfigFloat(&config, dm_key::icrp, float(x * kIcscEntryBytes));
    spx::SetConfigFloat(&config, dm_key::icsp, float(x * y * kIcscEntryBytes));
    std::vector<uint8_t> icsc(size_t(x) * y * z * kIcscEntryBytes);
    dm_generate_icsc_lut(config, *dm.InputCsc()->GetIcscParams(), icsc.data());

    const uint32_t entry = config.output_bytes_per_entry;
    spx::SetConfigFloat(&config, dm_key::dmrp, float(x * entry));
    spx::SetConfigFloat(&config, dm_key::dmsp, float(x * y * entry));
    std::vector<Rgba> table(size_t(x) * y * z);
    static_assert(sizeof(Rgba) == 16);
    EXPECT_EQ(entry, sizeof(Rgba));
    dm_generate_output_lut(config, *dm.ToneCurve()->GetOutput(), *dm.Oeotf()->GetOutput(), icsc.data(), nullptr,
                           table.data());
    return table;
}

struct Difference {
    float largest = 0.0f;
    double mean = 0.0;
    size_t outside = 0; // channels further apart than the tolerance
};

Difference Compare(const std::vector<Rgba>& gpu, const std::vector<Rgba>& cpu, float tolerance) {
    Difference d;
    EXPECT_EQ(gpu.size(), cpu.size());
    for (size_t i = 0; i < std::min(gpu.size(), cpu.size()); ++i)
        for (int c = 0; c < 3; ++c) {
            const float delta = std::fabs(gpu[i][c] - cpu[i][c]);
            d.largest = std::max(d.largest, delta);
            d.mean += delta;
            if (delta > tolerance) ++d.outside;
        }
    d.mean /= 3.0 * std::max<size_t>(gpu.size(), 1);
    return d;
}

struct Case {
    const char* scene;
    uint32_t teotf;
    float peak;
    float tolerance; // of a code value in [0, 1]: 2 codes of 10 bits
    // The library's output transfer: the configuration's default table (SQRT), or the closed form that the
    // shader evaluates too.
    uint32_t method = EOTF_IMPL_SQRT;
};

class DmOutputTableTest : public GeneratorTest, public ::testing::WithParamInterface<Case> {};

TEST_P(DmOutputTableTest, ShaderTableMatchesTheLibraryFill) {
    const Case& row = GetParam();
    std::vector<Scene> scenes = LoadScenes();
    auto scene = std::find_if(scenes.begin(), scenes.end(), [&](const Scene& s) { return s.name == row.scene; });
    ASSERT_NE(scene, scenes.end());
    Display display = scene->display;
    display.teotf = row.teotf;
    display.peak = row.peak;
    display.dopf = DM_PIXEL_FLOAT;
    display.pcls = DM_SPACE_RGB; // the library's fill applies the output matrix, which the shader leaves out
    auto config = MakeConfig(display);
    SetRaw(config.get(), dm_key::teom, row.method);
    RpuDecoder decoder;
    auto frame = decoder.Decode(scene->rpu);
    ASSERT_TRUE(frame);

    spx::BacklightTracker tracker;
    spx::DmLutGenD3D11GPU dm(device.Get(), context.Get(), config.get(), &tracker);
    dm.CreateResources();
    dm.CreateCaches(12, 12, 12, 12);
    dm.SetPts(0);
    dm.SetInput(frame->image.get());
    dm.Process();
    spx::D3DTextureResourceType* table = dm.GetOutput();
    ASSERT_TRUE(table);

    const std::vector<Rgba> gpu = ReadTable(device.Get(), context.Get(), table->resource.Get());
    std::vector<Rgba> cpu = CpuTable(*config, dm);
    const Difference raw = Compare(gpu, cpu, row.tolerance);
    // For a PQ display the shader holds light at the display's minimum, where the library's fill goes down to
    // 0 cd/m2; above that floor the two must agree.
    if (row.teotf == PQ) {
        const float floor = pq_encode(display.minimum);
        for (Rgba& node : cpu)
            for (int c = 0; c < 3; ++c) node[c] = std::max(node[c], floor);
    }
    const Difference d = Compare(gpu, cpu, row.tolerance);
    std::printf(
        "[ %s teotf %u method %u ] largest difference %.6f (%.6f without the floor), mean %.7f, %zu channels apart\n",
        row.scene, row.teotf, row.method, d.largest, raw.largest, d.mean, d.outside);
    // The linear sampler weighs neighbouring entries of the PQ table with 8 fraction bits; where the output
    // matrix takes a small red or blue from the difference of two large LMS values (out-of-gamut nodes near
    // black) that error grows past the tolerance, at a handful of nodes.
    EXPECT_LE(d.outside, gpu.size() * 3 / 10000);
    EXPECT_LT(d.largest, 0.01f);
    dm.ReleaseOutput();
}

INSTANTIATE_TEST_SUITE_P(Targets, DmOutputTableTest,
                         ::testing::Values(Case{"within-range", PQ, 1000.0f, 2.0f / 1023},
                                           Case{"bright-to-sdr", PQ, 300.0f, 2.0f / 1023},
                                           Case{"bright-to-sdr", BT1886, 300.0f, 2.0f / 1023},
                                           Case{"bright-to-sdr", SRGB, 300.0f, 2.0f / 1023},
                                           Case{"bright-to-sdr", SRGB, 300.0f, 2.0f / 1023, EOTF_IMPL_MATH},
                                           Case{"bright-to-sdr", POWER, 300.0f, 2.0f / 1023, EOTF_IMPL_MATH}),
                         [](const auto& row) { return "case" + std::to_string(row.index); });

} // namespace
} // namespace generator_test
