// The target peak over time: the brightness control, global dimming (the peak follows the content's level-4
// anchor with rise and fall responses), the change threshold that decides when a new target luminance reaches
// the display, and the backlight level that goes with it.

#include <cmath>

#include "dmlib/colour/colour_math.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/metadata/metadata_levels.h"
#include "dmlib/tone/tone_curve.h"
#include "dmlib/tone/tone_math.h"
#include "dmlib/tone/tone_rational.h"

using namespace dm_tone;

namespace {

// Global dimming never takes the peak below this, cd/m2.
constexpr float kLeastDimmedPeak = 100.0f;
// Global dimming starts once its peak comes this close to the panel peak, cd/m2.
constexpr float kStartMargin = 2.0f;
constexpr float kLeastBacklight = 1.0f;
constexpr float kFullBacklight = 255.0f;

// The anchor luminance (cd/m2) of a level-4 block.
float anchor_luminance(const dm_l4_anchor_t& l4, const __control_config_t& config) {
    const float code = config.gd_config.dm3_gd_anchor_pq_coeff * l4.anchor_pq +
                       config.gd_config.dm3_gd_anchor_power_coeff * l4.anchor_power;
    return pq_slope_lookup_short(code);
}

// sqrt(contrast) through the fast power, as 10^(log10(c) / 2).
float contrast_root(float contrast) {
    return fast_powf(10.0f, 0.5f * std::log10(contrast));
}

} // namespace

float dm_brightness_factor(float brightness) {
    const float b = clampf(brightness, -1.0f, 1.0f);
    const float v = 1.0f + std::fabs(b) * 3.3333333f;
    return b > 0.0f ? 1.0f / v : v;
}

float dm_cvm_global_dimming_response(float target, float previous, const __control_config_t& config) {
    const float r = target > previous ? config.backlight.response_rise : config.backlight.response_fall;
    return r * target + (1.0f - r) * previous;
}

void dm_cvm_update_global_dimming(const dm_metadata_image_t& image, const __control_config_t& config,
                                  dm_cvm_state_t& state) {
    const int32_t enable = config.gd_config.gd_enable;
    if (state.last_gd_enable != enable) {
        state.prev_gd_peak = 0.0f;
        state.gd_waiting = enable;
        state.gd_pending = (enable == 0 && config.gd_config.orig_gd_enable != 0) ? 1 : 0;
        state.last_gd_enable = enable;
    }
    if (state.gd_waiting == 0) return;
    dm_l4_anchor_t l4{};
    dm_read_l4_anchor(image, config, l4);
    if (l4.present == 0) return;

    const float lowest = maxf(kLeastDimmedPeak, config.gd_config.gd_lowest_tmax);
    const float s = contrast_root(config.target.tContrast);
    const float peak = config.target.max_linear_luminance;
    const float g = maxf(lowest, minf(peak, anchor_luminance(l4, config) * s));
    if (g >= peak - kStartMargin) {
        state.prev_gd_peak = g;
        state.gd_waiting = 0;
        state.gd_pending = 0;
    }
}

void dm_cvm_global_dimming_anchor(dm_cvm_anchor_params_t& p, const dm_l4_anchor_t& l4, const __control_config_t& config,
                                  const dm_cvm_state_t& state, float tk, float tm) {
    const float backlight = clampf(config.backlight_trim, 0.0f, 1.0f);
    const float f = p.ambient.percChangeTmax > 0.0f ? p.ambient.percChangeTmax : 1.0f;

    // The anchor's luminance, raised by the square root of the panel's contrast.
    const float c = clampf(tk / maxf(tm, kPqStep), 100.0f, 16000.0f);
    const float a = l4.anchor_pq;
    const float code = 0.061f + 0.371f * a + 0.224f * l4.anchor_power + 0.101f * maxf(0.0f, p.smax - a);
    float luminance;
    if (p.ambient.ambient_on != 0.0f) {
        luminance = p.ambient.tReflectionY +
                    pq_decode(dm_retoe(code, pq_encode(p.ambient.sSurroundY), pq_encode(p.ambient.tSurroundY), p.smin));
    } else {
        luminance = pq_decode(code);
    }
    luminance *= fast_powf(c, 0.5f);

    // The dimmed peak: no brighter than the trimmed panel peak, no darker than 5 cd/m2 of the adapted white or
    // the lowest dimmed peak; then the response filter.
    float g = minf(backlight * tk, luminance);
    g = maxf(g, maxf(5.0f / f, config.gd_config.gd_lowest_tmax));
    const float peak = dm_cvm_global_dimming_response(g, state.prev_gd_peak, config);

    // The dimmed range, and the target range through the white luminance factor.
    p.gd_peak = peak;
    p.scaled_peak = peak;
    p.scaled_min = peak / c;
    p.target_peak = f * p.scaled_peak;
    p.target_min = f * p.scaled_min;
    if (p.ambient.ambient_on != 0.0f) {
        p.ambient.tReflectionY = minf(p.ambient.tReflectionY, (p.target_peak - 100.0f * p.target_min) / 99.0f);
    }
}

void dm_cvm_filter_tmax(dm_cvm_state_t& state, const dm_cvm_params_t& params, const __control_config_t& config) {
    float peak;
    float minimum;
    float reference;
    if (params.path_flag != 0) {
        state.prev_gd_peak = params.anchor.gd_peak;
        peak = params.anchor.scaled_peak;
        minimum = params.anchor.scaled_min;
        reference = params.anchor.unscaled_peak;
        state.l1_hold = params.anchor.new_l1_hold;
    } else {
        state.prev_gd_peak = params.rational.gd_peak;
        peak = params.rational.target_peak;
        minimum = params.rational.target_min;
        reference = params.rational.peak_before_gd;
        state.l1_hold = params.rational.new_l1_hold;
    }
    if (std::fabs(state.filtered_peak - peak) >= config.gd_config.gd_linear_thresh) {
        state.filtered_peak = peak;
        state.filtered_min = minimum;
    }
    // The ratio feeds the backlight curve only; a zero reference (no panel peak) means full backlight.
    const float ratio = state.filtered_peak / reference;
    state.backlight_ratio = std::isfinite(ratio) ? ratio : 1.0f;
}

float dm_compute_backlight(const dm_cvm_state_t& state, const __control_config_t& config) {
    float level = interp_linear_table(config.backlight.blu_max_scale, config.backlight.blu_pwm, kDmBacklightPoints,
                                      state.backlight_ratio);
    if (config.force_backlight >= 0.0f) level = config.force_backlight / 100.0f * kFullBacklight;
    return clampf(level, kLeastBacklight, kFullBacklight);
}
