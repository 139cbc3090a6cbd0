// The four scenes of the picture file, carried from their RPUs through the decoder to the metadata readers,
// against the fixed-part fields and block values that the file states for them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "dmlib/config/dm_config.h"
#include "dmlib/metadata/metadata_levels.h"
#include "tests/dmlib/metadata/scene_file.h"

namespace {

// The codes are parsed from text as doubles, so the division is done in double and rounded to
// float once. Code 2148 gives about 0.0244.
float Trim12(double v) {
    return static_cast<float>(v / 4096.0 - 0.5);
}
// Serves both the ms weights and the level-3 offsets; 2048 is neutral and 1024 gives -0.5.
float Trim11(double v) {
    return static_cast<float>(v / 2048.0 - 1.0);
}
float Pq12(double v) {
    return static_cast<float>(v / 4095.0);
}

// Recomputes the source parameters from the numbers in the scene's source comment. A failed ASSERT
// returns from this function only, so the calling test goes on to its level checks.
void ExpectSource(const test_scenes::Scene& scene, const dm_source_params_t& s) {
    const auto ycc = test_scenes::List(scene.source, "ycc_to_rgb");
    const auto offset = test_scenes::List(scene.source, "offset");
    const auto lms = test_scenes::List(scene.source, "rgb_to_lms");
    const auto eotf = test_scenes::List(scene.source, "eotf");
    // The depth is a bare number, while List reads only bracketed lists. The text after the key, 9
    // characters long, is therefore wrapped in a list of its own and the first number taken, so
    // the key must be present.
    const double depth = test_scenes::List("'x': [" + scene.source.substr(scene.source.find("'depth': ") + 9), "x")[0];
    ASSERT_EQ(ycc.size(), 9u);
    ASSERT_EQ(lms.size(), 9u);
    ASSERT_EQ(offset.size(), 3u);
    ASSERT_EQ(eotf.size(), 3u);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // The file lists the matrix by rows, the struct by columns in groups of four: row 0,
            // column 2 moves from index 2 to index 8. The value 8192 stands for 1.0 here and 16384
            // for the LMS matrix.
            EXPECT_FLOAT_EQ(s.ycc_to_rgb[4 * c + r], static_cast<float>(ycc[3 * r + c] / 8192)) << r << c;
            EXPECT_FLOAT_EQ(s.rgb_to_lms[4 * c + r], static_cast<float>(lms[3 * r + c] / 16384)) << r << c;
        }
    // The fourth slot of each group holds that component's offset, a 16.16 code value divided by
    // the largest code. At 10 bits, 64 << 16 becomes 64 / 1023.
    for (int j = 0; j < 3; ++j)
        EXPECT_FLOAT_EQ(s.ycc_to_rgb[4 * j + 3], static_cast<float>(offset[j] / 65536 / (std::exp2(depth) - 1)));
    EXPECT_EQ(s.signal_eotf, static_cast<uint32_t>(eotf[0]));
    // 65535 marks a PQ source, which has no gamma parameters to compare.
    if (eotf[0] != 65535) {
        EXPECT_FLOAT_EQ(s.source_gamma, static_cast<float>(eotf[0] / 16384));
        EXPECT_FLOAT_EQ(s.source_eotf_param0, static_cast<float>(eotf[1] * 0.25));
        EXPECT_FLOAT_EQ(s.source_eotf_param1, static_cast<float>(eotf[2] / 65536));
    }
    // Wrapped in a list like the depth; this key and the next are 10 characters long.
    const double min_pq =
        test_scenes::List("'x': [" + scene.source.substr(scene.source.find("'min_pq': ") + 10), "x")[0];
    const double max_pq =
        test_scenes::List("'x': [" + scene.source.substr(scene.source.find("'max_pq': ") + 10), "x")[0];
    EXPECT_FLOAT_EQ(s.source_min_pq, Pq12(min_pq));
    EXPECT_FLOAT_EQ(s.source_max_pq, Pq12(max_pq));
    EXPECT_FLOAT_EQ(s.dm_input_luma_offset, offset[0] != 0 ? 1.0f / 16 : 0.0f);
}

TEST(MetadataScenes, DecodedScenesGiveTheirSourceFieldsAndLevelValues) {
    const auto scenes = test_scenes::Load();
    // Load returns an empty list when the file cannot be opened, and the loop would then pass
    // without checking anything.
    ASSERT_EQ(scenes.size(), 4u);
    auto config = std::make_unique<__control_config_t>();
    for (const auto& scene : scenes) {
        SCOPED_TRACE(scene.name);
        auto composer = std::make_unique<rpu_ext_config_fixpt_main_s>();
        auto image = std::make_unique<dm_metadata_image_t>();
        ASSERT_TRUE(test_scenes::Decode(scene, *composer, *image));

        dm_source_params_t source{};
        // Has to come before the level-8 reader, which needs the version class found here.
        dm_parse_l32_metadata(*image, *config, source);
        ExpectSource(scene, source);

        dm_l1_hold_t hold;
        dm_l1_values_t l1;
        // Each scene gets an empty previous state, so no level-1 value is held over from the scene
        // before.
        dm_read_l1(*image, *config, {}, hold, l1);
        dm_l3_offsets_t l3;
        dm_read_l3_offsets(*image, *config, l3);
        dm_l2_trim_t l2[kDmMaxL2Entries];
        int32_t l2_count = 0;
        dm_read_l2_trims(*image, *config, l2_count, l2);
        dm_l10_list_t l10;
        dm_read_l10_targets(*image, *config, l10);
        dm_l8_trim_t l8[kDmMaxL8Entries];
        int32_t l8_count = 0;
        dm_read_l8_trims(*image, *config, l8_count, l8, l10, std::span(l2, l2_count), source.dm_version_class);

        // Note which levels the comment states, so that the absent ones can be checked for their
        // defaults after the loop.
        bool has_l3 = false, has_l8 = false, has_l2 = false;
        for (const auto& block : test_scenes::Blocks(scene.blocks)) {
            const auto& f = block.fields;
            switch (block.level) {
            case 1:
                EXPECT_FLOAT_EQ(l1.min_pq, Pq12(f[0]));
                EXPECT_FLOAT_EQ(l1.max_pq, Pq12(f[1]));
                EXPECT_FLOAT_EQ(l1.mid_pq, Pq12(f[2]));
                break;
            case 2:
                has_l2 = true;
                // The checks look at entry 0 alone, so a scene may state one level-2 block at
                // most; the same goes for level 8.
                ASSERT_EQ(l2_count, 1);
                EXPECT_FLOAT_EQ(l2[0].target_max_pq, Pq12(f[0]));
                EXPECT_FLOAT_EQ(l2[0].slope, Trim12(f[1]));
                EXPECT_FLOAT_EQ(l2[0].offset, Trim12(f[2]));
                EXPECT_FLOAT_EQ(l2[0].power, Trim12(f[3]));
                EXPECT_FLOAT_EQ(l2[0].chroma_weight, Trim12(f[4]));
                EXPECT_FLOAT_EQ(l2[0].saturation_gain, Trim12(f[5]));
                EXPECT_FLOAT_EQ(l2[0].ms_weight, Trim11(f[6]));
                break;
            case 3:
                has_l3 = true;
                EXPECT_FLOAT_EQ(l3.min_offset, Trim11(f[0]));
                EXPECT_FLOAT_EQ(l3.max_offset, Trim11(f[1]));
                EXPECT_FLOAT_EQ(l3.mid_offset, Trim11(f[2]));
                break;
            case 8:
                has_l8 = true;
                ASSERT_EQ(l8_count, 1);
                // Field 0 is the display index, followed by six trims, mid contrast and clip trim.
                // The comment must therefore list nine fields for a level-8 block.
                EXPECT_EQ(l8[0].target.target_display_index, static_cast<int32_t>(f[0]));
                EXPECT_FLOAT_EQ(l8[0].slope, Trim12(f[1]));
                EXPECT_FLOAT_EQ(l8[0].offset, Trim12(f[2]));
                EXPECT_FLOAT_EQ(l8[0].power, Trim12(f[3]));
                EXPECT_FLOAT_EQ(l8[0].chroma_weight, Trim12(f[4]));
                EXPECT_FLOAT_EQ(l8[0].saturation_gain, Trim12(f[5]));
                EXPECT_FLOAT_EQ(l8[0].ms_weight, Trim11(f[6]));
                EXPECT_FLOAT_EQ(l8[0].mid_contrast, Trim12(f[7]));
                EXPECT_FLOAT_EQ(l8[0].clip_trim, Trim12(f[8]));
                break;
            case 254:
                // Level 254 is checked through the source parameters, since dm_parse_l32_metadata
                // reads it.
                EXPECT_EQ(source.dm_mode, static_cast<int32_t>(f[0]));
                EXPECT_EQ(source.dm_version_class, static_cast<int32_t>(f[1]));
                break;
            default: ADD_FAILURE() << "level " << block.level << " is not checked";
            }
        }
        if (!has_l3) {
            EXPECT_EQ(l3.mid_offset, 0.0f);
        }
        if (!has_l2) {
            EXPECT_EQ(l2_count, 0);
        }
        // Older metadata without level 8 carries its level-2 trims over, halved.
        if (!has_l8 && has_l2 && source.dm_version_class < 2) {
            ASSERT_EQ(l8_count, 1);
            EXPECT_FLOAT_EQ(l8[0].slope, 0.5f * l2[0].slope);
        }
    }
}

} // namespace
