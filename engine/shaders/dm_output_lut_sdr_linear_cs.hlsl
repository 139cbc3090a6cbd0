// The display-management output table in linear light with 1.0 at 80 cd/m2 (see dm_output_lut.hlsli).
#define OUTPUT_TRANSFER TRANSFER_SDR_LINEAR
#include "dm_output_lut.hlsli"
