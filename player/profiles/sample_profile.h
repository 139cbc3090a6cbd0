#pragma once

// The sample display profile: an ICC profile whose private panel tag describes the described machine's
// internal panel, for gamma and for PQ output, with the four picture modes that the settings service offers.
#include <cstdint>
#include <vector>

namespace sample_profile {

std::vector<uint8_t> Write();

} // namespace sample_profile
