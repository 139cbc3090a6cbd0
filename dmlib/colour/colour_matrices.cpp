// Matrix operations, the fixed colour matrices and the matrices derived from chromaticities.
#include "dmlib/colour/colour_math.h"

#include "dmlib/config/dm_config.h"

#include <cmath>
#include <cstring>

namespace {

using Rows = float[9];

// The fixed matrices, rows listed (out = M in), as stored. The 4 % and 2 % crosstalk forms of XYZ to LMS are
// the crosstalk matrix times XYZ to LMS; matrix 6 is a stored variant of matrix 7.
constexpr Rows kColourMatrixRows[dm_colour_id::kCount] = {
    // 0: L'M'S' to IPT
    {0.4f, 0.4f, 0.2f, 4.455f, -4.851f, 0.396f, 0.8056f, 0.3572f, -1.1628f},
    // 1: L'M'S' to ICtCp, Ct row halved
    {0.5f, 0.5f, 0.0f, 0.80688477f, -1.6617432f, 0.8548584f, 4.3781738f, -4.2456055f, -0.13256836f},
    // 2: IPT to L'M'S'
    {1.0f, 0.097568929f, 0.20522644f, 1.0f, -0.11387648f, 0.13321716f, 1.0f, 0.03261511f, -0.67688715f},
    // 3: ICtCp (Ct halved) to L'M'S'
    {1.0f, 0.017218074f, 0.11102963f, 1.0f, -0.017218074f, -0.11102963f, 1.0f, 1.1200627f, -0.32062718f},
    // 4: LMS to XYZ
    {1.8599494f, -1.1293828f, 0.21988943f, 0.36119229f, 0.6388165f, -8.772515e-6f, 0.0f, 0.0f, 1.0890578f},
    // 5: XYZ to LMS
    {0.40023822f, 0.70759314f, -0.080805585f, -0.22629811f, 1.1653156f, 0.045700774f, 0.0f, 0.0f, 0.91822493f},
    // 6: XYZ to LMS with 4 % crosstalk, stored variant
    {0.35928327f, 0.69760513f, -0.035891593f, -0.19208084f, 1.1004767f, 0.075374864f, 0.0070797843f, 0.074839666f,
     0.84332657f},
    // 7: XYZ to LMS with 4 % crosstalk
    {0.35916725f, 0.69759834f, -0.035784107f, -0.19218473f, 1.1003941f, 0.07554149f, 0.0069576045f, 0.074916348f,
     0.84336275f},
    // 8: XYZ to LMS with 2 % crosstalk
    {0.37970272f, 0.7025958f, -0.058294844f, -0.20924142f, 1.1328548f, 0.06062113f, 0.0034788023f, 0.037458174f,
     0.88079387f},
    // 9: crosstalk 4 %
    {0.92f, 0.04f, 0.04f, 0.04f, 0.92f, 0.04f, 0.04f, 0.04f, 0.92f},
    // 10: crosstalk 2 %
    {0.96f, 0.02f, 0.02f, 0.02f, 0.96f, 0.02f, 0.02f, 0.02f, 0.96f},
    // 11: BT.2020 RGB to YCbCr
    {0.2627002f, 0.67799807f, 0.059301715f, -0.13963044f, -0.36036956f, 0.5f, 0.5f, -0.45978454f, -0.04021547f},
    // 12: BT.709 RGB to YCbCr
    {0.212639f, 0.71516865f, 0.072192319f, -0.11459218f, -0.38540784f, 0.5f, 0.5f, -0.4541555f, -0.045844484f},
    // 13: BT.601 RGB to YCbCr
    {0.299f, 0.587f, 0.114f, -0.16873589f, -0.3312641f, 0.5f, 0.5f, -0.41868758f, -0.08131241f},
    // 14: identity
    {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f},
};

constexpr float kIdentityRows[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

// Output matrix of each colour space: BT.2020, BT.709, BT.601, IPT, ICtCp, RGB.
constexpr int32_t kYccMatrixOfColourSpace[] = {
    dm_colour_id::kBt2020RgbToYcc, dm_colour_id::kBt709RgbToYcc, dm_colour_id::kBt601RgbToYcc,
    dm_colour_id::kLmsToIpt,       dm_colour_id::kLmsToIctcp,    dm_colour_id::kIdentity,
};
constexpr int32_t kRgbColourSpace = 5;

// Limited ("video") range: luma over 219 of 255 codes from 16, chroma over 224.
constexpr float kLimitedLumaScale = 0.85882354f;  // 219 / 255
constexpr float kLimitedChromaScale = 0.8784314f; // 224 / 255
constexpr float kLimitedLumaOffset = 0.0625f;     // 16 / 256
constexpr float kChromaOffset = 0.5f;

// Below these the RGB-to-XYZ matrix has no usable inverse: the primaries' volume against its bound, and the
// weight of a primary in the white.
constexpr float kMinVolumeRatio = 1e-5f;
constexpr float kMinPrimaryWeight = 1e-6f;

bool is_valid_id(int32_t id) {
    return id >= 0 && id < dm_colour_id::kCount;
}

float determinant(const mat34 m) {
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

// Three primaries span a colour space when their XYZ columns are far from coplanar: the determinant against the
// product of the column lengths (1 for orthogonal columns) stays clear of rounding noise.
bool spans_colour_space(const mat34 columns) {
    float volume_bound = 1.0f;
    for (int j = 0; j < 3; ++j) {
        const float a = columns[j], b = columns[4 + j], c = columns[8 + j];
        volume_bound *= std::sqrt(a * a + b * b + c * c);
    }
    const float det = determinant(columns);
    return std::isfinite(det) && std::isfinite(volume_bound) && std::fabs(det) > kMinVolumeRatio * volume_bound;
}

// Row reading of colour matrix `id`.
void colour_matrix_rows(mat34 out, int32_t id) {
    mat34_from_rows(out, kColourMatrixRows[id]);
}

} // namespace

// ---- Applying a matrix (column reading)
// -------------------------------------------------------------------------------

vec3 mat3_apply(const mat34 m, const vec3& v) {
    vec3 out;
    for (int i = 0; i < 3; ++i) out[i] = m[i] * v[0] + m[4 + i] * v[1] + m[8 + i] * v[2];
    return out;
}

vec3 mat34_apply(const mat34 m, const vec3& v) {
    vec3 out = mat3_apply(m, v);
    for (int i = 0; i < 3; ++i) out[i] += m[4 * i + 3];
    return out;
}

vec3 mat34_apply_inverse_offset(const mat34 m, const vec3& v) {
    return mat3_apply(m, {v[0] - m[3], v[1] - m[7], v[2] - m[11]});
}

// ---- Products and inverses (row reading)
// -----------------------------------------------------------------------------

void mat3_mul(mat34 out, const mat34 a, const mat34 b) {
    mat34 product{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            product[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j];
        }
    }
    std::memcpy(out, product, sizeof(mat34));
}

void mat3_inverse(mat34 out, const mat34 m) {
    const float inv_det = 1.0f / determinant(m);
    mat34 inverse{};
    inverse[0] = (m[5] * m[10] - m[6] * m[9]) * inv_det;
    inverse[1] = (m[2] * m[9] - m[1] * m[10]) * inv_det;
    inverse[2] = (m[1] * m[6] - m[2] * m[5]) * inv_det;
    inverse[4] = (m[6] * m[8] - m[4] * m[10]) * inv_det;
    inverse[5] = (m[0] * m[10] - m[2] * m[8]) * inv_det;
    inverse[6] = (m[2] * m[4] - m[0] * m[6]) * inv_det;
    inverse[8] = (m[4] * m[9] - m[5] * m[8]) * inv_det;
    inverse[9] = (m[1] * m[8] - m[0] * m[9]) * inv_det;
    inverse[10] = (m[0] * m[5] - m[1] * m[4]) * inv_det;
    std::memcpy(out, inverse, sizeof(mat34));
}

void mat3_inverse_mul(mat34 out, const mat34 b, const mat34 a) {
    mat34 inverse;
    mat3_inverse(inverse, a);
    mat3_mul(out, inverse, b);
}

void mat3_scale_columns(mat34 out, const mat34 m, const vec3& s) {
    mat34 scaled{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) scaled[4 * i + j] = m[4 * i + j] * s[j];
    }
    std::memcpy(out, scaled, sizeof(mat34));
}

void mat3_scale_rows(mat34 out, const mat34 m, const vec3& s) {
    mat34 scaled{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) scaled[4 * i + j] = m[4 * i + j] * s[i];
    }
    std::memcpy(out, scaled, sizeof(mat34));
}

void mat34_transpose(mat34 out, const mat34 m) {
    mat34 transposed;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) transposed[4 * i + j] = m[4 * j + i];
        transposed[4 * i + 3] = m[4 * i + 3];
    }
    std::memcpy(out, transposed, sizeof(mat34));
}

void mat34_from_rows(mat34 out, const float rows[9]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out[4 * i + j] = rows[3 * i + j];
        out[4 * i + 3] = 0.0f;
    }
}

bool mat3_is_identity(const float m[9]) {
    return mat3_l1_distance(m, kIdentityRows) < 1e-5f;
}

float mat3_l1_distance(const float a[9], const float b[9]) {
    float sum = 0.0f;
    for (int i = 0; i < 9; ++i) sum += std::fabs(a[i] - b[i]);
    return sum;
}

// ---- Matrices from chromaticities
// ------------------------------------------------------------------------------------

vec3 xy_to_xyz(float x, float y) {
    if (y > 1.0f / 4096.0f) return {x / y, 1.0f, (1.0f - x - y) / y};
    return {x, y, 1.0f - x - y};
}

namespace {

// RGB to XYZ, row reading; false when the primaries give none.
bool rgb_to_xyz_of(mat34 out, const float chromaticities[8]) {
    // Columns: XYZ of the three primaries, each scaled so that the columns sum to the white.
    mat34 primaries{};
    for (int j = 0; j < 3; ++j) {
        const vec3 xyz = xy_to_xyz(chromaticities[2 * j], chromaticities[2 * j + 1]);
        for (int i = 0; i < 3; ++i) primaries[4 * i + j] = xyz[i];
    }
    if (!spans_colour_space(primaries)) return false;
    mat34 inverse;
    mat3_inverse(inverse, primaries);
    const vec3 white = xy_to_xyz(chromaticities[6], chromaticities[7]);
    vec3 scale;
    for (int i = 0; i < 3; ++i) {
        scale[i] = inverse[4 * i] * white[0] + inverse[4 * i + 1] * white[1] + inverse[4 * i + 2] * white[2];
    }
    // A white on a side of the primaries' triangle (or no white) leaves a column without weight: no inverse.
    for (float s : scale) {
        if (!(std::fabs(s) > kMinPrimaryWeight)) return false;
    }
    mat3_scale_columns(out, primaries, scale);
    return true;
}

} // namespace

int32_t primaries_to_xyz_matrix(mat34 out, const float chromaticities[8]) {
    if (rgb_to_xyz_of(out, chromaticities)) return 0;
    mat34_from_rows(out, kIdentityRows);
    return -1;
}

int32_t primaries_lms_to_rgb_matrix(mat34 out, const float chromaticities[8]) {
    if (chromaticities[0] == 0.0f) return -1;
    mat34 rgb_to_xyz;
    if (!rgb_to_xyz_of(rgb_to_xyz, chromaticities)) return -1;
    mat34 lms_to_xyz;
    colour_matrix_rows(lms_to_xyz, dm_colour_id::kLmsToXyz);
    mat34 lms_to_rgb;
    mat3_inverse_mul(lms_to_rgb, lms_to_xyz, rgb_to_xyz);
    // Colour matrices are applied in the column reading.
    mat34_transpose(out, lms_to_rgb);
    return 0;
}

int32_t primaries_to_matrix_by_id(mat34 out, const float chromaticities[8], int32_t id) {
    const bool known = is_valid_id(id);
    mat34 rgb_to_xyz;
    const bool spans = rgb_to_xyz_of(rgb_to_xyz, chromaticities);
    if (!spans) mat34_from_rows(rgb_to_xyz, kIdentityRows);
    mat34 after;
    colour_matrix_rows(after, known ? id : dm_colour_id::kIdentity);
    mat34 combined;
    mat3_mul(combined, after, rgb_to_xyz);
    mat34_transpose(out, combined);
    return known && spans ? 0 : -1;
}

// ---- The fixed colour matrices
// ---------------------------------------------------------------------------------------

void dm_colour_matrix(mat34 out, int32_t id) {
    if (!is_valid_id(id)) return;
    mat34 rows;
    colour_matrix_rows(rows, id);
    mat34_transpose(out, rows);
}

int32_t dm_rgb_to_ycc_matrix(mat34 out, int32_t colour_space, int32_t range) {
    const bool known_space = colour_space >= 0 && colour_space <= kRgbColourSpace;
    const int32_t cs = known_space ? colour_space : kRgbColourSpace;
    dm_colour_matrix(out, kYccMatrixOfColourSpace[cs]);

    // Column reading: row i of the 3x3 part is out[i], out[4 + i], out[8 + i]; its offset is out[4i + 3].
    const auto scale_row = [out](int i, float s) {
        for (int j = 0; j < 3; ++j) out[4 * j + i] *= s;
    };
    if (cs != kRgbColourSpace) {
        out[7] = kChromaOffset;
        out[11] = kChromaOffset;
    }
    if (range == 0) {
        if (cs != kRgbColourSpace) {
            scale_row(0, kLimitedLumaScale);
            scale_row(1, kLimitedChromaScale);
            scale_row(2, kLimitedChromaScale);
            out[3] = kLimitedLumaOffset;
        } else {
            for (int i = 0; i < 3; ++i) {
                scale_row(i, kLimitedLumaScale);
                out[4 * i + 3] = kLimitedLumaOffset;
            }
        }
    }
    return (range >= 2 || !known_space) ? 1 : 0;
}

void dm_ipt_to_lms_matrix(mat34 out, int32_t flag) {
    dm_colour_matrix(out, flag ? dm_colour_id::kIptToLms : dm_colour_id::kIctcpToLms);
}

// ---- Predicates on the configuration's output matrix ---------------------------------------------------------------

namespace {

// The offsets of output rows 0, 1 and 2, summed and truncated toward zero; a NaN counts as non-zero.
bool offsets_truncate_to_zero(const float m[12]) {
    return std::trunc(m[3] + m[7] + m[11]) == 0.0f;
}

} // namespace

bool dm_output_is_ipt_or_ictcp(const __control_config_t& config) {
    const float first = config.rgb2ycc_norm[0];
    return std::fabs(first - 0.4f) < 0.01f || std::fabs(first - 0.5f) < 0.01f;
}

bool dm_output_offsets_zero(const __control_config_t& config) {
    return offsets_truncate_to_zero(config.rgb2ycc_norm);
}

bool dm_half_output_has_offset(const __control_config_t& config) {
    return config.dmLutPixelFormat == DM_PIXEL_HALF && config.disable_dm_output_offset == 0 &&
           !offsets_truncate_to_zero(config.rgb2ycc_norm);
}
