#pragma once

// The host's logging: one logger per process, reached through Util::GetLogger, that writes event-tracing
// string events of the plug-in's provider, or debugger lines while a debugger is attached. Every site asks
// whether its level is enabled before it formats anything.
//
// The plug-in's sites write SPX_LOG with a spx::LogLevel (the host uses Error, Warning, Info and Verbose) and
// bracket a method with SPX_SCOPE_TRACE. Below the sites, levels are those of event tracing (spx::TraceLevel).
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/log/host_logger.h"
#include "engine/log/log_level.h"

namespace Util {

// The process's logger (id 1), created with the first call; never null once created.
ILogger* GetLogger();
// Looks id 1 up in the logger registry and creates the event-tracing logger when it is absent.
ILogger* FindLogger();

// A wide text formatted in full: the length is measured first, so no line is ever cut. The conversions are
// those of the runtime's wide formatting ("%s" wide, "%S" narrow, "%ld" 32 bits).
std::wstring FormatWString(const wchar_t* format, ...);

// "ReturnType Class::Method(Args)" or "Class::Method" -> "Class::Method".
std::wstring QualifiedName(const char* signature);

void LogMessage(ILogger* logger, uint8_t level, const wchar_t* file, int32_t line, const char* function,
                std::wstring_view text);
// Formats and logs only when the logger is there and the level is enabled. Wide-string objects pass their
// text (c_str()); floats pass as doubles, flags as int.
void LogFormat(ILogger* logger, uint8_t level, const wchar_t* file, int32_t line, const char* function,
               const wchar_t* format, ...);

// Brackets one method call with an "Enter" line (with the site's line) and a " Leave" line (without one), both
// at verbose level. With a context, formatted from a format and one argument when verbose lines are on, the
// lines read "<context> Enter" and "<context> Leave". The file text must outlive the tracer: the sites pass their
// compiled-in constant.
class ScopeTrace {
public:
    ScopeTrace(ILogger* logger, const wchar_t* file, int32_t line, const char* function);
    ScopeTrace(ILogger* logger, const wchar_t* file, int32_t line, const char* function, const wchar_t* format, ...);
    ~ScopeTrace();
    ScopeTrace(const ScopeTrace&) = delete;
    ScopeTrace& operator=(const ScopeTrace&) = delete;

private:
    ILogger* m_logger;
    const wchar_t* m_file;
    int32_t m_line;
    const char* m_function;
    std::wstring m_context; // empty without a context
};

} // namespace Util

#define SPX_LOG_WIDEN2(text) L##text
#define SPX_LOG_WIDEN(text) SPX_LOG_WIDEN2(text)
#define SPX_LOG_FILE SPX_LOG_WIDEN(__FILE__)
#if defined(_MSC_VER)
#define SPX_LOG_FUNCTION __FUNCTION__
#else
#define SPX_LOG_FUNCTION __PRETTY_FUNCTION__
#endif

// A log line of this site: SPX_LOG(spx::LogLevel::Info, L"width=%u", width). Format strings follow Windows: in a
// wide format %s is a wide string and %S a narrow one.
#define SPX_LOG(level, ...)                                                                                            \
    ::Util::LogFormat(::Util::GetLogger(), ::spx::TraceLevel(level), SPX_LOG_FILE, __LINE__, SPX_LOG_FUNCTION,         \
                      __VA_ARGS__)
// The enter and leave lines of the enclosing method.
#define SPX_SCOPE_TRACE()                                                                                              \
    ::Util::ScopeTrace spxScopeTrace(::Util::GetLogger(), SPX_LOG_FILE, __LINE__, SPX_LOG_FUNCTION)
// With a context formatted from one argument: SPX_SCOPE_TRACE_CONTEXT(L"%p", connection).
#define SPX_SCOPE_TRACE_CONTEXT(format, arg)                                                                           \
    ::Util::ScopeTrace spxScopeTrace(::Util::GetLogger(), SPX_LOG_FILE, __LINE__, SPX_LOG_FUNCTION, format, arg)
