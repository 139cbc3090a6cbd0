// The per-frame prepare step: the target range of this frame (brightness, backlight trim, white-point
// adaptation, surround, global dimming) and the source anchors of its metadata.

#include <cstring>

#include "dmlib/colour/colour_math.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/metadata/metadata_levels.h"
#include "dmlib/tone/tone_curve.h"
#include "dmlib/tone/tone_math.h"
#include "dmlib/tone/tone_rational.h"

using namespace dm_tone;

namespace {

// From this level-254 dm_mode on the source primaries give way to the default ones.
constexpr int32_t kModeDefaultPrimaries = 129;
constexpr int32_t kModeNoGlobalDimming = 128;
// The lowest target peak the anchor path accepts, cd/m2.
constexpr float kLowestTargetPeak = 5.0f;
// A target minimum never lies above a hundredth of the peak.
constexpr float kLeastContrast = 100.0f;

// P3-D65, the default primaries of the tone curve.
constexpr float kDefaultPrimaries[8] = {0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.3127f, 0.329f};

void copy_primaries(float out[8], const dm_primaries_t& p) {
    const float values[8] = {p.red_x, p.red_y, p.green_x, p.green_y, p.blue_x, p.blue_y, p.white_x, p.white_y};
    std::memcpy(out, values, sizeof(values));
}

void anchor_prepare(const dm_metadata_image_t& image, const dm_source_params_t& source, dm_cvm_state_t& state,
                    const __control_config_t& config, dm_cvm_anchor_params_t& p) {
    // The panel's range and the picture controls.
    const float k = dm_brightness_factor(config.brightness);
    float tp = config.target.max_linear_luminance;
    float tm = config.target.min_linear_luminance;
    if (state.override_flag == 1) {
        tp = state.override_peak;
        tm = state.override_min;
    }
    const float backlight = clampf(config.backlight_trim, 0.0f, 1.0f);
    const float tk = tp * k;

    // The frame's metadata.
    dm_l1_values_t l1{};
    dm_read_l1(image, config, state.l1_hold, p.new_l1_hold, l1);
    dm_l3_offsets_t l3{};
    dm_read_l3_offsets(image, config, l3);
    dm_l4_anchor_t l4{};
    dm_read_l4_anchor(image, config, l4);
    float source_white = 6504.0f;
    dm_read_l11_white_point(image, config, source_white);

    // Target and source.
    p.target_peak = tk;
    p.target_min = tm;
    p.source_peak_pq = source.source_max_pq;
    p.source_min_pq = source.source_min_pq;
    if (source.dm_mode < kModeDefaultPrimaries) {
        copy_primaries(p.source_primaries, source.source_primaries);
    } else {
        std::memcpy(p.source_primaries, kDefaultPrimaries, sizeof(kDefaultPrimaries));
    }

    // Source anchors, at least one code step apart.
    p.smid = clampf(l1.mid_pq + l3.mid_offset, kPqStep, 1.0f - kPqStep);
    p.smin = clampf(l1.min_pq + l3.min_offset, 0.0f, p.smid - kPqStep);
    p.smax = minf(1.0f, maxf(p.smid + kPqStep, l1.max_pq + l3.max_offset));

    // White point.
    dm_white_point_adapt(p.ambient, config, source_white);

    // Target range.
    p.unscaled_peak = tk;
    const float tm_limited = minf(tk / kLeastContrast, tm);
    p.target_min = tm_limited;
    p.target_peak =
        maxf(kLowestTargetPeak, maxf(kLeastContrast * tm_limited, p.ambient.percChangeTmax * tk * backlight));

    // Surround: the toe removes no more black than the mid anchor shows, and the reflection keeps the target's
    // contrast at 100:1 at least.
    const bool ambient_on = p.ambient.ambient_on != 0.0f;
    if (ambient_on) {
        p.ambient.sSurroundY = minf(p.ambient.tSurroundY, maxf(p.ambient.sSurroundY, pq_decode(p.smid)));
        p.ambient.tReflectionY =
            minf(p.ambient.tReflectionY, (p.target_peak - kLeastContrast * p.target_min) / (kLeastContrast - 1.0f));
    }

    // Global dimming and the range that the vectors report.
    p.gd_peak = p.target_peak;
    if (config.gd_config.gd_enable != 0 && source.dm_mode < kModeNoGlobalDimming && state.gd_waiting == 0) {
        dm_cvm_global_dimming_anchor(p, l4, config, state, tk, tm);
    } else {
        p.scaled_peak = tk;
        p.scaled_min = tm_limited;
    }
    p.clamp_offset = dm_cvm_no_active_area(source, config);
    p.dm_mode = source.dm_mode;
    p.dm_version_class = source.dm_version_class;
    p.dm_enable_cvm = (source.dm_run_mode != 1 && config.force_absolute_mode == 0) ? 1 : 0;
}

} // namespace

void dm_cvm_init_state(const __control_config_t& config, dm_cvm_state_t& state) {
    state = dm_cvm_state_t{};
    state.filtered_peak = config.target.max_linear_luminance;
    state.prev_gd_peak = config.target.max_linear_luminance;
    state.override_peak = config.target.max_linear_luminance;
    state.filtered_min = config.target.min_linear_luminance;
    state.override_min = config.target.min_linear_luminance;
    state.last_gd_enable = config.gd_config.gd_enable;
}

int32_t dm_cvm_no_active_area(const dm_source_params_t& source, const __control_config_t& config) {
    if (source.active_area.present == 0) return 1;
    if (config.SupportsROI != 0) return 0;
    return source.active_area.all_zero != 0 ? 1 : 0;
}

int32_t dm_cvm_prepare(const dm_metadata_image_t& image, const dm_source_params_t& source,
                       const dm_cvm_ambient_t& ambient, dm_cvm_state_t& state, const __control_config_t& config,
                       dm_cvm_params_t& params) {
    // The key copies the record's bytes: the words that a path leaves unused stay zero.
    std::memset(&params, 0, sizeof(params));
    params.path_flag = source.dm3 != 0 ? 1 : 0;
    params.dm_version_class = source.dm_version_class;
    if (params.path_flag != 0) {
        params.anchor.ambient = ambient;
        anchor_prepare(image, source, state, config, params.anchor);
    } else {
        dm_cvm_prepare_rational(params, source, image, config, state);
    }
    return 0;
}
