#pragma once

// The engine's logger: one process-wide object that writes every line to the log file, standard output and
// the debugger. Engine and host code reach it through g_pSxLog; the colour library through dm_log_hook.
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "engine/log/log_level.h"

namespace spx {

class SXLog {
public:
    virtual ~SXLog() = default;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void Log(int32_t level, const char* tag, const char* format, ...) = 0;
    virtual void LogV(int32_t level, const char* tag, const char* format, va_list args) = 0;
    virtual void SetFileName(const char* name) {}
    virtual void Reopen() {
        Close();
        Open();
    }
};

// Levels are the engine's numbers of LogLevel (EngineLevel): 0 fatal to 5 verbose; every line of the library is a
// warning (2).
class SXLogW : public SXLog {
public:
    // Each stage of a line is built in a buffer of this size; the debugger receives at most this much.
    static constexpr size_t kLineBufferSize = 1024;
    static constexpr const char* kDefaultFileName = "C:\\tmp\\spx_debug.txt";
    static constexpr const char* kTag = "SpxGenericTag";

    // Takes the time base and installs the library's hook; opens no file.
    SXLogW();
    ~SXLogW() override;
    SXLogW(const SXLogW&) = delete;
    SXLogW& operator=(const SXLogW&) = delete;

    // Opens the file named by SetFileName, else the default file, truncating it; without either the
    // logger goes on without a file.
    void Open() override;
    void Close() override;
    void Log(int32_t level, const char* tag, const char* format, ...) override;
    void LogV(int32_t level, const char* tag, const char* format, va_list args) override;
    void SetFileName(const char* name) override;

    // Lines of a level above the threshold are dropped. Any thread may log while the host changes it.
    void SetThreshold(int32_t threshold) { m_threshold.store(threshold, std::memory_order_relaxed); }
    int32_t Threshold() const { return m_threshold.load(std::memory_order_relaxed); }
    void SetPrefixParts(bool showTime, bool showLevel, bool showTag);

private:
    void ResetOutputs();
    // One line to every output, whatever the threshold.
    void Write(int32_t level, const char* tag, const char* format, va_list args);
    void WriteAlways(int32_t level, const char* tag, const char* format, ...);
    void BuildPrefix(int32_t level, const char* tag, char (&prefix)[kLineBufferSize]) const;
    int64_t TimeSinceStart() const;

    std::atomic<int32_t> m_threshold{EngineLevel(LogLevel::Debug)};
    std::atomic<bool> m_showTime{true};
    std::atomic<bool> m_showLevel{true};
    std::atomic<bool> m_showTag{true};
    int64_t m_timeBase = 0;         // performance-counter value when the logger was built
    int64_t m_counterFrequency = 1; // performance-counter ticks per second
    char m_fileName[kLineBufferSize] = {};
    FILE* m_file = nullptr; // changed only by Open and Close, at load and unload
};

// The engine's one logger, built and opened when the library loads.
extern SXLogW* const g_pSxLog;

// Installed in dm_log_hook: forwards a library line to the engine's logger.
void SxLogCallback(int32_t level, const char* tag, const char* format, ...);

// A line of engine code to the engine's logger, under its class tag.
void EngineLog(LogLevel level, const char* tag, const char* format, ...);

} // namespace spx
