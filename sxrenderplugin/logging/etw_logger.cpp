/*
 * Writes a log line either as a string event of the event-tracing provider or, while a debugger is
 * attached, as debugger text. IsEnabled filters by the level and keywords that the enable callback
 * stores in the shared provider state. Log does not repeat that filter, so callers ask IsEnabled
 * first, as LogMessage and LogFormat do.
 */
#include "sxrenderplugin/logging/etw_logger.h"

// Windows declares its base types in windows.h, which the event-tracing headers expect first.
#include <windows.h>

#include <evntprov.h>

#include "engine/log/log_level.h"
#include "sxrenderplugin/logging/logger.h"

namespace Util {

bool EtwLogWrapper::IsEnabled(uint8_t level) {
    if (!m_state) return false;
    if (IsDebuggerPresent()) return true;
    if (m_state->handle.load(std::memory_order_relaxed) == 0) return false;
    // Pairs with the release store in OnProviderEnable: a reader that sees the provider enabled
    // also sees the level and keywords stored before it.
    if (!m_state->enabled.load(std::memory_order_acquire)) return false;
    // Higher numbers are more verbose: a session at level 4 admits 4 and refuses 5.
    if (level > m_state->level.load(std::memory_order_relaxed)) return false;
    return (m_state->keywords.load(std::memory_order_relaxed) & m_keyword) != 0;
}

void EtwLogWrapper::Log(uint8_t level, std::wstring_view file, int32_t line, std::wstring_view function,
                        std::wstring_view message) {
    if (!m_state) return;
    std::wstring fileName(
        file.substr(file.find_last_of(L'\\') == std::wstring_view::npos ? 0 : file.find_last_of(L'\\') + 1));
    std::wstring functionName(function);
    std::wstring text(message);
    // ScopeTrace passes -1 for its Leave line, which therefore shows no line number.
    std::wstring prefix = line > 0 ? FormatWString(L"[%s:%d] %s", fileName.c_str(), line, functionName.c_str())
                                   : FormatWString(L"[%s] %s", fileName.c_str(), functionName.c_str());
    if (!IsDebuggerPresent()) {
        REGHANDLE handle = m_state->handle.load(std::memory_order_relaxed);
        if (handle == 0) return;
        std::wstring event = FormatWString(L"%s: %s", prefix.c_str(), text.c_str());
        EventWriteString(handle, level, m_keyword, event.c_str());
        return;
    }
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    // Tenths of a millisecond since registration: 25,000,000 ticks at 10,000,000 per second give
    // 25,000. Multiplying first keeps the fraction of a second.
    long long tenths = (now.QuadPart - m_state->timeBase) * 10'000 / m_state->frequency;
    std::wstring line8 = FormatWString(L"%08lld : %c : SpxGenericTag : [%d] [%d]: %s: %s\n", tenths,
                                       spx::TraceLetter(level), static_cast<int>(GetCurrentProcessId()),
                                       static_cast<int>(GetCurrentThreadId()), prefix.c_str(), text.c_str());
    OutputDebugStringW(line8.c_str());
}

} // namespace Util
