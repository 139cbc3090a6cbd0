#pragma once

// The library's log as a test hears it: a capture installs dm_log_hook for its lifetime and keeps every line,
// formatted, with its level and tag.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_log {

struct Line {
    int32_t level;
    std::string tag;
    std::string text;
};

// One capture listens at a time; the library logs on the test's own thread.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<Line>& Lines() const { return m_lines; }
    std::vector<std::string> Texts() const;  // "text"
    std::vector<std::string> Tagged() const; // "tag: text"
    std::vector<std::string> Full() const;   // "level tag text"
    void Clear() { m_lines.clear(); }

    // Every line from now on is expected at this level under this tag; one that is not fails the test.
    void ExpectEvery(int32_t level, std::string tag);
    // Removes the hook once the capture holds `count` lines, as a logger that goes away during a printout.
    void RemoveHookAfter(size_t count) { m_removeAfter = count; }
    // Removes the hook, keeping the lines; Listen installs it again.
    void Stop();
    void Listen();

private:
    static void Receive(int32_t level, const char* tag, const char* format, ...);

    std::vector<Line> m_lines;
    std::optional<Line> m_expected; // level and tag of every line, when set
    size_t m_removeAfter = SIZE_MAX;
};

} // namespace test_log
