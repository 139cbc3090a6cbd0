// The display-management output table in linear light relative to the effective peak (see dm_output_lut.hlsli).
#define OUTPUT_TRANSFER TRANSFER_RELATIVE
#include "dm_output_lut.hlsli"
