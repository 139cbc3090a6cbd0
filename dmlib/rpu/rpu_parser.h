#pragma once

#include <cstdint>

#include "dmlib/rpu/rpu_decoder.h"

// rpu_format bits 8 to 10 are zero in the base format, the one whose syntax carries bit depths, spatial
// resampling and NLQ data.
inline bool rpu_base_format(const rpu_header_t* header) {
    return (header->rpu_format & 0x700) == 0;
}

// Chroma resampling through explicitly coded one-dimensional filters.
constexpr int kRpuExplicitChromaFilterIdc = 14;

// The RPU syntax, parsed into the context's current records. Each returns the bits it consumed or a negative
// rpu_error_t.
int32_t rpu_parse_header(rpu_decoder_ctx_t* ctx);
int32_t rpu_parse_mapping_data(rpu_decoder_ctx_t* ctx);

// The header of an RPU that refers to an id without a stored mapping: one partition of identity curves.
void rpu_set_identity_header(rpu_header_t* header);
// `floats`: the coefficients are stored as IEEE-754 bits, as the header handed out with them will say.
void rpu_set_identity_partition(const rpu_header_t* header, rpu_partition_t* partition, bool floats);

// Empties what only partition 0 carries, and only when the syntax has it (explicit spatial filters, the first NLQ
// interval, enhancement-layer chroma filters), so that nothing of an earlier RPU in the same records is handed out.
void rpu_clear_partition_extras(rpu_partition_t* partition);
