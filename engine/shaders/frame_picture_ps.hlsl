// The picture of a frame with 16-bit samples (P010, P016): their unorm value is already the table's scale.
#define SAMPLE_SCALE 1.0
#define GUARDED 1
#include "frame_picture.hlsli"
