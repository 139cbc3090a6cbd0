// The display-management output table in PQ (see dm_output_lut.hlsli).
#define OUTPUT_TRANSFER TRANSFER_PQ
#include "dm_output_lut.hlsli"
