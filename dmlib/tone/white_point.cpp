// White-point adaptation: the display white follows the colour temperature of the ambient light and the
// colour-shift control, as LMS white gains and the luminance that the adapted white keeps.

#include <cmath>
#include <cstring>

#include "dmlib/colour/colour_math.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/tone/tone_math.h"
#include "dmlib/tone/tone_rational.h"

using namespace dm_tone;

namespace {

constexpr float kD65Temperature = 6504.0f;
constexpr float kLowestTemperature = 2500.0f;
constexpr float kHighestTemperature = 12500.0f;
// Kelvin per unit of colour shift, towards warm and towards cold.
constexpr float kWarmShift = 4000.0f;
constexpr float kColdShift = 6000.0f;
constexpr float kGainSteps = 4095.0f;

// Colour temperature from the share l = L / (L + M + S) of the long-wave cone, in the 4 % crosstalk LMS.
float temperature_of_share(float l) {
    const float t = kD65Temperature * (1.4724547f - l) / maxf(2.220446e-16f, 9.838904f * l - 2.1405134f);
    return minf(t, kHighestTemperature);
}

// The white of temperature t as xy, through the l and m shares of its LMS.
void white_of_temperature(float t, float& x, float& y) {
    const float r = t / kD65Temperature;
    const float l = (2.1405134f * r + 1.4724547f) / (9.838904f * r + 1.0f);
    const float m = (0.40336865f * r + 0.50598615f) / (1.7280643f * r + 1.0f);
    mat34 to_lms;
    dm_colour_matrix(to_lms, dm_colour_id::kXyzToLmsCrosstalk4Alt);
    mat34 to_xyz;
    mat3_inverse(to_xyz, to_lms);
    const vec3 xyz = mat3_apply(to_xyz, {l, m, 1.0f - l - m});
    const float sum = xyz[0] + xyz[1] + xyz[2];
    x = xyz[0] / sum;
    y = xyz[1] / sum;
}

} // namespace

void dm_white_point_adapt(dm_cvm_ambient_t& w, const __control_config_t& config, float source_temperature) {
    // The ambient white's temperature, shifted by the control, as an offset from D65.
    float offset = 0.0f;
    if (w.ambient_on != 0.0f) {
        mat34 to_lms;
        dm_colour_matrix(to_lms, dm_colour_id::kXyzToLmsCrosstalk4Alt);
        const vec3 lms = mat3_apply(to_lms, {w.white_x, w.white_y, 1.0f - w.white_x - w.white_y});
        const float share = lms[0] / (lms[0] + lms[1] + lms[2]);
        float t = maxf(kLowestTemperature, temperature_of_share(share));
        t += config.color_shift * (config.color_shift < 0.0f ? kWarmShift : kColdShift);
        t = clampf(t, kLowestTemperature, kHighestTemperature);
        offset = t - kD65Temperature;
    }

    // The source white moved by that offset, as a chromaticity.
    const float t = clampf(source_temperature + offset, kLowestTemperature, kHighestTemperature);
    float x = 0.0f;
    float y = 0.0f;
    white_of_temperature(t, x, y);

    // White gains in the 4 % crosstalk LMS, on a 12-bit grid.
    mat34 to_lms;
    dm_colour_matrix(to_lms, dm_colour_id::kXyzToLmsCrosstalk4);
    const vec3 gains = mat3_apply(to_lms, xy_to_xyz(x, y));
    for (int32_t i = 0; i < 3; ++i) w.tWhitePoint[i] = gains[i];
    quantize_values(w.tWhitePoint, 3, kGainSteps);

    // The luminance of the panel white moved to the adapted white.
    float adapted[8];
    std::memcpy(adapted, config.target.TPrimaries, sizeof(adapted));
    adapted[6] = x;
    adapted[7] = y;
    mat34 n;
    primaries_to_xyz_matrix(n, adapted);
    mat34 p;
    primaries_to_xyz_matrix(p, config.target.TPrimaries);
    mat34 q;
    mat3_inverse_mul(q, n, p);
    float g[3] = {q[0], q[5], q[10]};
    quantize_values(g, 3, kGainSteps);
    const float largest = maxf(g[0], maxf(g[1], g[2]));
    const float factor = (g[0] * n[4] + g[1] * n[5] + g[2] * n[6]) / largest;
    // Primaries that make no matrix keep the panel's luminance.
    w.percChangeTmax = std::isfinite(factor) && factor > 0.0f ? factor : 1.0f;
}
