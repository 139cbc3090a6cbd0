// The output stage's parameter dump keeps each channel's offset and scale apart, at the places its layout
// gives them: after the header, the three matrices, the transfer and the four luminances.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dmlib/colour/transfer_functions.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/debug/dm_dump.h"
#include "dmlib/lut/dm_lut.h"
#include "dmlib/tone/cvm_types.h"

namespace {

float FloatAt(const std::vector<char>& bytes, size_t at) {
    float value = 0.0f;
    if (at + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

TEST(DmDumpChannels, OffsetsThenScalesThenClamps) {
    auto config = std::make_unique<__control_config_t>();
    dm_config_init(config.get(), nullptr, nullptr, 0);
    auto icsc = std::make_unique<__dm_icsc_params_t>();
    auto oeotf = std::make_unique<__dm_oeotf_params_t>();
    auto vectors = std::make_unique<__dm_cvm_vectors_t>();
    dm_ext_params_t ext{};
    ext.oeotf = oeotf.get();
    dm_cvm_params_t params{};
    params.path_flag = 0;
    const float offsets[3] = {0.0625f, 0.125f, 0.1875f};
    const float scales[3] = {0.5f, 0.75f, 0.875f};
    for (int k = 0; k < 3; ++k) {
        vectors->output_offset[k] = offsets[k];
        vectors->output_scale[k] = scales[k];
    }
    vectors->output_min_clamp = 0.25f;
    vectors->output_max_clamp = 4000.0f;
    for (int k = 0; k < 12; ++k) vectors->lms2rgb[k] = 10.0f + k;

    const std::string path = ::testing::TempDir() + "dm_dump_channels.dmp";
    ASSERT_EQ(dm_dump_ext_params(&ext, config.get(), icsc.get(), &params, vectors.get(), path.c_str()), 0);
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::remove(path.c_str());

    // Byte positions counted from the layout: version and reserved count (8), 20 reserved floats (80), three
    // matrices of a size word and 12 floats (3 x 52), the transfer word, gamma and two parameters (16), then
    // four pairs of luminances (32): the channel offsets start at 292.
    for (int k = 0; k < 12; ++k) EXPECT_EQ(FloatAt(bytes, 144 + 4 * k), 10.0f + k) << "lms2rgb " << k;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(FloatAt(bytes, 292 + 4 * k), offsets[k]) << "offset " << k;
        EXPECT_EQ(FloatAt(bytes, 304 + 4 * k), scales[k]) << "scale " << k;
    }
    EXPECT_EQ(FloatAt(bytes, 316), 0.25f);
    EXPECT_EQ(FloatAt(bytes, 320), 4000.0f);
}

} // namespace
