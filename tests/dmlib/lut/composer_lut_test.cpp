/*
 * Checks the CPU composer tables against values worked out independently in the tests. A composer
 * description and a configuration go into composer_generate_3d_lut, which leaves per-component
 * curves and node positions in the params object and, unless the mode forbids it, 16-bit texels in
 * the caller's buffer. The 1D generator is then run with those same params, so a 3D call comes
 * before it. Expected values come from the identity mapping (code x becomes 4x / 4095) or from a
 * double-precision regression. The rest covers sample encoding, refusal of short buffers,
 * threading and extreme inputs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "dmlib/lut/composer_lut.h"
#include "dmlib/lut/dm_lut.h"
#include "dmlib/lut/thread_dispatch.h"
#include "tests/dmlib/lut/composer_fixture.h"
#include "tests/dmlib/metadata/scene_file.h"

namespace {

using namespace test_composer;

// Runs every index on a thread of its own, last index first.
class ThreadPerIndex : public ThreadDispatchBase {
public:
    // The job is captured by reference, so each thread must be joined before the call returns; the
    // index is captured by value because the loop goes on changing it.
    void Dispatch(int32_t count, const Job& job) override {
        counts.push_back(count);
        std::vector<std::thread> threads;
        for (int32_t i = count - 1; i >= 0; --i) threads.emplace_back([&job, i] { job(0, i, i + 1); });
        for (auto& t : threads) t.join();
    }
    // Gains one entry per Dispatch call, so its size tells whether the pool was used and its
    // content how many slices were handed out.
    std::vector<int32_t> counts;
};

// Scales by 65536 and truncates, then holds the result at 65535: 0.75 gives 49152, while 1.0 would
// give 65536 and becomes 65535.
uint16_t Unorm(double v) {
    return static_cast<uint16_t>(std::clamp(v * 65536, 0.0, 65535.0));
}

TEST(ComposerLut, IdentityTableHoldsTheNodePositions) {
    auto config = LutConfig(33);
    config->spx_lut_index_nm1 = 1; // nodes (i + 0.5) / 32: the last one lies past 1 and reads the last code
    auto params = Params();
    std::vector<uint8_t> texture(TextureBytes(*config));
    ASSERT_EQ(composer_generate_3d_lut(*Identity(), *params, *config, nullptr, texture), 0);
    for (int i = 0; i < 33; ++i) EXPECT_FLOAT_EQ(params->comp_nodes_y[i], (i + 0.5f) / 32) << i;
    for (int i = 0; i < 33; ++i) {
        // The identity curve is 4x / 4095 at code x = node x 1024, held at code 1023.
        const double code = std::min((i + 0.5) / 32 * 1024, 1023.0);
        // Node 0 is 0.5 / 32, which is code 16, so the value is 64 / 4095 and the sample 1024.
        // Node 32 would be code 1040 and is held at 1023.
        const uint16_t expected = Unorm(4 * code / 4095);
        // Each channel is read along its own axis: luma along y, the first chroma along u, the
        // second along v. The fixed 5 and 7 in the last check show that the other two coordinates
        // do not leak into it.
        EXPECT_NEAR(TexelValue(texture, *config, i, 0, 0, 0), expected, 1) << i;
        EXPECT_NEAR(TexelValue(texture, *config, 0, i, 0, 1), expected, 1) << i;
        EXPECT_NEAR(TexelValue(texture, *config, 5, 7, i, 2), expected, 1) << i;
    }
    EXPECT_EQ(TexelValue(texture, *config, 32, 32, 32, 0), Unorm(4092.0 / 4095));

    // Without the node offset the first node is 0; the input luma offset (first pivot / 1024) moves luma.
    auto shifted = Identity();
    // Node 0 now lies at 0 and is moved by 64 / 1024 to code 64, so luma reads about 4097 instead
    // of 0. Chroma gets no such shift and stays at 0.
    shifted->pivot_value[0][0] = 64;
    config->nospxLutNodesOffset = 1;
    ASSERT_EQ(composer_generate_3d_lut(*shifted, *params, *config, nullptr, texture), 0);
    EXPECT_FLOAT_EQ(params->comp_inp_luma_offset, 64.0f / 1024);
    EXPECT_NEAR(TexelValue(texture, *config, 0, 0, 0, 0), Unorm(4 * 64.0 / 4095), 1);
    EXPECT_EQ(TexelValue(texture, *config, 0, 0, 0, 1), 0);
}

TEST(ComposerLut, OutputLumaOffsetAndRgbFlagComeFromTheImage) {
    auto config = LutConfig(9);
    auto params = Params();
    auto image = std::make_unique<dm_metadata_image_t>();
    image->bytes[dm_image::kYccToRgbOffset + 1] = 1; // a non-zero luma offset
    image->bytes[dm_image::kSignalColorSpace] = 1;
    composer_set_metadata_offsets(*params, image.get(), *config);
    EXPECT_FLOAT_EQ(params->comp_out_luma_offset, 1.0f / 16);
    EXPECT_EQ(params->comp_chroma_as_luma, 1);
    config->disable_dm_input_offset = 1;
    composer_set_metadata_offsets(*params, image.get(), *config);
    EXPECT_EQ(params->comp_out_luma_offset, 0.0f);
    // The params object still carries the RGB flag from the calls before, so reading 0 here proves
    // that a null image clears it instead of leaving it alone.
    composer_set_metadata_offsets(*params, nullptr, *config);
    EXPECT_EQ(params->comp_chroma_as_luma, 0);

    // With this flag set, the first pivot of 64 no longer produces an offset.
    config->disable_composer_input_offset = 1;
    auto shifted = Identity();
    shifted->pivot_value[0][0] = 64;
    EXPECT_EQ(composer_input_luma_offset(shifted.get(), *config), 0.0f);
    EXPECT_EQ(composer_input_luma_offset(nullptr, *config), 0.0f);
}

TEST(ComposerLut, HalfFloatSamples) {
    struct Case {
        float value;
        uint16_t half;
    };
    // 70000 exceeds the largest finite half, 65504, and saturates to it (0x7BFF) instead of
    // becoming infinity. 1e-5 is below the smallest normal half, about 6.1e-5, and flushes to a
    // zero that keeps its sign. NaN becomes plain zero.
    const Case cases[] = {{1.0f, 0x3C00},  {0.5f, 0x3800},   {70000.0f, 0x7BFF},
                          {1e-5f, 0x0000}, {-1e-5f, 0x8000}, {std::numeric_limits<float>::quiet_NaN(), 0x0000}};
    auto config = LutConfig(9);
    for (const Case& c : cases) {
        EXPECT_EQ(composer_half_from_float(c.value), c.half) << c.value;
        // Starts at a value that is none of the expected results, so a writer that stores nothing
        // is noticed even where zero is expected.
        uint16_t luma = 1;
        composer_write_luma_half(c.value, &luma, *config);
        EXPECT_EQ(luma, c.half) << c.value;
    }
    uint16_t chroma;
    composer_write_chroma_half(0.75f, &chroma, *config); // centred: 0.25
    EXPECT_EQ(chroma, 0x3400);
    // The 16-bit writers do not centre chroma: 0.75 stays 0.75 x 65536 = 49152, where the
    // half-float writer stored 0.25.
    composer_write_chroma_16(0.75f, &chroma, *config);
    EXPECT_EQ(chroma, 49152);
    composer_write_luma_16(1.5f, &chroma, *config);
    EXPECT_EQ(chroma, 65535);
}

TEST(ComposerLut, OneDimensionalModeLeavesThePolynomialTableUnwritten) {
    auto config = LutConfig(9);
    config->e1d3_mode = 1;
    auto params = Params();
    // The fill byte is a marker: the generator reports success in this mode, so only the surviving
    // pattern shows that no texel was written.
    std::vector<uint8_t> texture(TextureBytes(*config), 0xA5);
    ASSERT_EQ(composer_generate_3d_lut(*Identity(), *params, *config, nullptr, texture), 0);
    EXPECT_TRUE(std::all_of(texture.begin(), texture.end(), [](uint8_t b) { return b == 0xA5; }));
    EXPECT_FLOAT_EQ(params->comp_poly_lut_Y[1023], 4092.0f / 4095); // the curves are still there
}

TEST(ComposerLut, TooSmallTextureIsRefusedUntouched) {
    auto config = LutConfig(17);
    auto params = Params();
    // One byte short of slice pitch times V slices is enough for refusal, and the size is checked
    // before the first write.
    std::vector<uint8_t> texture(TextureBytes(*config) - 1, 0x5A);
    EXPECT_EQ(composer_generate_3d_lut(*Identity(), *params, *config, nullptr, texture), -1);
    EXPECT_TRUE(std::all_of(texture.begin(), texture.end(), [](uint8_t b) { return b == 0x5A; }));
}

// The MMR chroma of the scene's coefficients at (y, u, v), in double precision.
double Mmr(const std::vector<double>& c, double y, double u, double v) {
    // The coefficients follow a constant in groups of seven, and each further group raises the
    // same seven products to the next power. Index 8 is therefore y squared and index 15 is y
    // cubed.
    const double first[7] = {y, u, v, y * u, y * v, u * v, y * u * v};
    double sum = c[0];
    for (size_t k = 1; k < c.size(); ++k)
        sum += c[k] * std::pow(first[(k - 1) % 7], static_cast<double>(static_cast<int>(k - 1) / 7 + 1));
    return std::clamp(sum, 0.0, 1.0);
}

TEST(ComposerLut, MmrSceneChromaFollowsItsRegression) {
    const auto scenes = test_scenes::Load();
    const auto scene =
        std::find_if(scenes.begin(), scenes.end(), [](const auto& s) { return s.name == "mmr-and-trims"; });
    ASSERT_NE(scene, scenes.end());
    auto composer = std::make_unique<rpu_ext_config_fixpt_main_s>();
    auto image = std::make_unique<dm_metadata_image_t>();
    ASSERT_TRUE(test_scenes::Decode(*scene, *composer, *image));
    ASSERT_TRUE(composer_chroma_uses_mmr(*composer));
    const auto mmr_u = test_scenes::List(scene->u, "mmr"), mmr_v = test_scenes::List(scene->v, "mmr");
    // 15 is 1 + 2 x 7, a second-order regression for U; 22 is 1 + 3 x 7, a third-order one for V.
    // Both orders are thus covered by one scene.
    ASSERT_EQ(mmr_u.size(), 15u);
    ASSERT_EQ(mmr_v.size(), 22u);

    auto config = LutConfig(17);
    auto params = Params();
    composer_set_metadata_offsets(*params, image.get(), *config);
    std::vector<uint8_t> single(TextureBytes(*config));
    ASSERT_EQ(composer_generate_3d_lut(*composer, *params, *config, nullptr, single), 0);
    const float luma_offset = params->comp_inp_luma_offset;
    EXPECT_FLOAT_EQ(luma_offset, 64.0f / 1024);
    // Steps of 4 visit indices 0, 4, 8, 12 and 16, so both ends of each axis are included. At y =
    // 16 luma is 16.5 / 17 + 0.0625, about 1.03, and is held at the last pivot, 940 / 1024.
    for (int v = 0; v < 17; v += 4)
        for (int u = 0; u < 17; u += 4)
            for (int y = 0; y < 17; y += 4) {
                // Inputs: the node positions, luma moved by the input offset, held inside the pivots.
                const double yi = std::clamp((y + 0.5) / 17 + luma_offset, 64.0 / 1024, 940.0 / 1024);
                const double ui = std::clamp((u + 0.5) / 17, 0.0, 1023.0 / 1024);
                const double vi = std::clamp((v + 0.5) / 17, 0.0, 1023.0 / 1024);
                const uint16_t cb = TexelValue(single, *config, y, u, v, 1);
                const uint16_t cr = TexelValue(single, *config, y, u, v, 2);
                EXPECT_NEAR(cb, Unorm(Mmr(mmr_u, yi, ui, vi)), 3) << y << " " << u << " " << v;
                EXPECT_NEAR(cr, Unorm(Mmr(mmr_v, yi, ui, vi)), 3) << y << " " << u << " " << v;
            }

    // The same table with the V slices spread over threads, in any order.
    ThreadPerIndex pool;
    std::vector<uint8_t> threaded(TextureBytes(*config));
    ASSERT_EQ(composer_generate_3d_lut(*composer, *params, *config, &pool, threaded), 0);
    // A single dispatch covers the whole table, with one index per V slice.
    EXPECT_EQ(pool.counts, std::vector<int32_t>{17});
    EXPECT_EQ(threaded, single);
    config->multi_threaded_fill = 0;
    std::vector<uint8_t> unthreaded(TextureBytes(*config));
    composer_generate_3d_lut(*composer, *params, *config, &pool, unthreaded);
    // Still one entry: with multi_threaded_fill off the pool is ignored although it is passed in.
    EXPECT_EQ(pool.counts.size(), 1u);
    EXPECT_EQ(unthreaded, single);
}

// Returns NaN, a negative value or infinity depending on the input, so one pass over the grid
// feeds all three kinds into the steps after shaping.
float Hostile(float x, const dm_shaping_constants_t&) {
    if (x < 0.3f) return std::numeric_limits<float>::quiet_NaN();
    if (x < 0.6f) return -5.0f;
    return std::numeric_limits<float>::infinity();
}

// A half with all five exponent bits set is infinity or NaN; 0x7BFF, the saturated value, still
// passes.
bool FiniteHalf(uint16_t h) {
    return (h & 0x7C00u) != 0x7C00u;
}

TEST(ComposerLut, HostileInputsStayInsideTheTablesAndFinite) {
    auto config = LutConfig(33);
    // Half-float output is switched on because 16-bit integer samples could not show an infinity
    // or NaN.
    config->disable_fp16_composer = 0;
    for (dm_shaping_fn& slot : config->shaping_slots) slot = Hostile;
    auto polynomial = Identity(16, 16); // a base layer deeper than the curves
    // Pivot count, order, coefficient and shift are all extreme, yet the call is expected to
    // return 0: such values are contained, not refused.
    polynomial->num_pivots[0] = 40;
    polynomial->poly_order[0][0] = 7;
    polynomial->poly_coef_int[0][0][2] = std::numeric_limits<int32_t>::max();
    polynomial->coefficient_log2_denom = 63;
    auto mmr = Identity();
    mmr->mapping_idc[1] = mmr->mapping_idc[2] = 1;
    mmr->mmr_order[0] = 9;
    mmr->mmr_coef_int[0][3] = std::numeric_limits<int32_t>::min();
    for (auto* composer : {polynomial.get(), mmr.get()}) {
        auto params = Params();
        std::vector<uint8_t> texture(TextureBytes(*config));
        ASSERT_EQ(composer_generate_3d_lut(*composer, *params, *config, nullptr, texture), 0);
        for (size_t at = 0; at < texture.size(); at += 2) {
            uint16_t h;
            std::memcpy(&h, texture.data() + at, 2);
            ASSERT_TRUE(FiniteHalf(h)) << at;
        }
        // Component 0 keeps its polynomial in the MMR case too, so this check is meaningful for
        // both composers.
        for (float value : params->comp_poly_lut_Y) ASSERT_TRUE(std::isfinite(value));
    }
}

TEST(ComposerLut, OneDimensionalTableAtTheHardwareSize) {
    auto config = LutConfig(9);
    config->hw_1d_lut_size = 256;
    auto params = Params();
    auto composer = Identity();
    // An empty texture returns 0, unlike one that is merely too small. The call is needed for the
    // curves it leaves in params, from which the 1D table is made.
    ASSERT_EQ(composer_generate_3d_lut(*composer, *params, *config, nullptr, {}), 0);
    auto icsc = std::make_unique<__dm_icsc_params_t>();
    icsc->dm_input_luma_offset = 1.0f / 16;
    std::vector<uint8_t> memory(256 * k1dLutEntryBytes);
    ASSERT_EQ(composer_generate_1d_lut(memory, *params, *icsc, composer.get(), *config), 0);
    // Reads value i of entry k, where an entry is four 16-bit values in 8 bytes. It captures the
    // buffer by reference, so it also sees the second generation below.
    auto entry = [&](int k, int i) {
        uint16_t value;
        std::memcpy(&value, memory.data() + k * 8 + 2 * i, 2);
        return value;
    };
    EXPECT_EQ(entry(0, 0), 0);
    EXPECT_EQ(entry(1, 0), 4 * 64);
    // With 256 entries, entry k stands for code 4k, so entry 100 is code 400. The last entry is
    // the exception: its position is pinned to 65535 and its curve value to code 1023, not 1020.
    EXPECT_EQ(entry(255, 0), 65535);
    // Luma less the input offset of the source, chroma unchanged without shaping.
    EXPECT_EQ(entry(100, 1), Unorm(4.0 * 400 / 4095 - 1.0 / 16));
    // Curve value 0 less 1 / 16 would be negative and is held at 0.
    EXPECT_EQ(entry(0, 1), 0);
    EXPECT_EQ(entry(100, 2), Unorm(4.0 * 400 / 4095));
    EXPECT_EQ(entry(255, 3), Unorm(4092.0 / 4095));

    config->e1d3_mode = 2; // a plain ramp, less the composer's own input offset
    ASSERT_EQ(composer_generate_1d_lut(memory, *params, *icsc, composer.get(), *config), 0);
    // Exactly 25600: neither the curve's 4 / 4095 scale nor the source's 1 / 16 is applied, and
    // the composer's own offset is 0 because its first pivot is 0.
    EXPECT_EQ(entry(100, 1), Unorm(400.0 / 1024));
    EXPECT_EQ(entry(255, 1), 65535);
    std::vector<uint8_t> short_memory(255 * k1dLutEntryBytes);
    EXPECT_EQ(composer_generate_1d_lut(short_memory, *params, *icsc, composer.get(), *config), -1);
}

} // namespace
