// The plain picture of a frame with 8-bit samples, rescaled as in frame_picture_nv12_ps.hlsl.
#define SAMPLE_SCALE (255.0 / 256.0)
#define GUARDED 0
#include "frame_picture.hlsli"
