#pragma once

// The tone-curve (CVM) computation: from one frame's metadata and the target display of the configuration to
// the curve, the four steering tables and the matrices back to the output RGB.
//
// Per frame the generator calls dm_cvm_update_global_dimming, dm_cvm_prepare, dm_cvm_filter_tmax and
// dm_compute_backlight (the state carries over), and dm_compute_cvm_vectors when the frame's key is new.

#include <cstdint>

#include "dmlib/tone/cvm_types.h"

struct __control_config_t;
struct dm_metadata_image_t;
struct dm_source_params_t;

// Runs once when the generator is built.
void dm_cvm_init_state(const __control_config_t& config, dm_cvm_state_t& state);

// Fills params for the path that the source description selects; returns 0.
int32_t dm_cvm_prepare(const dm_metadata_image_t& image, const dm_source_params_t& source,
                       const dm_cvm_ambient_t& ambient, dm_cvm_state_t& state, const __control_config_t& config,
                       dm_cvm_params_t& params);

// The path computation and the common finish; returns 0. With DCVG set the four tables keep what they held.
int32_t dm_compute_cvm_vectors(const dm_metadata_image_t& image, const __control_config_t& config,
                               const dm_cvm_params_t& params, __dm_cvm_vectors_t& vectors);

// --- Steps of the anchor path, callable on their own ---

// Appends the source display to the trim list and interpolates the trims in force.
void dm_cvm_compute_trims(__dm_cvm_vectors_t& vectors, const dm_cvm_params_t& params, const __control_config_t& config);

// The slope, offset, power, ms weight, mid contrast and clip trim at peak PQ p, interpolated over the entries
// by their target max PQ; the result's target max PQ is p.
dm_l8_trim_t dm_cvm_interp_trims_by_peak(const dm_l8_trim_t* entries, int32_t count, float peak_pq);

// The nine anchors and slopes and the red-primary predictions.
void dm_cvm_compute_anchors(__dm_cvm_vectors_t& vectors, const dm_cvm_params_t& params,
                            const __control_config_t& config);

// Where the mid anchor lands on a target range [tMin, tMax].
float dm_cvm_mid_target(float sMin, float sMid, float sMax, float tMin, float tMax);

// Fills the curve block from the anchors and trims of the vectors.
void dm_cvm_build_curve(__dm_cvm_vectors_t& vectors, const dm_cvm_params_t& params);

float dm_tone_curve_eval(const dm_tone_curve_t& curve, float x);
float dm_tone_curve_sat_weight(const dm_tone_curve_t& curve, float x, float y);

// The four 513-entry tables of the anchor path.
void dm_cvm_build_tables(__dm_cvm_vectors_t& vectors, const dm_tone_curve_t& curve);

// Moves the black of a PQ value x from a (removed) to b (added), leaving values at or below the anchor c.
float dm_retoe(float x, float a, float b, float c);

// The LMS-to-output-RGB matrix (column reading), scaled so that the white gains give the panel white.
void dm_build_lms2rgb(float out[12], const __control_config_t& config, const float white_gains[3], bool rational_path);

// Ascending order of values[0 .. n - 1]: sorted[k] is a value, index[k] where it stood.
void sort_with_index(const float* values, int32_t n, float* sorted, int32_t* index);

// The pair of sorted entries that brackets v: lo <= hi, equal when v lies outside the list (the nearest
// entry) or on an entry.
void bracket_sorted(const float* sorted, int32_t n, float v, int32_t& lo, int32_t& hi);
