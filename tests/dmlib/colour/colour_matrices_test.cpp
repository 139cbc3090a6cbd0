// Matrices from chromaticities against published RGB-to-XYZ matrices, the fixed matrices against the relations
// they are defined by, and the two readings of a 3x4 matrix.
#include "dmlib/colour/colour_math.h"

#include "dmlib/config/dm_config.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr float kBt709[8] = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};
constexpr float kBt2020[8] = {0.708f, 0.292f, 0.170f, 0.797f, 0.131f, 0.046f, 0.3127f, 0.3290f};
constexpr float kP3D65[8] = {0.680f, 0.320f, 0.265f, 0.690f, 0.150f, 0.060f, 0.3127f, 0.3290f};

// Entry (row, column) of a matrix in each reading.
float row_entry(const mat34 m, int row, int col) {
    return m[4 * row + col];
}
float column_entry(const mat34 m, int row, int col) {
    return m[4 * col + row];
}

void expect_vec_near(const vec3& got, const vec3& want, float tolerance, const char* what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " [" << i << "]";
}

struct PublishedRgbToXyz {
    const char* name;
    const float* primaries;
    float rows[9];
};

// RGB-to-XYZ with the D65 white (0.3127, 0.3290), as published for BT.709, BT.2020 and P3-D65.
const PublishedRgbToXyz kPublished[] = {
    {"BT.709",
     kBt709,
     {0.4123908f, 0.3575843f, 0.1804808f, 0.2126390f, 0.7151687f, 0.0721923f, 0.0193308f, 0.1191948f, 0.9505322f}},
    {"BT.2020",
     kBt2020,
     {0.6369580f, 0.1446169f, 0.1688810f, 0.2627002f, 0.6779981f, 0.0593017f, 0.0f, 0.0280727f, 1.0609851f}},
    {"P3-D65",
     kP3D65,
     {0.4865709f, 0.2656677f, 0.1982173f, 0.2289746f, 0.6917385f, 0.0792869f, 0.0f, 0.0451134f, 1.0439444f}},
};

TEST(ColourMatrices, PrimariesGivePublishedRgbToXyz) {
    for (const auto& p : kPublished) {
        mat34 m;
        ASSERT_EQ(primaries_to_xyz_matrix(m, p.primaries), 0) << p.name;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(row_entry(m, i, j), p.rows[3 * i + j], 2e-6f) << p.name;
        }
    }
    expect_vec_near(xy_to_xyz(0.3127f, 0.329f), {0.95046f, 1.0f, 1.08906f}, 1e-5f, "D65");
    expect_vec_near(xy_to_xyz(0.3f, 0.0001f), {0.3f, 0.0001f, 0.6999f}, 1e-7f, "y near 0");
}

TEST(ColourMatrices, YccRowsMatchTheLumaOfTheirPrimaries) {
    struct Row {
        int32_t id;
        const float* primaries;
    };
    for (const Row& r : {Row{dm_colour_id::kBt709RgbToYcc, kBt709}, Row{dm_colour_id::kBt2020RgbToYcc, kBt2020}}) {
        mat34 ycc, xyz;
        dm_colour_matrix(ycc, r.id);
        ASSERT_EQ(primaries_to_xyz_matrix(xyz, r.primaries), 0);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(column_entry(ycc, 0, j), row_entry(xyz, 1, j), 2e-6f) << r.id;
        // Chroma of grey is zero.
        const vec3 grey = mat3_apply(ycc, {0.5f, 0.5f, 0.5f});
        EXPECT_NEAR(grey[1], 0.0f, 1e-6f);
        EXPECT_NEAR(grey[2], 0.0f, 1e-6f);
    }
}

void expect_product_is(int32_t left, int32_t right, const float* want_rows, float tolerance) {
    mat34 a, b, product_columns;
    dm_colour_matrix(a, left);
    dm_colour_matrix(b, right);
    // (A B)^T = B^T A^T: the product of column-reading matrices, taken as rows, reversed.
    mat3_mul(product_columns, b, a);
    mat34 want;
    mat34_from_rows(want, want_rows);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(column_entry(product_columns, i, j), row_entry(want, i, j), tolerance)
                << left << " x " << right << " (" << i << ", " << j << ")";
        }
    }
}

TEST(ColourMatrices, FixedMatricesKeepTheirDefiningRelations) {
    constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    using namespace dm_colour_id;
    expect_product_is(kIptToLms, kLmsToIpt, kIdentity, 2e-5f);
    expect_product_is(kIctcpToLms, kLmsToIctcp, kIdentity, 2e-5f);
    expect_product_is(kLmsToXyz, kXyzToLms, kIdentity, 2e-5f);
    mat34 m7, m8, m6;
    dm_colour_matrix(m7, kXyzToLmsCrosstalk4);
    dm_colour_matrix(m8, kXyzToLmsCrosstalk2);
    dm_colour_matrix(m6, kXyzToLmsCrosstalk4Alt);
    float rows7[9], rows8[9];
    for (int i = 0; i < 9; ++i) {
        rows7[i] = column_entry(m7, i / 3, i % 3);
        rows8[i] = column_entry(m8, i / 3, i % 3);
    }
    expect_product_is(kCrosstalk4, kXyzToLms, rows7, 1e-6f);
    expect_product_is(kCrosstalk2, kXyzToLms, rows8, 1e-6f);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(m6[i], m7[i], 1.7e-4f) << i;

    // LMS of the D65 white is (1, 1, 1), before and after crosstalk.
    const vec3 d65 = xy_to_xyz(0.3127f, 0.329f);
    mat34 m5;
    dm_colour_matrix(m5, kXyzToLms);
    expect_vec_near(mat3_apply(m5, d65), {1, 1, 1}, 1e-4f, "XYZ to LMS");
    expect_vec_near(mat3_apply(m7, d65), {1, 1, 1}, 1e-4f, "4 % crosstalk");
}

TEST(ColourMatrices, ColourMatrixIgnoresUnknownIds) {
    mat34 m;
    for (float& v : m) v = 7.0f;
    for (int32_t id : {-1, 15, 1000}) {
        dm_colour_matrix(m, id);
        for (float v : m) EXPECT_EQ(v, 7.0f) << id;
    }
    dm_colour_matrix(m, dm_colour_id::kCrosstalk2);
    EXPECT_EQ(m[3], 0.0f);
    EXPECT_EQ(m[7], 0.0f);
    EXPECT_EQ(m[11], 0.0f);
    EXPECT_EQ(m[0], 0.96f);
}

// Step 2 of the tone curve's finish: M = inverse crosstalk x LMS-to-RGB in the row reading, then M applied to the
// white gains in the column reading. With the panel matrix in the column reading, D65 white stays white.
TEST(ColourMatrices, LmsToRgbKeepsWhiteInTheColumnReading) {
    mat34 lms_to_rgb;
    ASSERT_EQ(primaries_lms_to_rgb_matrix(lms_to_rgb, kP3D65), 0);
    expect_vec_near(mat3_apply(lms_to_rgb, {1, 1, 1}), {1, 1, 1}, 1e-4f, "LMS to RGB");

    mat34 crosstalk, inverse_crosstalk, m;
    dm_colour_matrix(crosstalk, dm_colour_id::kCrosstalk4);
    mat3_inverse(inverse_crosstalk, crosstalk);
    mat3_mul(m, inverse_crosstalk, lms_to_rgb);
    expect_vec_near(mat3_apply(m, {1, 1, 1}), {1, 1, 1}, 1e-4f, "after crosstalk");

    // Read the other way the same numbers put white at (3.43, -1.44, 1.00).
    mat34 rows;
    mat34_transpose(rows, lms_to_rgb);
    expect_vec_near(mat3_apply(rows, {1, 1, 1}), {3.4344f, -1.4374f, 1.0030f}, 1e-3f, "row reading");

    // LMS of each primary's RGB comes back to that primary.
    mat34 rgb_to_lms;
    ASSERT_EQ(primaries_to_matrix_by_id(rgb_to_lms, kP3D65, dm_colour_id::kXyzToLms), 0);
    for (const vec3& rgb : {vec3{1, 0, 0}, vec3{0, 1, 0}, vec3{0.2f, 0.3f, 0.9f}}) {
        expect_vec_near(mat3_apply(lms_to_rgb, mat3_apply(rgb_to_lms, rgb)), rgb, 1e-5f, "round trip");
    }
    EXPECT_EQ(rgb_to_lms[3] + rgb_to_lms[7] + rgb_to_lms[11], 0.0f);
}

TEST(ColourMatrices, DegeneratePrimariesAreRefused) {
    const float none[8] = {0.0f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f, 0.3127f, 0.329f};
    const float collinear[8] = {0.6f, 0.3f, 0.4f, 0.3f, 0.2f, 0.3f, 0.3127f, 0.329f};
    const float white_on_edge[8] = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.47f, 0.465f};
    const float nan_white[8] = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, NAN, 0.329f};
    const float zeros[8] = {};
    struct Row {
        const char* name;
        const float* primaries;
    };
    const Row rows[] = {{"collinear", collinear},
                        {"white on the red-green edge", white_on_edge},
                        {"NaN white", nan_white},
                        {"all zero", zeros}};
    mat34 identity, lms;
    mat34_from_rows(identity, std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}.data());
    dm_colour_matrix(lms, dm_colour_id::kXyzToLms);
    for (const Row& r : rows) {
        // LMS to RGB is not written; RGB to XYZ becomes the identity, and a matrix by id the bare colour matrix.
        mat34 m;
        for (float& v : m) v = 3.0f;
        EXPECT_EQ(primaries_lms_to_rgb_matrix(m, r.primaries), -1) << r.name;
        for (float v : m) EXPECT_EQ(v, 3.0f) << r.name;
        EXPECT_EQ(primaries_to_xyz_matrix(m, r.primaries), -1) << r.name;
        EXPECT_EQ(std::memcmp(m, identity, sizeof m), 0) << r.name;
        EXPECT_EQ(primaries_to_matrix_by_id(m, r.primaries, dm_colour_id::kXyzToLms), -1) << r.name;
        EXPECT_EQ(std::memcmp(m, lms, sizeof m), 0) << r.name;
    }
    mat34 m;
    for (float& v : m) v = 3.0f;
    EXPECT_EQ(primaries_lms_to_rgb_matrix(m, none), -1); // red x 0: no primaries given
    for (float v : m) EXPECT_EQ(v, 3.0f);
    EXPECT_EQ(primaries_to_matrix_by_id(m, kBt709, 15), -1);
    mat34 xyz, xyz_columns;
    primaries_to_xyz_matrix(xyz, kBt709);
    mat34_transpose(xyz_columns, xyz);
    EXPECT_EQ(std::memcmp(m, xyz_columns, sizeof m), 0); // an unknown id applies nothing after RGB to XYZ
}

TEST(ColourMatrices, OutputMatrixByColourSpaceAndRange) {
    constexpr float kLuma = 219.0f / 255.0f;
    constexpr float kChroma = 224.0f / 255.0f;
    struct Row {
        int32_t space;
        int32_t range;
        int32_t id; // the matrix before scaling
        float row_scale[3];
        float offsets[3];
        int32_t result;
    };
    const Row rows[] = {
        {0, 0, dm_colour_id::kBt2020RgbToYcc, {kLuma, kChroma, kChroma}, {0.0625f, 0.5f, 0.5f}, 0},
        {1, 1, dm_colour_id::kBt709RgbToYcc, {1, 1, 1}, {0, 0.5f, 0.5f}, 0},
        {2, 1, dm_colour_id::kBt601RgbToYcc, {1, 1, 1}, {0, 0.5f, 0.5f}, 0},
        {3, 1, dm_colour_id::kLmsToIpt, {1, 1, 1}, {0, 0.5f, 0.5f}, 0},
        {4, 0, dm_colour_id::kLmsToIctcp, {kLuma, kChroma, kChroma}, {0.0625f, 0.5f, 0.5f}, 0},
        {5, 1, dm_colour_id::kIdentity, {1, 1, 1}, {0, 0, 0}, 0},
        {5, 0, dm_colour_id::kIdentity, {kLuma, kLuma, kLuma}, {0.0625f, 0.0625f, 0.0625f}, 0},
        {9, 1, dm_colour_id::kIdentity, {1, 1, 1}, {0, 0, 0}, 1},
        {-3, 1, dm_colour_id::kIdentity, {1, 1, 1}, {0, 0, 0}, 1},
        {1, 2, dm_colour_id::kBt709RgbToYcc, {1, 1, 1}, {0, 0.5f, 0.5f}, 1},
    };
    for (const Row& r : rows) {
        mat34 got, base;
        EXPECT_EQ(dm_rgb_to_ycc_matrix(got, r.space, r.range), r.result) << r.space << "/" << r.range;
        dm_colour_matrix(base, r.id);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                EXPECT_FLOAT_EQ(column_entry(got, i, j), column_entry(base, i, j) * r.row_scale[i])
                    << r.space << "/" << r.range << " (" << i << ", " << j << ")";
            }
            EXPECT_EQ(got[4 * i + 3], r.offsets[i]) << r.space << "/" << r.range << " offset " << i;
        }
    }
    // Limited-range BT.2020 white: luma 219/255 above 1/16, chroma at mid-scale.
    mat34 m;
    dm_rgb_to_ycc_matrix(m, 0, 0);
    expect_vec_near(mat34_apply(m, {1, 1, 1}), {kLuma + 0.0625f, 0.5f, 0.5f}, 1e-6f, "limited white");
    EXPECT_NEAR(m[0], 0.2627002f * 0.85882354f, 1e-7f);
}

TEST(ColourMatrices, ReadingsAndBasicOperations) {
    // Column reading with offsets: out = M v + t, and M (v - t) undoes the offset before the matrix.
    mat34 rows;
    const float nine[9] = {2, 0, 1, 0, 3, 0, 1, 0, 1};
    mat34_from_rows(rows, nine);
    mat34 columns;
    mat34_transpose(columns, rows);
    columns[3] = 0.5f;
    columns[7] = -1.0f;
    columns[11] = 2.0f;
    expect_vec_near(mat3_apply(columns, {1, 2, 3}), {5, 6, 4}, 0, "M v");
    expect_vec_near(mat34_apply(columns, {1, 2, 3}), {5.5f, 5, 6}, 0, "M v + t");
    expect_vec_near(mat34_apply_inverse_offset(columns, {1.5f, 1, 5}), {5, 6, 4}, 0, "M (v - t)");

    mat34 back;
    mat34_transpose(back, columns);
    EXPECT_EQ(back[3], 0.5f); // the fourth floats are copied, not moved
    EXPECT_EQ(back[2], 1.0f);

    mat34 inverse, product;
    mat3_inverse(inverse, rows);
    mat3_mul(product, rows, inverse);
    float product_rows[9];
    for (int i = 0; i < 9; ++i) product_rows[i] = row_entry(product, i / 3, i % 3);
    EXPECT_TRUE(mat3_is_identity(product_rows));

    // A^-1 B with B = A diag(s) gives diag(s).
    mat34 scaled, recovered;
    mat3_scale_columns(scaled, rows, {2, 3, 4});
    mat3_inverse_mul(recovered, scaled, rows);
    float diag[9];
    for (int i = 0; i < 9; ++i) diag[i] = row_entry(recovered, i / 3, i % 3);
    const float want[9] = {2, 0, 0, 0, 3, 0, 0, 0, 4};
    EXPECT_LT(mat3_l1_distance(diag, want), 1e-5f);

    mat3_scale_rows(scaled, rows, {2, 3, 4});
    EXPECT_EQ(row_entry(scaled, 2, 0), 4.0f);
    EXPECT_EQ(row_entry(scaled, 1, 1), 9.0f);

    const float near_identity[9] = {1, 0, 0, 0, 1.000004f, 0, 0, 0, 1};
    const float off_identity[9] = {1, 0, 0, 0, 1.00002f, 0, 0, 0, 1};
    EXPECT_TRUE(mat3_is_identity(near_identity));
    EXPECT_FALSE(mat3_is_identity(off_identity));
    EXPECT_FLOAT_EQ(mat3_l1_distance(nine, want), 5.0f);
}

TEST(ColourMatrices, IptToLmsBySelector) {
    mat34 m, want;
    dm_ipt_to_lms_matrix(m, 1);
    dm_colour_matrix(want, dm_colour_id::kIptToLms);
    EXPECT_EQ(std::memcmp(m, want, sizeof(mat34)), 0);
    dm_ipt_to_lms_matrix(m, 0);
    dm_colour_matrix(want, dm_colour_id::kIctcpToLms);
    EXPECT_EQ(std::memcmp(m, want, sizeof(mat34)), 0);
}

TEST(ColourMatrices, OutputPredicatesReadTheNormalisedMatrix) {
    struct Row {
        int32_t space;
        int32_t range;
        uint32_t format;
        uint32_t disable_offset;
        bool ipt_or_ictcp;
        bool offsets_zero;
        bool half_offset;
    };
    const Row rows[] = {
        {0, 1, DM_PIXEL_HALF, 0, false, false, true}, // chroma offsets 0.5 + 0.5
        {0, 1, DM_PIXEL_HALF, 1, false, false, false},  {0, 1, DM_PIXEL_USHORT, 0, false, false, false},
        {3, 1, DM_PIXEL_HALF, 0, true, false, true},    // IPT, first coefficient 0.4
        {4, 0, DM_PIXEL_FLOAT, 0, false, false, false}, // ICtCp limited: 0.5 x 219/255 is outside 0.01 of 0.5
        {4, 1, DM_PIXEL_FLOAT, 0, true, false, false},  {5, 1, DM_PIXEL_HALF, 0, false, true, false},
        {5, 0, DM_PIXEL_HALF, 0, false, true, false}, // three offsets of 1/16 truncate to 0
    };
    for (const Row& r : rows) {
        __control_config_t config{};
        dm_rgb_to_ycc_matrix(config.rgb2ycc_norm, r.space, r.range);
        config.dmLutPixelFormat = r.format;
        config.disable_dm_output_offset = r.disable_offset;
        const std::string what = std::to_string(r.space) + "/" + std::to_string(r.range);
        EXPECT_EQ(dm_output_is_ipt_or_ictcp(config), r.ipt_or_ictcp) << what;
        EXPECT_EQ(dm_output_offsets_zero(config), r.offsets_zero) << what;
        EXPECT_EQ(dm_half_output_has_offset(config), r.half_offset) << what;
    }
}

} // namespace
