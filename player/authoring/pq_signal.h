#pragma once

// The signal that the player's built-in scene is graded in, and that spectrane-rpus describes a clip as:
// BT.2020 video-range YCbCr of PQ R'G'B', mastered on a 4,000 cd/m2 display.
#include "player/authoring/rpu_writer.h"

namespace rpu_writer {

void DescribePqSignal(DmPayload& dm);

} // namespace rpu_writer
