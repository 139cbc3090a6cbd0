#pragma once

// Readable printouts of the library's working records through the log hook, for diagnosis. Every line is one
// call of the hook at level 2 under "DmDebug"; the hook is read before each line, and a printout stops for good
// once it finds none. A printout of an absent record prints nothing. Nothing here changes a record.
#include <cstdint>

struct __composer_params_t;
struct __control_config_t;
struct __dm_cvm_vectors_t;
struct __dm_icsc_params_t;
struct __dm_oeotf_params_t;
struct dm_cvm_params_t;

// "name = ", then the values in rows of 16, then rows of 8, 4, 2 and 1 for the rest, each row led by the index
// of its first value.
void dm_print_float_array(const char* name, const float* values, int32_t count);
void dm_print_u16_array(const char* name, const uint16_t* values, int32_t count);

void dm_print_composer_params(const __composer_params_t* params, const __control_config_t* config);
void dm_print_config(const __control_config_t* config);
void dm_print_tmax_state(const dm_cvm_params_t* params);
void dm_print_cvm_vectors(const __dm_cvm_vectors_t* vectors);
void dm_print_icsc_params(const __dm_icsc_params_t* params, const __control_config_t* config);
void dm_print_teotf_params(const __dm_oeotf_params_t* params, const __control_config_t* config);
