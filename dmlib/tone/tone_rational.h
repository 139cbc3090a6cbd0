#pragma once

// What both curve paths share (brightness factor, global dimming, the change threshold of the target
// luminance with its backlight level, white-point adaptation) and the older rational three-point curve.

#include <cstdint>

#include "dmlib/tone/cvm_types.h"

struct __control_config_t;
struct dm_metadata_image_t;
struct dm_source_params_t;

// The factor on the panel peak for the brightness picture control in [-1, 1]: 0.3 halves, -0.3 doubles.
float dm_brightness_factor(float brightness);

// Runs before each prepare: arms global dimming and waits for the first anchor near the panel peak.
void dm_cvm_update_global_dimming(const dm_metadata_image_t& image, const __control_config_t& config,
                                  dm_cvm_state_t& state);

// Runs after each prepare: moves the target luminance in force when the change reaches the threshold.
void dm_cvm_filter_tmax(dm_cvm_state_t& state, const dm_cvm_params_t& params, const __control_config_t& config);

// Backlight level in [1, 255] for the filtered target luminance.
float dm_compute_backlight(const dm_cvm_state_t& state, const __control_config_t& config);

// White gains and white luminance factor for the ambient white and the colour-shift control.
void dm_white_point_adapt(dm_cvm_ambient_t& ambient, const __control_config_t& config, float source_temperature);

// The anchor path's global dimming (Tk panel peak times brightness factor, Tm panel minimum); replaces the
// target pair and the global-dimming peak of params and sets the scaled pair.
void dm_cvm_global_dimming_anchor(dm_cvm_anchor_params_t& params, const dm_l4_anchor_t& l4,
                                  const __control_config_t& config, const dm_cvm_state_t& state, float tk, float tm);

// The response filter of global dimming: the rise response towards a brighter target, the fall response
// otherwise.
float dm_cvm_global_dimming_response(float target, float previous, const __control_config_t& config);

// Rational prepare; returns the no-active-area flag.
int32_t dm_cvm_prepare_rational(dm_cvm_params_t& params, const dm_source_params_t& source,
                                const dm_metadata_image_t& image, const __control_config_t& config,
                                dm_cvm_state_t& state);

void dm_cvm_target_rational(dm_cvm_params_t& params, const __control_config_t& config, const dm_metadata_image_t& image,
                            const dm_cvm_state_t& state);

// The rational curve's trims and tables; the common finish is dm_compute_cvm_vectors's.
void dm_cvm_compute_rational(__dm_cvm_vectors_t& vectors, const dm_cvm_params_t& params,
                             const __control_config_t& config, const dm_metadata_image_t& image);

// The level-2 trims at peak PQ p, interpolated by peak over the level-2 list of the vectors, whose last entry is
// the appended source display; the result's target max PQ is p.
dm_l2_trim_t dm_cvm_interp_l2_trims(const __dm_cvm_vectors_t& vectors, float peak_pq);

// The no-active-area flag from the source's level-5 area: with SupportsROI only its absence counts, without it
// also four zero offsets.
int32_t dm_cvm_no_active_area(const dm_source_params_t& source, const __control_config_t& config);
