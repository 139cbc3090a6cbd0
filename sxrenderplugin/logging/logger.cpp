#include "sxrenderplugin/logging/logger.h"

// Windows declares its base types in windows.h, which the event-tracing headers expect first.
#include <windows.h>

#include <corecrt_wstdio.h>
#include <evntprov.h>
#include <evntrace.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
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

namespace {

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// "operator" as a word at `at`.
bool IsOperatorKeyword(std::string_view text, size_t at) {
    constexpr std::string_view kKeyword = "operator";
    return text.substr(at, kKeyword.size()) == kKeyword && (at == 0 || !IsNameChar(text[at - 1])) &&
           (at + kKeyword.size() == text.size() || !IsNameChar(text[at + kKeyword.size()]));
}

// The keyword "operator" at `at` with what it names: "()" and "[]" (the Windows compiler writes "operator ()"),
// a run of symbols ("<<", "->"), or a word with its "[]" or pointer marks ("new[]", "bool", "std::string").
size_t OperatorLength(std::string_view text, size_t at) {
    size_t i = at + std::string_view("operator").size();
    while (i < text.size() && text[i] == ' ') ++i;
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("()") || rest.starts_with("[]")) return i + 2 - at;
    if (i < text.size() && IsNameChar(text[i])) {
        while (i < text.size() && (IsNameChar(text[i]) || text[i] == ':')) ++i;
        if (text.substr(i).starts_with("[]")) i += 2;
        while (i < text.size() && (text[i] == '*' || text[i] == '&')) ++i;
        return i - at;
    }
    while (i < text.size() && std::strchr("+-*/%^&|~!=<>,", text[i]) && text[i] != '\0') ++i;
    return i - at;
}

// The parenthesis that closes the group opened at `open`, or the end.
size_t GroupEnd(std::string_view text, size_t open) {
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && --depth == 0) return i;
    }
    return text.size();
}

// Without the compilers' note of template arguments after the signature: "[with T = int]", "[T = int]".
std::string_view WithoutTemplateNote(std::string_view text) {
    if (!text.ends_with(']')) return text;
    int depth = 0;
    for (size_t i = text.size(); i-- > 0;) {
        if (text[i] == ']') ++depth;
        if (text[i] == '[' && --depth == 0) return i > 0 && text[i - 1] == ' ' ? text.substr(0, i - 1) : text;
    }
    return text;
}

} // namespace

std::wstring QualifiedName(const char* signature) {
    const std::string_view text = WithoutTemplateNote(signature ? signature : "");
    // Read left to right: a space outside brackets ends the return type, a parenthesis right after a name
    // opens the parameters (those of an enclosing function, before "::", are left out), and a parenthesis
    // elsewhere belongs to the name, as in "(anonymous namespace)".
    std::string name;
    int depth = 0;
    bool afterName = false;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (depth == 0 && IsOperatorKeyword(text, i)) {
            const size_t length = OperatorLength(text, i);
            name.append(text.substr(i, length));
            i += length;
            afterName = true;
            continue;
        }
        if (depth == 0 && c == '(' && afterName) {
            const size_t close = GroupEnd(text, i);
            if (!text.substr(close + 1 < text.size() ? close + 1 : text.size()).starts_with("::")) break;
            i = close + 1;
            continue;
        }
        if (depth == 0 && c == ' ') {
            name.clear();
            afterName = false;
            ++i;
            continue;
        }
        if (c == '<' || c == '(' || c == '[' || c == '{') ++depth;
        if ((c == '>' || c == ')' || c == ']' || c == '}') && depth > 0) --depth;
        name += c;
        afterName = IsNameChar(c) || c == '>';
        ++i;
    }
    return std::wstring(name.begin(), name.end());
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

namespace {
constexpr uint8_t kTraceVerbose = spx::TraceLevel(spx::LogLevel::Verbose); // the scope tracer's lines
} // namespace

ScopeTrace::ScopeTrace(ILogger* logger, const wchar_t* file, int32_t line, const char* function)
    : m_logger(logger), m_file(file), m_line(line), m_function(function) {
    LogMessage(m_logger, kTraceVerbose, m_file, m_line, m_function, L"Enter");
}

ScopeTrace::ScopeTrace(ILogger* logger, const wchar_t* file, int32_t line, const char* function, const wchar_t* format,
                       ...)
    : m_logger(logger), m_file(file), m_line(line), m_function(function) {
    if (m_logger && m_logger->IsEnabled(kTraceVerbose)) {
        va_list args;
        va_start(args, format);
        m_context = FormatV(format, args);
        va_end(args);
    }
    LogFormat(m_logger, kTraceVerbose, m_file, m_line, m_function, L"%s Enter", m_context.c_str());
}

ScopeTrace::~ScopeTrace() {
    LogFormat(m_logger, kTraceVerbose, m_file, -1, m_function, L"%s Leave", m_context.c_str());
}

} // namespace Util
