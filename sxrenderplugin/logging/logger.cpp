#include "sxrenderplugin/logging/logger.h"

// Windows declares its base types in windows.h, which the event-tracing headers expect first.
#include <windows.h>

#include <corecrt_wstdio.h>
#include <evntprov.h>
#include <evntrace.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <new>

#include "sxrenderplugin/logging/etw_logger.h"

namespace Util {

namespace {

EtwProviderState g_provider;
// The registry's one logger (id 1), made once in the library's own storage and never destroyed: a thread that
// still logs while the process ends finds it whole, and it owns no memory, so that unloading the library
// leaves nothing behind.
constexpr int32_t kHostLoggerId = 1;
alignas(EtwLogWrapper) unsigned char g_loggerStorage[sizeof(EtwLogWrapper)];
std::atomic<ILogger*> g_logger{nullptr};

void WINAPI OnProviderEnable(LPCGUID, ULONG controlCode, UCHAR level, ULONGLONG matchAnyKeyword, ULONGLONG,
                             PEVENT_FILTER_DESCRIPTOR, PVOID context) {
    auto* state = static_cast<EtwProviderState*>(context);
    if (!state) return;
    // Level and keywords first, so that a reader that sees the provider enabled sees what it was enabled for.
    state->level.store(level, std::memory_order_relaxed);
    state->keywords.store(matchAnyKeyword, std::memory_order_relaxed);
    state->enabled.store(controlCode == EVENT_CONTROL_CODE_ENABLE_PROVIDER ? 1 : 0, std::memory_order_release);
}

void UnregisterProvider() {
    REGHANDLE handle = g_provider.handle.exchange(0);
    if (handle != 0) EventUnregister(handle);
}

void RegisterProvider() {
    LARGE_INTEGER frequency{}, now{};
    REGHANDLE handle = 0;
    if (EventRegister(&kProviderId, &OnProviderEnable, &g_provider, &handle) == ERROR_SUCCESS)
        g_provider.handle.store(handle);
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    g_provider.frequency = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
    g_provider.timeBase = now.QuadPart;
    // The library's static destructors run when it unloads.
    std::atexit(&UnregisterProvider);
}

// Engine code inside the host's calls logs through the same logger; it is reached lazily, so that loading
// the library registers no provider.
const bool g_installed = [] {
    InstallHostLogger(&GetLogger);
    return true;
}();

} // namespace

namespace {
std::wstring FormatV(const wchar_t* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    int length = _vscwprintf(format, measure);
    va_end(measure);
    std::wstring text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length) + 1);
        int written = _vsnwprintf_s(text.data(), text.size(), _TRUNCATE, format, args);
        text.resize(written > 0 ? static_cast<size_t>(written) : 0);
    }
    return text;
}
} // namespace

ILogger* GetLogger() {
    static std::once_flag provider;
    std::call_once(provider, RegisterProvider);
    return FindLogger();
}

ILogger* FindLogger() {
    // The registry and its one logger are made under one once-flag, so that two threads logging their first
    // lines together find the same logger; after that the lookup takes no lock.
    static std::once_flag registry;
    std::call_once(registry, [] { g_logger.store(new (g_loggerStorage) EtwLogWrapper(&g_provider, kHostLoggerId)); });
    return g_logger.load();
}

std::wstring FormatWString(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring text = FormatV(format, args);
    va_end(args);
    return text;
}

std::wstring QualifiedName(const char* signature) {
    std::string_view text = signature ? signature : "";
    // Cut the parameter list at the parenthesis that closes the name, then the return type before the last
    // space outside template brackets.
    size_t open = text.find('(');
    if (open != std::string_view::npos && text.substr(0, open).find("operator") == std::string_view::npos)
        text = text.substr(0, open);
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<') ++depth;
        if (text[i] == '>') --depth;
        if (text[i] == ' ' && depth == 0) start = i + 1;
    }
    text = text.substr(start);
    return std::wstring(text.begin(), text.end());
}

void LogMessage(ILogger* logger, uint8_t level, const wchar_t* file, int32_t line, const char* function,
                std::wstring_view text) {
    if (!logger || !logger->IsEnabled(level)) return;
    std::wstring message(text);
    logger->Log(level, file, line, QualifiedName(function), message);
}

void LogFormat(ILogger* logger, uint8_t level, const wchar_t* file, int32_t line, const char* function,
               const wchar_t* format, ...) {
    if (!logger || !logger->IsEnabled(level)) return;
    va_list args;
    va_start(args, format);
    std::wstring message = FormatV(format, args);
    va_end(args);
    logger->Log(level, file, line, QualifiedName(function), message);
}

ScopeTrace::ScopeTrace(ILogger* logger, const wchar_t* file, int32_t line, const char* function)
    : m_logger(logger), m_file(file), m_line(line), m_function(function) {
    LogMessage(m_logger, kLevelVerbose, m_file, m_line, m_function, L"Enter");
}

ScopeTrace::ScopeTrace(ILogger* logger, const wchar_t* file, int32_t line, const char* function, const wchar_t* format,
                       ...)
    : m_logger(logger), m_file(file), m_line(line), m_function(function) {
    if (m_logger && m_logger->IsEnabled(kLevelVerbose)) {
        va_list args;
        va_start(args, format);
        m_context = FormatV(format, args);
        va_end(args);
    }
    LogFormat(m_logger, kLevelVerbose, m_file, m_line, m_function, L"%s Enter", m_context.c_str());
}

ScopeTrace::~ScopeTrace() {
    LogFormat(m_logger, kLevelVerbose, m_file, -1, m_function, L"%s Leave", m_context.c_str());
}

} // namespace Util
