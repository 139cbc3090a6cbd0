// The plain picture of a frame with 16-bit samples (see frame_picture.hlsli for when it is drawn).
#define SAMPLE_SCALE 1.0
#define GUARDED 0
#include "frame_picture.hlsli"
