#include "engine/log/sx_log.h"

#include "dmlib/debug/dm_log.h"

#include <windows.h>

#include <share.h>

#include <algorithm>
#include <cstring>

namespace spx {

// The library has its own number for its lines, since it knows nothing of the engine; it must stay the
// engine's warning.
static_assert(kDmLogLevel == EngineLevel(LogLevel::Warning), "every line of the library is a warning");

SXLogW::SXLogW() {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    m_counterFrequency = value.QuadPart > 0 ? value.QuadPart : 1;
    QueryPerformanceCounter(&value);
    m_timeBase = value.QuadPart;
    ResetOutputs();
}

SXLogW::~SXLogW() {
    SXLogW::Close();
}

void SXLogW::ResetOutputs() {
    dm_log_hook = &SxLogCallback;
    SetThreshold(EngineLevel(LogLevel::Debug));
    SetPrefixParts(true, true, true);
}

void SXLogW::SetPrefixParts(bool showTime, bool showLevel, bool showTag) {
    m_showTime.store(showTime, std::memory_order_relaxed);
    m_showLevel.store(showLevel, std::memory_order_relaxed);
    m_showTag.store(showTag, std::memory_order_relaxed);
}

void SXLogW::SetFileName(const char* name) {
    if (!name || !*name) return;
    std::strncpy(m_fileName, name, sizeof m_fileName - 1);
    m_fileName[sizeof m_fileName - 1] = '\0';
}

void SXLogW::Open() {
    ResetOutputs();
    if (m_file) std::fclose(m_file);
    m_file = nullptr;

    // Shared for reading and writing, so that the log can be followed while the player runs. The
    // "Opened" line goes out before the stream is stored, so it reaches only standard output and the
    // debugger.
    FILE* file = nullptr;
    if (m_fileName[0]) {
        file = _fsopen(m_fileName, "w+", _SH_DENYNO);
        if (file) Log(EngineLevel(LogLevel::Debug), kTag, "Opened Logger File  %s", m_fileName);
    }
    if (!file) {
        file = _fsopen(kDefaultFileName, "w+", _SH_DENYNO);
        if (file) Log(EngineLevel(LogLevel::Debug), kTag, "Opened Logger File  %s", kDefaultFileName);
    }
    m_file = file;
    Log(EngineLevel(LogLevel::Debug), kTag, "Logger Initialized  %s", "END");
}

void SXLogW::Close() {
    // The last line of every log, whatever the threshold: it tells a complete log from one cut short.
    WriteAlways(EngineLevel(LogLevel::Debug), kTag, "Logger Terminated");
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

void SXLogW::Log(int32_t level, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(level, tag, format, args);
    va_end(args);
}

int64_t SXLogW::TimeSinceStart() const {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // In 0.1 ms. Whole seconds and the remainder apart, so that the product with 10,000 cannot overflow
    // however long the player runs.
    const int64_t ticks = now.QuadPart - m_timeBase;
    return ticks / m_counterFrequency * 10'000 + ticks % m_counterFrequency * 10'000 / m_counterFrequency;
}

namespace {

// Formats onto the end of a line buffer; text that does not fit is cut, and the buffer stays terminated.
void Append(char (&buffer)[SXLogW::kLineBufferSize], size_t& used, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer + used, sizeof buffer - used, format, args);
    va_end(args);
    if (written > 0) used = std::min(used + static_cast<size_t>(written), sizeof buffer - 1);
}

} // namespace

void SXLogW::BuildPrefix(int32_t level, const char* tag, char (&prefix)[kLineBufferSize]) const {
    size_t used = 0;
    prefix[0] = '\0';
    if (m_showTime.load(std::memory_order_relaxed)) {
        Append(prefix, used, "%08lld :", static_cast<long long>(TimeSinceStart()));
    }
    if (m_showLevel.load(std::memory_order_relaxed)) {
        Append(prefix, used, " %c :", EngineLetter(level));
    }
    if (m_showTag.load(std::memory_order_relaxed)) Append(prefix, used, " %s :", tag ? tag : "");
}

namespace {

// One line to one stream. The prefix is written as text, never as part of a format, so a tag or a time
// that holds '%' comes out as it is. A message that fitted its buffer goes out in one call, so lines of
// different threads do not mix; a longer one is formatted again straight into the stream, whole.
void WriteLine(FILE* out, const char* prefix, const char* message, bool messageWhole, const char* format,
               va_list args) {
    if (messageWhole) {
        std::fprintf(out, "%s %s\n", prefix, message);
    } else {
        std::fprintf(out, "%s ", prefix);
        va_list again;
        va_copy(again, args);
        std::vfprintf(out, format, again);
        va_end(again);
        std::fputc('\n', out);
    }
    std::fflush(out);
}

} // namespace

void SXLogW::LogV(int32_t level, const char* tag, const char* format, va_list args) {
    if (level > Threshold()) return;
    Write(level, tag, format, args);
}

void SXLogW::WriteAlways(int32_t level, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(level, tag, format, args);
    va_end(args);
}

void SXLogW::Write(int32_t level, const char* tag, const char* format, va_list args) {
    if (!format) format = "";

    char prefix[kLineBufferSize];
    BuildPrefix(level, tag, prefix);

    char message[kLineBufferSize];
    va_list first;
    va_copy(first, args);
    const int length = std::vsnprintf(message, sizeof message, format, first);
    va_end(first);
    const bool whole = length >= 0 && static_cast<size_t>(length) < sizeof message;

    if (m_file) WriteLine(m_file, prefix, message, whole, format, args);
    WriteLine(stdout, prefix, message, whole, format, args);

    char line[kLineBufferSize];
    size_t used = 0;
    Append(line, used, "%s %s\n", prefix, message);
    OutputDebugStringA(line);
}

void SxLogCallback(int32_t level, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    g_pSxLog->LogV(level, tag, format, args);
    va_end(args);
}

void EngineLog(LogLevel level, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    g_pSxLog->LogV(EngineLevel(level), tag, format, args);
    va_end(args);
}

namespace {

// Built when the library loads, before anything logs, and torn down when it unloads: its destructor
// writes "Logger Terminated" and closes the file.
struct EngineLogger {
    EngineLogger() { logger.Open(); }
    SXLogW logger;
};
EngineLogger g_engineLogger;

} // namespace

SXLogW* const g_pSxLog = &g_engineLogger.logger;

} // namespace spx
