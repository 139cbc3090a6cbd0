#pragma once

// Reading configuration parameters by key, as the generators compare and size their tables.
#include <cstdint>

#include "dmlib/config/dm_config.h"

namespace spx {

inline float ConfigFloat(const __control_config_t* config, dm_param_key key) {
    float values[kDmParamMaxFloats] = {};
    dm_config_get_param(config, key, values);
    return values[0];
}

// A size or count read as a float and truncated.
inline uint32_t ConfigUnsigned(const __control_config_t* config, dm_param_key key) {
    return static_cast<uint32_t>(ConfigFloat(config, key));
}

// A key that carries an integer's bits.
inline uint32_t ConfigRaw(const __control_config_t* config, dm_param_key key) {
    return dm_config_param_bits(ConfigFloat(config, key));
}

inline void SetConfigFloat(__control_config_t* config, dm_param_key key, float value) {
    float values[kDmParamMaxFloats] = {value};
    dm_config_set_param(config, key, values);
}

} // namespace spx
