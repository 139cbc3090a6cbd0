#pragma once

// Reading of the coefficient pairs of the mapping, NLQ and spatial-filter syntax, with the decoder's two
// conversion options.
#include <cstdint>

#include "dmlib/rpu/rpu_decoder.h"

enum class rpu_int_coding { Signed, Unsigned }; // se(v) or ue(v) integer part

// Fraction bits of a float converted to fixed point.
constexpr int kRpuFloatToFixedBits = 23;
constexpr int kRpuSpatialFloatToFixedBits = 20;

// Reads one coef(v) into *out. `denom` is the number of fraction bits of a fixed-point coefficient, `fixed_bits`
// those of a float converted to fixed point. False when the value cannot be held: an unsigned integer part above
// 2^31 - 1, or a float that the float-to-fixed option cannot split into 32-bit parts.
bool rpu_read_coef(rpu_decoder_ctx_t* ctx, rpu_int_coding coding, int denom, int fixed_bits, rpu_coef_t* out);

// The IEEE-754 value of a float-coded coefficient.
float rpu_coef_float(const rpu_coef_t& coef);

// A float-coded coefficient as fixed point with `bits` fraction bits, split as the float-to-fixed option splits
// it. A value beyond the 32-bit integer part saturates; a NaN gives 0.
rpu_coef_t rpu_coef_float_to_fixed(const rpu_coef_t& coef, int bits);
