/*
 * Holds the host's logger source in one atomic pointer and asks it at each lookup; without a
 * source the lookup gives null.
 */
#include "engine/controller/host_logger.h"

#include <atomic>

namespace Util {

namespace {
std::atomic<LoggerSource> g_source{nullptr};
}

void InstallHostLogger(LoggerSource source) {
    g_source.store(source, std::memory_order_release);
}

ILogger* HostLogger() {
    LoggerSource source = g_source.load(std::memory_order_acquire);
    return source ? source() : nullptr;
}

} // namespace Util
