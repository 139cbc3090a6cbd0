#pragma once

#include <cstdint>

// Result codes of every function of the RPU library: 0 or a positive bit count on success, one of these on failure.
enum rpu_error_t : int32_t {
    RPU_ERR_NONE = 0,
    RPU_ERR_NO_MEMORY = -1,
    RPU_ERR_INVALID_RPU = -2,
    RPU_ERR_NOT_SUPPORTED = -3,
    RPU_ERR_LEVEL = -4,
    RPU_ERR_PROFILE = -5,
    RPU_ERR_SPATIAL_FILTER = -6,
    RPU_ERR_INVALID_ARGUMENT = -7,
    RPU_ERR_UNSPECIFIED = -8,
    RPU_ERR_VERSION = -9,
    RPU_ERR_DM_EXTENSION_SIZE = -10,
    RPU_ERR_DM_EXTENSION_NUMBER = -11,
    RPU_ERR_OUTPUT_TOO_SMALL = -12,
    RPU_ERR_PIVOT_RANGE = -13,
    RPU_ERR_VALUE_RANGE = -14,
    RPU_ERR_NEED_MORE_DATA = -20,
    RPU_ERR_END_OF_STREAM = -21,
    RPU_ERR_INPUT_FULL = -22,
};

// The message of a result code; "Unknown error_code" for a value that is none of the above.
const char* rpu_error_string(int32_t code);
