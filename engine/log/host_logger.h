#pragma once

// The host's logger as the engine sees it. Engine code that runs inside the host's calls logs through the
// same logger as the host; the host installs the way to reach it when it loads, and without a host (the
// engine on its own) there is none, and those lines go to the engine logger at the same level and tag.
#include <cstdint>
#include <string_view>

#include "engine/log/log_level.h"

namespace Util {

// Levels are those of event tracing (spx::TraceLevel): 2 error, 3 warning, 4 information, 5 verbose.
class ILogger {
public:
    virtual ~ILogger() = default;
    virtual bool IsEnabled(uint8_t level) = 0;
    virtual void Log(uint8_t level, std::wstring_view file, int32_t line, std::wstring_view function,
                     std::wstring_view message) = 0;
};

using LoggerSource = ILogger* (*)();

// Called by the host at load with its logger's accessor; the accessor is called on each log call, so the
// logger itself comes into being only with the first line.
void InstallHostLogger(LoggerSource source);

// The host's logger, or null when no host has installed one or its accessor has none.
ILogger* HostLogger();

} // namespace Util

namespace spx {

// A line of the controller to the host's logger, or to the engine logger when no host is loaded.
void ControllerHostLog(LogLevel level, const char* tag, const char* format, ...);

} // namespace spx
