#pragma once

// Helpers shared by the configuration's source files.
#include <cstdint>

struct __control_config_t;

constexpr const char* kDmConfigLogTag = "DisplayManagementConfig";

// An integer-valued parameter or setting: truncation toward zero, saturating at the int32 range; NaN gives 0.
int32_t dm_config_float_to_int(float value);

// The setters of the sink's capabilities (hdsc) and of the HDMI mode (hdom).
int32_t dm_config_set_sink_caps(__control_config_t& config, const float* in);
int32_t dm_config_set_hdmi_mode(__control_config_t& config, const float* in);
