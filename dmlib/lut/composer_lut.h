#pragma once

// The composer maps the decoded base layer to the full-range signal that display management works on: a
// polynomial per interval between the pivots of each component, and for chroma optionally a multivariate multiple
// regression (MMR) on all three inputs. The GPU applies the mapping through a 3D LUT of 16-bit texels or, on the
// video processor's path, through a 1D LUT. These functions compute both; the composer generators own the
// records and the texture memory.
#include <cstddef>
#include <cstdint>
#include <span>

#include "dmlib/config/dm_config.h"
#include "dmlib/rpu/composer_config.h"

struct dm_metadata_image_t;
struct __dm_icsc_params_t;
class ThreadDispatchBase;

constexpr int32_t kComposerMaxNodes = 68;    // largest composer LUT axis
constexpr int32_t kComposerCurveSize = 1024; // curve entries: one per 10-bit base-layer code
constexpr int32_t kComposerTexelBytes = 8;   // four 16-bit values: Y or R, U or G, V or B, untouched
constexpr int32_t k1dLutEntryBytes = 8;      // input position, Y, U, V

// Stores one 3D LUT sample (value in, 16 bits out).
using composer_write_fn = void (*)(float value, uint16_t* destination, const __control_config_t& config);
// A shaping function of the 1D path: one of the configuration's shaping slots.
using composer_shape_fn = dm_shaping_fn;

// The composer parameters of one generator; composer_params_size gives its size.
struct __composer_params_t {
    float comp_nodes_y[kComposerMaxNodes]; // 3D LUT node positions per axis
    float comp_nodes_u[kComposerMaxNodes];
    float comp_nodes_v[kComposerMaxNodes];
    float mmr_iindices_y[kComposerMaxNodes]; // MMR path: shaped and clamped node inputs
    float mmr_iindices_u[kComposerMaxNodes];
    float mmr_iindices_v[kComposerMaxNodes];
    float mmr_coeff_f[2 * kComposerMmrCoefficients];     // chroma 1, then chroma 2, constant first
    float mmr_coeff_pairs[2 * kComposerMmrCoefficients]; // interleaved: chroma 1 and chroma 2 of each term
    float comp_poly_lut_Y[kComposerCurveSize];           // per-component curves by base-layer code
    float comp_poly_lut_U[kComposerCurveSize];
    float comp_poly_lut_V[kComposerCurveSize];
    float comp_1d_lut_Y[kComposerCurveSize]; // 1D path: shaped curves
    float comp_1d_lut_U[kComposerCurveSize];
    float comp_1d_lut_V[kComposerCurveSize];
    uint16_t comp_iindices_y_fp16[kComposerMaxNodes]; // polynomial path: written samples per node
    uint16_t comp_iindices_u_fp16[kComposerMaxNodes];
    uint16_t comp_iindices_v_fp16[kComposerMaxNodes];
    uint16_t poly_mmr_lut_u[kComposerMaxNodes]; // MMR path: written samples of a polynomial chroma 1
    uint16_t poly_mmr_lut_y[kComposerMaxNodes]; // MMR path: written luma samples
    int32_t composer_max;                       // 2^bl_bit_depth
    float comp_inp_luma_offset;
    float comp_out_luma_offset;
    int32_t comp_chroma_as_luma; // the source signal is RGB: chroma is shaped and written as luma
    composer_write_fn comp_write_luma;
    composer_write_fn comp_write_chroma;
    composer_shape_fn comp_1d_shape_luma;
    composer_shape_fn comp_1d_shape_chroma;
    uint8_t reserved[1816]; // the generators allocate the record at its stored size
};
static_assert(sizeof(__composer_params_t) == 29104);

// The size in bytes with which the generators allocate __composer_params_t.
size_t composer_params_size();

// True when either chroma component is mapped by MMR.
bool composer_chroma_uses_mmr(const rpu_ext_config_fixpt_main_s& composer);

// The input luma offset: the first luma pivot / 2^bl_bit_depth; 0 without a configuration or when the
// configuration disables the composer input offset.
float composer_input_luma_offset(const rpu_ext_config_fixpt_main_s* composer, const __control_config_t& config);

// The output luma offset and the RGB flag from the frame's metadata image (both 0 without one).
void composer_set_metadata_offsets(__composer_params_t& params, const dm_metadata_image_t* image,
                                   const __control_config_t& config);

// The per-component curves, then, when texture memory is given, every texel of the 3D LUT at the
// configuration's sizes and pitches. MMR rows are spread over the dispatcher when the configuration allows it.
// Returns 0, or -1 when the texture memory cannot hold the table (nothing is written to it then).
int32_t composer_generate_3d_lut(const rpu_ext_config_fixpt_main_s& composer, __composer_params_t& params,
                                 const __control_config_t& config, ThreadDispatchBase* dispatcher,
                                 std::span<uint8_t> texture);

// The 1D LUT of the video processor's path: a131 entries of (input position, Y, U, V) when memory is given.
// The composer configuration is optional. Returns 0, or -1 when the memory cannot hold the table.
int32_t composer_generate_1d_lut(std::span<uint8_t> memory, __composer_params_t& params, const __dm_icsc_params_t& icsc,
                                 const rpu_ext_config_fixpt_main_s* composer, const __control_config_t& config);

// ---- Steps, callable on their own
// ------------------------------------------------------------------------------------

// The curve of one polynomial component (0 luma, 1 and 2 chroma) into curve[0 .. 2^bl - 1].
void composer_build_poly_curve(const rpu_ext_config_fixpt_main_s& composer, int32_t component,
                               float curve[kComposerCurveSize]);

// Replaces each dip below an earlier value by the straight line to the first later value above it.
void composer_repair_monotonic(float* curve, int32_t count);

// The MMR V slices [first, end) of the 3D LUT; the job that the thread pool runs.
void composer_mmr_rows(int32_t ignored, int32_t first, int32_t end, const rpu_ext_config_fixpt_main_s& composer,
                       const __composer_params_t& params, const __control_config_t& config, std::span<uint8_t> texture);

// The four 16-bit sample writers of the 3D LUT.
void composer_write_luma_half(float value, uint16_t* destination, const __control_config_t& config);
void composer_write_chroma_half(float value, uint16_t* destination, const __control_config_t& config);
void composer_write_luma_16(float value, uint16_t* destination, const __control_config_t& config);
void composer_write_chroma_16(float value, uint16_t* destination, const __control_config_t& config);

// A float as a half with the composer's rules: magnitudes below 2^-14 give zero, 65504 and above the largest
// finite half, NaN zero.
uint16_t composer_half_from_float(float value);
