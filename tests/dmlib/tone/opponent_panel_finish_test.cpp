// Panels that take IPT or ICtCp: the matrix back from LMS cancels or keeps the crosstalk of the working space,
// and the output range is the full PQ range with no per-channel scaling.
#include <gtest/gtest.h>

#include "dmlib/colour/colour_math.h"
#include "tests/dmlib/metadata/image_builder.h"
#include "tests/dmlib/tone/tone_fixture.h"

namespace {

// Crosstalk c is (1 - 3c) I + c J (J all ones); its inverse is (I - c J) / (1 - 3c), so the product of the
// inverse of one crosstalk with another is again d I + o J. By hand:
//   inverse(4 %) x 2 %: (0.94 I - 0.02 J) / 0.88; inverse(2 %) x 4 %: (0.88 I + 0.02 J) / 0.94.
struct Row {
    const char* what;
    int32_t version_index; // 2: anchor path, 1: rational path (with DM3)
    uint32_t space;
    float diagonal, off_diagonal;
};

TEST(OpponentPanelFinish, LmsMatrixAndOutputRange) {
    const Row rows[] = {
        {"anchor path, IPT panel", 2, DM_SPACE_IPT, 0.92f / 0.88f, -0.02f / 0.88f},
        {"anchor path, ICtCp panel", 2, DM_SPACE_ICTCP, 1.0f, 0.0f},
        {"rational path, IPT panel", 1, DM_SPACE_IPT, 1.0f, 0.0f},
        {"rational path, ICtCp panel", 1, DM_SPACE_ICTCP, 0.90f / 0.94f, 0.02f / 0.94f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto config = tone_test::MakeConfig();
        config->supports_dm3 = 1;
        config->gd_config.gd_enable = 0;
        config->target.panel_color_space = row.space;
        // The output matrix of the panel, full range, with its chroma offsets of 0.5; PQ output.
        dm_rgb_to_ycc_matrix(config->rgb2ycc_norm, static_cast<int32_t>(row.space), 1);
        config->target.teotf = PQ;
        test_image::Builder image;
        image.Words(1, {62, 3000, 1500});
        image.Bytes(254, {0, static_cast<uint8_t>(row.version_index)});
        tone_test::Generator generator(*config);
        generator.Frame(image.image());
        ASSERT_EQ(generator.params.path_flag, row.version_index == 2 ? 1 : 0);

        const __dm_cvm_vectors_t& v = *generator.vectors;
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(v.lms2rgb[4 * j + i], i == j ? row.diagonal : row.off_diagonal, 2e-5) << j << i;
            }
        }
        EXPECT_EQ(v.output_max_clamp, 10000.0f);
        EXPECT_EQ(v.output_min_clamp, 0.0f);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(v.output_scale[k], 1.0f);
            EXPECT_EQ(v.output_offset[k], 0.0f);
        }
    }
}

} // namespace
