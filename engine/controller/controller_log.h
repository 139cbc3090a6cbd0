#pragma once

// Lines that the controller writes to the host's log. With a host loaded they go to its logger
// (Util::ILogger); the engine on its own writes them to the engine logger at the same level and tag.
#include <cstdint>

namespace spx {

// level: an engine level (SXLogW::kLevelError ...); the host sees it one step higher, as event tracing counts.
void ControllerHostLog(int32_t level, const char* tag, const char* format, ...);

} // namespace spx
