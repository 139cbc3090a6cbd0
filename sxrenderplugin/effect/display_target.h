#pragma once

// The target display as the host tracks it: luminance range, gamma and chromaticities.
namespace sxhost {

// Red x, y, green x, y, blue x, y, white x, y.
using Chromaticities = float[8];

inline constexpr float kReferenceWhite[2] = {0.3127f, 0.3290f};
inline constexpr float kP3D65Primaries[8] = {0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.3127f, 0.329f};
inline constexpr float kBt709Primaries[8] = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.329f};
inline constexpr float kDefaultMinLum = 0.005f; // cd/m2
inline constexpr float kDefaultMaxLum = 300.0f; // cd/m2

} // namespace sxhost

struct DisplayTarget {
    float maxLum = sxhost::kDefaultMaxLum; // cd/m2
    float minLum = sxhost::kDefaultMinLum; // cd/m2
    float gamma = 0.0f;
    float primaries[8] = {0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.3127f, 0.329f};
};
