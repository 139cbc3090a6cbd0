#pragma once

// Describes the machine that the effect runs on: its graphics, its internal display with the colour profile
// it reports, and the light sensor.
#include <string>

#include "player/play/options.h"

namespace player {

// Returns an error line naming the file when the profile cannot be installed, else empty.
std::string DescribeMachine(const Options& options);

} // namespace player
