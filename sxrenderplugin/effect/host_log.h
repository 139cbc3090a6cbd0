#pragma once

// The host's log sites by level name, over the host logger. Format strings follow Windows: in a wide format
// %s is a wide string and %S a narrow one.
#include "sxrenderplugin/logging/logger.h"
#include "sxrenderplugin/logging/system_message.h"

#define SX_LOG(level, ...) SPX_LOG(level, __VA_ARGS__)
#define SX_LOG_ERROR(...) SPX_LOG(::Util::kLevelError, __VA_ARGS__)
#define SX_LOG_WARNING(...) SPX_LOG(::Util::kLevelWarning, __VA_ARGS__)
#define SX_LOG_INFO(...) SPX_LOG(::Util::kLevelInfo, __VA_ARGS__)
#define SX_LOG_VERBOSE(...) SPX_LOG(::Util::kLevelVerbose, __VA_ARGS__)
#define SX_SCOPE_TRACE() SPX_SCOPE_TRACE()
// The line of a failed call, at error level: the format ends in "[0x%.8x]%s", filled with the code and the
// system's text for it.
#define SX_LOG_FAILURE(format, hr) SX_LOG_ERROR(format, static_cast<uint32_t>(hr), ::Util::SystemMessage(hr).c_str())
