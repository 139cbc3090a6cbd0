#pragma once

// The host's log sites by level name, over the host logger. Format strings follow Windows: in a wide format
// %s is a wide string and %S a narrow one.
#include "sxrenderplugin/logging/logger.h"

#define SX_LOG(level, ...) SPX_LOG(level, __VA_ARGS__)
#define SX_LOG_ERROR(...) SPX_LOG(::Util::kLevelError, __VA_ARGS__)
#define SX_LOG_WARNING(...) SPX_LOG(::Util::kLevelWarning, __VA_ARGS__)
#define SX_LOG_INFO(...) SPX_LOG(::Util::kLevelInfo, __VA_ARGS__)
#define SX_LOG_VERBOSE(...) SPX_LOG(::Util::kLevelVerbose, __VA_ARGS__)
#define SX_SCOPE_TRACE() SPX_SCOPE_TRACE()
