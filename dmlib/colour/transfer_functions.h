#pragma once

// The output transfer functions: the inverse of the target display's EOTF, taking linear light in cd/m2 to a
// display code value. Each method has a builder that fills __dm_oeotf_params_t for a peak and minimum and an
// applier that the LUT kernels call per sample through the configuration's slots.
#include <cstdint>

#include "dmlib/config/dm_config.h"

constexpr int32_t kDmOeotfTableFloats = 4098; // 2049 (value, slope) pairs
constexpr int32_t kDmSqrtTableMaxSteps = 2048;
constexpr int32_t kDmSqrtStepsPq = 2048;
constexpr int32_t kDmSqrtStepsGamma = 256;
constexpr int32_t kDmPqToOeotfSize = 257; // codes i / 256 for i = 0 .. 256
constexpr int32_t kDmFixedPqRows = 249;

struct __dm_oeotf_params_t {
    // (value, slope) pairs for the LOG and SQRT methods; 257 plain values for the PQ_TO_OEOTF method.
    float lut[kDmOeotfTableFloats];
    float sqrt_grid[kDmSqrtTableMaxSteps + 1];   // entry i = (i / N)^2
    float sqrt_values[kDmSqrtTableMaxSteps + 1]; // the table's values
    // The closed-form inverse: BT1886 y = (x c)^e - b; POWER y = ((x - b) c)^e; SRGB the sRGB encoding of
    // (x - b) c.
    float gamma_param_Ta;         // a
    float gamma_param_Tb;         // b
    float gamma_param_ooTa;       // c
    float gamma_param_ooGamma;    // e
    float l2o_squared_lut_scale;  // N^2 / peak
    int32_t l2o_squared_lut_size; // N
};
static_assert(sizeof(__dm_oeotf_params_t) == 32808);

// Calls the configuration's builder with the peak and minimum (cd/m2) when one is selected. Returns the
// builder's result (0, or 1 for an unsupported transfer function), 0 when there is none.
int32_t dm_build_oeotf_params(const __control_config_t* config, __dm_oeotf_params_t* params, float peak, float minimum);

// The parameters a, b, c, e of the closed-form inverse for teotf and gamma.
void dm_oeotf_closed_form_params(__dm_oeotf_params_t* params, uint32_t teotf, float gamma, float peak, float minimum);

// Builders, one per method.
int32_t dm_oeotf_build_math(__dm_oeotf_params_t* params, const __control_config_t* config, float peak, float minimum);
int32_t dm_oeotf_build_log(__dm_oeotf_params_t* params, const __control_config_t* config, float peak, float minimum);
int32_t dm_oeotf_build_sqrt(__dm_oeotf_params_t* params, const __control_config_t* config, float peak, float minimum);
int32_t dm_oeotf_build_pq_to_oeotf(__dm_oeotf_params_t* params, const __control_config_t* config, float peak,
                                   float minimum);

// Appliers: each replaces the three linear values (cd/m2) of the sample by code values.
void dm_oeotf_apply_bt1886(float sample[3], const __dm_oeotf_params_t* params);
void dm_oeotf_apply_power(float sample[3], const __dm_oeotf_params_t* params);
void dm_oeotf_apply_srgb(float sample[3], const __dm_oeotf_params_t* params); // IEC 61966-2-1 over the range
void dm_oeotf_apply_pq(float sample[3], const __dm_oeotf_params_t* params);
void dm_oeotf_apply_log(float sample[3], const __dm_oeotf_params_t* params);
void dm_oeotf_apply_fixed_pq(float sample[3], const __dm_oeotf_params_t* params);
void dm_oeotf_apply_sqrt(float sample[3], const __dm_oeotf_params_t* params);
void dm_oeotf_apply_pq_to_oeotf(float sample[3], const __dm_oeotf_params_t* params);

// The LOG method's breakpoints: x_k = 2^(-14 + k / 4) cd/m2 for k = 0 .. 112.
const float* dm_log_breakpoints();
