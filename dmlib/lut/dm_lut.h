#pragma once

// The display-management LUT on the CPU: the input colour-space conversion from decoded video to the working
// space (I, P, T), the output stage through the tone curve back to the display's samples, and the parameter
// block that hands the output stage to the GPU.

#include <cstddef>
#include <cstdint>

#include "dmlib/tone/cvm_types.h"

struct __control_config_t;
struct __dm_oeotf_params_t;
struct dm_metadata_image_t;
struct dm_source_params_t;
class ThreadDispatchBase;

constexpr int32_t kIcscMaxNodes = 68;
constexpr int32_t kIcscPowerTableSize = 768;
constexpr int32_t kIcscEntryBytes = 16; // I, P, T, P^2 + T^2 as floats
// The PQ-to-output table of the PQ_TO_OEOTF method.
constexpr int32_t kPqToOeotfSize = 257;
// The output-EOTF tables: 2049 entries for a PQ target, 257 otherwise.
constexpr int32_t kOeotfTableSizePq = 2049;
constexpr int32_t kOeotfTableSizeOther = 257;

// The input colour-space conversion of one source.
struct __dm_icsc_params_t {
    // Copied from the source description.
    float first_icsc_matrix[12]; // YCbCr to RGB, column reading with offsets
    float dm_input_luma_offset;
    float dm_input_chroma_offset;
    float rgb_to_lms[12];
    float source_rgb_offset; // range offset
    float source_max_pq;
    float source_min_pq;
    float source_diagonal_size;
    float source_gamma;
    float source_eotf_param0; // EOTF scale
    float source_eotf_param1; // EOTF bias
    float source_scale;       // range scale
    uint32_t signal_eotf;     // 65535: PQ
    int32_t from_ipt;         // colour space 2
    int32_t from_rgb;         // colour space 1
    // Derived.
    float input_matrix[12];    // RGB to LMS with crosstalk
    float opponent_matrix[12]; // LMS to the working space
    float icsc_indices_y[kIcscMaxNodes];
    float icsc_indices_u[kIcscMaxNodes];
    float icsc_indices_v[kIcscMaxNodes];
    float gamma2linear_lut[kIcscPowerTableSize];
    int32_t dm3;
};
static_assert(sizeof(__dm_icsc_params_t) == 4136);
static_assert(offsetof(__dm_icsc_params_t, input_matrix) == 148);
static_assert(offsetof(__dm_icsc_params_t, gamma2linear_lut) == 1060);

// Everything the GPU version of the output stage needs. The references point into records that must outlive
// the block's use.
struct dm_ext_params_t {
    const __dm_icsc_params_t* icsc;
    const float* input_matrix;
    const float* opponent_matrix;
    float icsc_range_offset;
    float icsc_range_scale;
    int32_t signal_eotf;
    const float* ipt2lms;
    const float* lms2rgb;
    const float* rgb2ycc_norm;
    int32_t teotf;
    float gamma;
    float oeotf_a;
    float oeotf_b;
    float min_linear_luminance;
    float max_linear_luminance;
    float min_linear_pq;
    float max_linear_pq;
    float min_luminance;
    float max_luminance;
    float min_luminance_pq;
    float max_luminance_pq;
    float luminance_scale;
    float luminance_offset;
    float output_max_clamp;
    float output_min_clamp;
    float output_scale[3];
    float output_offset[3];
    float dm3_peak_pq;
    const float* tmi_lut;
    const float* smi_lut;
    const float* tms_lut;
    const float* sms_lut;
    const __dm_oeotf_params_t* oeotf;
    int32_t tone_table_size;
    int32_t pq_to_oeotf_size;
    const float* pq_to_luminance;
    float pq_to_luminance_upper; // the code of the table's last entry, 1.5
    int32_t pq_to_luminance_size;
    const float* oeotf_values;
    int32_t math_method; // teotf_method is EOTF_IMPL_MATH
    int32_t output_table_size;
    const dm_tone_curve_t* tone_curve;
    int32_t hdmi_mode;
    int32_t vpm_gpm; // hdmi_mode 3 .. 6
};
static_assert(sizeof(void*) != 8 || sizeof(dm_ext_params_t) == 256);
static_assert(sizeof(void*) != 8 || offsetof(dm_ext_params_t, tone_curve) == 240);

int32_t dm_build_icsc_params(const dm_source_params_t& source, const __control_config_t& config,
                             __dm_icsc_params_t& params);

// Fills every V slice of the input-CSC LUT; nothing when input CSC is off or out is null.
void dm_generate_icsc_lut(const __control_config_t& config, const __dm_icsc_params_t& params, void* out);
void dm_icsc_lut_slices(int32_t first, int32_t end, const __control_config_t& config, const __dm_icsc_params_t& params,
                        void* out);

// Fills the DM output LUT from the input-CSC LUT; on the dispatcher when multi-threaded fill is on and one is
// given, else on the calling thread. Nothing when out is null.
void dm_generate_output_lut(const __control_config_t& config, const __dm_cvm_vectors_t& vectors,
                            const __dm_oeotf_params_t& oeotf, const void* icsc_lut, ThreadDispatchBase* dispatcher,
                            void* out);
void dm_output_lut_dispatch(const __control_config_t& config, const __dm_cvm_vectors_t& vectors,
                            const __dm_oeotf_params_t& oeotf, const void* icsc_lut, ThreadDispatchBase& dispatcher,
                            void* out);
void dm_output_lut_slices(int32_t first, int32_t end, const __control_config_t& config,
                          const __dm_cvm_vectors_t& vectors, const __dm_oeotf_params_t& oeotf, const void* icsc_lut,
                          void* out);

// One node of the output stage: entry is (I, P, T, P^2 + T^2).
void dm_output_lut_sample(const float entry[4], const __dm_cvm_vectors_t& vectors, const __dm_oeotf_params_t& oeotf,
                          const __control_config_t& config, void* destination);

// Nothing when block is null.
void dm_fill_ext_params(dm_ext_params_t* block, const __control_config_t& config, const __dm_cvm_vectors_t& vectors,
                        const __dm_oeotf_params_t& oeotf, const __dm_icsc_params_t& icsc);

// PQ of max_linear_luminance when the target supports DM3, else 1.
float dm_dm3_peak_pq(const __control_config_t& config);

// Accessors on the metadata image (null allowed).
bool dm_image_is_rgb(const dm_metadata_image_t* image);
float dm_get_input_chroma_offset();
float dm_get_input_luma_offset(const dm_metadata_image_t* image, const __control_config_t& config);
// 0 with the four offsets of the first level-5 block, or 1 with all four 0xFFFFFFFF.
int32_t dm_get_l5_offsets(const dm_metadata_image_t* image, uint32_t out[4]);
int32_t dm_icsc_params_size();
