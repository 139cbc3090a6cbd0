/*
 * Sends a controller line to the host's logger or, when HostLogger returns null, to g_pSxLog. The
 * accessor is one atomic pointer, read again for each line, so a newly installed host takes effect
 * without a restart.
 */
#include "engine/log/host_logger.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/log/sx_log.h"

namespace Util {

namespace {
std::atomic<LoggerSource> g_source{nullptr};
}

void InstallHostLogger(LoggerSource source) {
    // Pairs with the acquire load in HostLogger: what the host wrote before installing is visible
    // to a thread that sees the accessor.
    g_source.store(source, std::memory_order_release);
}

ILogger* HostLogger() {
    LoggerSource source = g_source.load(std::memory_order_acquire);
    return source ? source() : nullptr;
}

} // namespace Util

namespace spx {

namespace {

std::wstring Widen(const std::string& text) {
    // The engine's texts are ASCII: exception texts, tags and numbers.
    return std::wstring(text.begin(), text.end());
}

} // namespace

void ControllerHostLog(LogLevel level, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Util::ILogger* logger = Util::HostLogger();
    if (!logger) {
        g_pSxLog->LogV(EngineLevel(level), tag, format, args);
    } else if (logger->IsEnabled(TraceLevel(level))) {
        // A level the host has disabled drops the line; it does not fall back to the engine
        // logger.
        va_list measure;
        // Measuring consumes its list, so it gets a copy and args stays fresh for the second pass.
        // A length of 5 gives 6 bytes; a negative one gives 1.
        va_copy(measure, args);
        int length = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        std::vector<char> text(static_cast<size_t>(length > 0 ? length : 0) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        logger->Log(TraceLevel(level), Widen(__FILE__), 0, Widen(tag), Widen(text.data()));
    }
    va_end(args);
}

} // namespace spx
