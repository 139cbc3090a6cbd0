/*
 * Formats one line and hands it to the host's logger when there is one, else to the engine logger.
 * A level the host has switched off costs no formatting.
 */
#include "engine/controller/controller_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/controller/host_logger.h"
#include "engine/controller/sx_log.h"

namespace spx {

namespace {

// Engine levels run 0 fatal .. 5 verbose; event tracing has 1 critical, 2 error .. 5 verbose.
uint8_t HostLevel(int32_t engineLevel) {
    int32_t level = engineLevel + 1;
    // Fatal 0 becomes 1 and error 1 becomes 2; verbose 5 would become 6 and is held at 5, so
    // engine levels 4 and 5 both arrive as 5.
    return static_cast<uint8_t>(level < 1 ? 1 : level > 5 ? 5 : level);
}

std::wstring Widen(const std::string& text) {
    // The engine's texts are ASCII: exception texts, tags and numbers.
    return std::wstring(text.begin(), text.end());
}

} // namespace

void ControllerHostLog(int32_t level, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Util::ILogger* logger = Util::HostLogger();
    if (!logger) {
        g_pSxLog->LogV(level, tag, format, args);
    } else if (logger->IsEnabled(HostLevel(level))) {
        // The arguments are read twice, to measure and to write, and a va_list cannot be read
        // again after vsnprintf, hence the copy. A negative length ends as an empty text.
        va_list measure;
        va_copy(measure, args);
        int length = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        std::vector<char> text(static_cast<size_t>(length > 0 ? length : 0) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        logger->Log(HostLevel(level), Widen(__FILE__), 0, Widen(tag), Widen(text.data()));
    }
    va_end(args);
}

} // namespace spx
