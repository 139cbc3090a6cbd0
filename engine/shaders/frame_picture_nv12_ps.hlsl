// The picture of a frame with 8-bit samples (NV12): code / 255 as read, rescaled to code / 256, so that the
// chroma of neutral grey (128) sits at exactly 0.5.
#define SAMPLE_SCALE (255.0 / 256.0)
#define GUARDED 1
#include "frame_picture.hlsli"
