#pragma once

// The DM LUT sample formats: one writer per format stores an RGB (or YCbCr) result at one table entry. Every
// writer stores finite, in-range values whatever it is given: a NaN component is written as 0.
#include <cstdint>

#include "dmlib/config/dm_config.h"

// Bits per component and bytes per entry of a format; an unknown format counts as UBYTE.
int32_t dm_bits_per_component(uint32_t format);
int32_t dm_bytes_per_entry(uint32_t format);

void dm_write_ubyte(void* destination, const float sample[3]);
void dm_write_ushort(void* destination, const float sample[3]);
void dm_write_sshort(void* destination, const float sample[3]);
void dm_write_float(void* destination, const float sample[3]);
void dm_write_half(void* destination, const float sample[3]);
void dm_write_half_offset(void* destination, const float sample[3]); // chroma centred on 0
void dm_write_2101010_xyz(void* destination, const float sample[3]);
void dm_write_2101010_zyx(void* destination, const float sample[3]);

// The writers' half-float conversion: truncating, 65504 at most, magnitudes below 2^-14 to a signed zero.
uint16_t dm_float_to_half_truncated(float value);

// Chooses the writer and the bytes per entry for dmLutPixelFormat. Returns 0.
int32_t dm_select_output_writer(__control_config_t* config);
