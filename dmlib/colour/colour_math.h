#pragma once

// The numeric kernel of the colour library: the SMPTE ST 2084 (PQ) transfer pair, a fast single-precision power,
// interpolation, 3x3 and 3x4 matrix operations, the fixed colour matrices and those derived from chromaticities,
// and the constant tables that the tone curve and the LUT kernels interpolate instead of evaluating PQ per sample.
// Every function is pure and safe to call from any thread; the tables are built once and never change.
//
// Matrix layouts. A mat34 holds 12 floats in three groups of four, read one of two ways:
//  - column reading: group j is column j of the 3x3 matrix, and its fourth float is the offset of output row j:
//      out[i] = sum_j m[4j + i] * in[j] + m[4i + 3].
//    The colour matrices by id, the RGB-to-YCbCr output matrices and every matrix applied to a sample use it.
//  - row reading: group i is row i; the fourth floats are not read.
//    The product, the inverse and the matrices built from chromaticities use it.
// mat34_transpose converts between the two. Plain nine-float 3x3 matrices (row-major) come only from files and
// colour profiles. A chromaticity set is 8 floats: red x, y, green x, y, blue x, y, white x, y.
#include <array>
#include <cstdint>
#include <span>

using mat34 = float[12];
using vec3 = std::array<float, 3>;

// ---- PQ (SMPTE ST 2084); luminance in cd/m2, code values in [0, 1], code 1.0 = 10000 cd/m2 -------------------------

constexpr double kPqM1 = 0.1593017578125;
constexpr double kPqM2 = 78.84375;
constexpr double kPqC1 = 0.8359375;
constexpr double kPqC2 = 18.8515625;
constexpr double kPqC3 = 18.6875;
constexpr double kPqPeakLuminance = 10000.0;
// Decoding reads codes up to this value; past c2 / c3 the denominator of the inverse vanishes.
constexpr double kPqDecodeMaxCode = 1.98;
// Twice the code of 0 cd/m2: the signed pair reflects negative values through that code.
constexpr float kPqSignedReflection = 1.4619118e-6f;

// Double precision, returned as float; negative luminance encodes as 0 cd/m2.
float pq_encode(float luminance);
// Single precision with fast_powf.
float pq_encode_fast(float luminance);
// Double precision; the code is clamped to [0, 1.98].
float pq_decode(float code);
// Single precision with fast_powf.
float pq_decode_fast(float code);
// Negative luminance maps to the point reflection of its magnitude through the code of 0 cd/m2.
float pq_encode_signed(float luminance);
float pq_decode_signed(float code);

// ---- Power, tables and interpolation --------------------------------------------------------------------------------

// x^y for x >= 0 through a polynomial log2 and exp2; callers clamp negative x to 0 first. fast_powf(0, y > 0) = 0.
float fast_powf(float x, float y);

// An EOTF power table: entry i = fast_powf(max(0, i / 512 - bias + bias), exponent) * scale, spanning codes [0, 1.5).
constexpr int32_t kEotfPowerTableSize = 768;
constexpr int32_t kPowerTableSteps = 512; // entries per unit code
void dm_build_power_table(float out[kEotfPowerTableSize], float exponent, float scale, float bias);

// Piecewise-linear interpolation through n ascending breakpoints, held at both ends.
float interp_linear_table(const float* xs, const float* ys, int32_t n, float x);

// Linear interpolation between table[k] and table[k + 1] at k + fraction. The lookup never leaves the table:
// a position below 0 or NaN reads entry 0, a position at or past the last entry reads the last entry.
float table_lerp(std::span<const float> table, float position);

// Copies n floats and sorts the copy ascending.
void sort_floats_ascending(float* out, const float* in, int32_t n);
// Snaps each value to a multiple of 1 / q: trunc(v * q + 0.5) / q, truncating toward zero.
void quantize_values(float* values, int32_t n, float q);

// ---- Constant tables ------------------------------------------------------------------------------------------------

constexpr int32_t kPqTableSteps = 2048;          // entries per unit code
constexpr int32_t kPqLuminanceTableSize = 3073;  // codes 0 .. 1.5
constexpr float kPqLuminanceTableMaxCode = 1.5f; // the code of the last entry
constexpr int32_t kPqSlopeTableShortSize = 2049; // codes 0 .. 1
constexpr int32_t kPqSlopeTableLongSize = 3073;  // codes 0 .. 1.5
constexpr int32_t kPowerTableSize = 513;         // x = 0 .. 1 in steps of 1 / 512

// One entry of a PQ table with slopes: the luminance at the entry's code and the difference to the next entry.
struct dm_pq_slope_t {
    float value;
    float slope;
};
static_assert(sizeof(dm_pq_slope_t) == 8);

// Entry i = pq_decode(i / 2048) in cd/m2; the entries past 2048 continue the formula up to code 1.5.
const std::array<float, kPqLuminanceTableSize>& dm_pq_luminance_table();
// Pairs (pq_decode(i / 2048), difference to the next value); the last slope is 0.
const std::array<dm_pq_slope_t, kPqSlopeTableShortSize>& dm_pq_slope_table_short();
const std::array<dm_pq_slope_t, kPqSlopeTableLongSize>& dm_pq_slope_table_long();
// Entry i = (i / 512)^1.5, ^3.5 and ^0.5.
const std::array<float, kPowerTableSize>& dm_power_table_1_5();
const std::array<float, kPowerTableSize>& dm_power_table_3_5();
const std::array<float, kPowerTableSize>& dm_power_table_0_5();

// Luminance at PQ code v through the tables with slopes: v * 2048 clamped to [0, 2048] (short) or [0, 3072]
// (long), then value[k] + (v * 2048 - k) * slope[k]. A NaN code reads entry 0.
float pq_slope_lookup_short(float code);
float pq_slope_lookup_long(float code);

// ---- Matrices (the 3x3 part only unless said) -----------------------------------------------------------------------

// Column reading: out = M v; with offsets: out = M v + t; and out = M (v - t).
vec3 mat3_apply(const mat34 m, const vec3& v);
vec3 mat34_apply(const mat34 m, const vec3& v);
vec3 mat34_apply_inverse_offset(const mat34 m, const vec3& v);

// Row reading. The fourth floats of out are set to 0. out may alias an input.
void mat3_mul(mat34 out, const mat34 a, const mat34 b);           // out = A B
void mat3_inverse(mat34 out, const mat34 m);                      // adjugate over determinant; m must be invertible
void mat3_inverse_mul(mat34 out, const mat34 b, const mat34 a);   // out = A^-1 B
void mat3_scale_columns(mat34 out, const mat34 m, const vec3& s); // out = M diag(s)
void mat3_scale_rows(mat34 out, const mat34 m, const vec3& s);    // out = diag(s) M

// Transposes the 3x3 part and copies the fourth floats unchanged: column reading <-> row reading.
void mat34_transpose(mat34 out, const mat34 m);
// A nine-float row-major matrix as a mat34 in row reading with zero fourth floats.
void mat34_from_rows(mat34 out, const float rows[9]);

// On nine-float matrices.
bool mat3_is_identity(const float m[9]);                    // summed absolute difference to I below 1e-5
float mat3_l1_distance(const float a[9], const float b[9]); // summed absolute difference

// XYZ of a chromaticity with Y = 1; for y at or below 1/4096, (x, y, 1 - x - y).
vec3 xy_to_xyz(float x, float y);

// RGB to XYZ of the primaries, row reading, so that RGB (1, 1, 1) maps to the white with Y = 1. Primaries that span
// no colour space (collinear, or not finite) or a white on a side of their triangle have no such matrix: then the
// identity is written and -1 returned, else 0.
int32_t primaries_to_xyz_matrix(mat34 out, const float chromaticities[8]);
// LMS to the RGB of the primaries (XYZ through colour matrix 4, then the inverse of RGB to XYZ), column reading.
// Returns -1 without writing when the red x is 0 (no primaries given) or the primaries span no colour space, else 0.
int32_t primaries_lms_to_rgb_matrix(mat34 out, const float chromaticities[8]);
// Colour matrix `id` after RGB to XYZ of the primaries, column reading with zero offsets (id 5 gives RGB to LMS).
// For primaries without an RGB-to-XYZ matrix the identity stands in for it, and an id outside 0..14 is taken as the
// identity; both return -1, else 0.
int32_t primaries_to_matrix_by_id(mat34 out, const float chromaticities[8], int32_t id);

// ---- The fixed colour matrices --------------------------------------------------------------------------------------

namespace dm_colour_id {
constexpr int32_t kLmsToIpt = 0;   // L'M'S' to IPT
constexpr int32_t kLmsToIctcp = 1; // L'M'S' to ICtCp with the Ct row halved
constexpr int32_t kIptToLms = 2;   // inverse of 0
constexpr int32_t kIctcpToLms = 3; // inverse of 1
constexpr int32_t kLmsToXyz = 4;
constexpr int32_t kXyzToLms = 5;
constexpr int32_t kXyzToLmsCrosstalk4Alt = 6; // 4 % crosstalk, a stored variant of 7
constexpr int32_t kXyzToLmsCrosstalk4 = 7;    // crosstalk 9 after 5
constexpr int32_t kXyzToLmsCrosstalk2 = 8;    // crosstalk 10 after 5
constexpr int32_t kCrosstalk4 = 9;
constexpr int32_t kCrosstalk2 = 10;
constexpr int32_t kBt2020RgbToYcc = 11;
constexpr int32_t kBt709RgbToYcc = 12;
constexpr int32_t kBt601RgbToYcc = 13;
constexpr int32_t kIdentity = 14;
constexpr int32_t kCount = 15;
} // namespace dm_colour_id

// Colour matrix `id` in column reading with zero offsets; an id outside 0..14 leaves out untouched.
void dm_colour_matrix(mat34 out, int32_t id);

// The RGB-to-YCbCr output matrix of a colour space (0 BT.2020, 1 BT.709, 2 BT.601, 3 IPT, 4 ICtCp, 5 and above RGB)
// and range (0 limited, else full), column reading with offsets. A colour space outside 0..5 is taken as RGB. Writes
// out in every case; returns 1 when the range is 2 or more or the colour space lies outside 0..5, else 0.
int32_t dm_rgb_to_ycc_matrix(mat34 out, int32_t colour_space, int32_t range);

// Colour matrix 2 (IPT to L'M'S') when the flag is set, else 3 (ICtCp to L'M'S').
void dm_ipt_to_lms_matrix(mat34 out, int32_t flag);

// ---- Predicates on the configuration's output matrix ----------------------------------------------------------------

struct __control_config_t;

// The output matrix is IPT or ICtCp: its first coefficient is within 0.01 of 0.4 or of 0.5.
bool dm_output_is_ipt_or_ictcp(const __control_config_t& config);
// The three offsets of the normalised output matrix, summed and truncated to an integer, give 0.
bool dm_output_offsets_zero(const __control_config_t& config);
// Half-float output whose output offsets are in use: the format is half float, the offset is not disabled and
// the summed, truncated offsets are non-zero.
bool dm_half_output_has_offset(const __control_config_t& config);
