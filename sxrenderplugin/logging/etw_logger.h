#pragma once

// The process's one logger: string events of the plug-in's event-tracing provider, or debugger lines while a
// debugger is attached.
#include <atomic>
#include <cstdint>

#include <guiddef.h>

#include "engine/log/host_logger.h"

namespace Util {

// {AA87DD56-ED85-4776-9AF0-6EFF9BDB9C53}
constexpr GUID kProviderId = {0xAA87DD56, 0xED85, 0x4776, {0x9A, 0xF0, 0x6E, 0xFF, 0x9B, 0xDB, 0x9C, 0x53}};

// Written by the enable callback on a tracing thread and read by every log call; hence atomic.
struct EtwProviderState {
    std::atomic<uint64_t> handle{0}; // the registration; 0 = not registered
    std::atomic<uint8_t> enabled{0};
    std::atomic<uint8_t> level{0};
    std::atomic<uint64_t> keywords{0}; // the enabling session's match-any keywords
    int64_t timeBase = 0;              // performance counter at registration
    int64_t frequency = 1;             // performance-counter ticks per second
};

class EtwLogWrapper : public ILogger {
public:
    EtwLogWrapper(EtwProviderState* state, uint64_t keyword) : m_state(state), m_keyword(keyword) {}
    bool IsEnabled(uint8_t level) override;
    void Log(uint8_t level, std::wstring_view file, int32_t line, std::wstring_view function,
             std::wstring_view message) override;

private:
    EtwProviderState* m_state;
    uint64_t m_keyword;
};

} // namespace Util
