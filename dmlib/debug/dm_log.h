#pragma once

#include <cstdint>

// The library logs through one process-wide function pointer, which the engine's logger installs when the
// plug-in loads. The library never logs while it is null.
using dm_log_fn = void (*)(int32_t level, const char* tag, const char* format, ...);
extern dm_log_fn dm_log_hook;

// Every line of the library is a warning.
constexpr int32_t kDmLogLevel = 2;

// Forwards one line to the hook when one is installed.
template <class... Args>
inline void dm_log(int32_t level, const char* tag, const char* format, Args... args) {
    if (dm_log_fn hook = dm_log_hook) hook(level, tag, format, args...);
}
