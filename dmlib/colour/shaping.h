#pragma once

// Power-law companding of luma and chroma that the composer and DM tables apply between their stages. The
// configuration selects one function per slot; a kernel calls slot n as
//     config.shaping_slots[n](x, config.shaping_constants)    or    dm_shape(config, n, x).
#include <cstdint>

#include "dmlib/config/dm_config.h"

// The constants for shaping order p: p, 1 / p, 2^(p - 1) and 2^(1 - p).
dm_shaping_constants_t dm_shaping_constants(float order);

// The empty slot: returns x.
float dm_noop(float x, const dm_shaping_constants_t& k);

// General forms, for any order p.
float dm_shape_luma_forward(float x, const dm_shaping_constants_t& k);           // x^p
float dm_shape_luma_inverse(float x, const dm_shaping_constants_t& k);           // x^(1/p)
float dm_shape_chroma_forward(float x, const dm_shaping_constants_t& k);         // around 0.5
float dm_shape_chroma_inverse(float x, const dm_shaping_constants_t& k);         // centred values
float dm_shape_chroma_forward_centred(float x, const dm_shaping_constants_t& k); // centred values
// The forms for p = 2.
float dm_shape_luma_forward_sq(float x, const dm_shaping_constants_t& k);
float dm_shape_luma_inverse_sq(float x, const dm_shaping_constants_t& k);
float dm_shape_chroma_forward_sq(float x, const dm_shaping_constants_t& k);
float dm_shape_chroma_inverse_sq(float x, const dm_shaping_constants_t& k);
float dm_shape_chroma_forward_centred_sq(float x, const dm_shaping_constants_t& k);

// Fills the 14 slots and the constants from shapeOrder, shapeFlag and the composer-output shaping disables.
void dm_select_shaping_functions(__control_config_t* config);

// Slot n of the configuration at x.
inline float dm_shape(const __control_config_t& config, int32_t slot, float x) {
    return config.shaping_slots[slot](x, config.shaping_constants);
}
