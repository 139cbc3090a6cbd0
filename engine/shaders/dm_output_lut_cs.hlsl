// The display-management output table in the display's own transfer function (see dm_output_lut.hlsli).
#define OUTPUT_TRANSFER TRANSFER_DISPLAY
#include "dm_output_lut.hlsli"
