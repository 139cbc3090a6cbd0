/*
 * Turns the library's log calls into stored lines that a test can read back. The hook is a plain
 * function pointer with no context argument, so Receive finds its capture through g_listening,
 * which Listen and Stop set and clear together with dm_log_hook. Receive formats each line, checks
 * it against the expectation if one is set, and stores it.
 */
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>

#include "dmlib/debug/dm_log.h"

namespace test_log {
namespace {

// Longer than any line the library writes; vsnprintf cuts a longer one rather than overrun.
constexpr size_t kLongestLine = 1024;

LogCapture* g_listening = nullptr;

} // namespace

LogCapture::LogCapture() {
    EXPECT_EQ(g_listening, nullptr) << "another capture is listening";
    Listen();
}

LogCapture::~LogCapture() {
    Stop();
}

// Also drops any limit set by RemoveHookAfter, so that call has to come after Listen.
void LogCapture::Listen() {
    g_listening = this;
    m_removeAfter = SIZE_MAX;
    dm_log_hook = &Receive;
}

// Does nothing unless this capture is the one listening, so destroying a capture already stopped
// leaves another's hook in place.
void LogCapture::Stop() {
    if (g_listening == this) {
        dm_log_hook = nullptr;
        g_listening = nullptr;
    }
}

void LogCapture::ExpectEvery(int32_t level, std::string tag) {
    m_expected = Line{level, std::move(tag), {}};
}

void LogCapture::Receive(int32_t level, const char* tag, const char* format, ...) {
    char text[kLongestLine];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LogCapture* capture = g_listening;
    ASSERT_NE(capture, nullptr) << "a line came with no capture listening: " << text;
    if (capture->m_expected) {
        EXPECT_EQ(level, capture->m_expected->level) << text;
        EXPECT_EQ(tag, capture->m_expected->tag) << text;
    }
    capture->m_lines.push_back({level, tag, text});
    // The line that reaches the limit is still kept: with a limit of 2, the second line is stored
    // and then the hook goes.
    if (capture->m_lines.size() >= capture->m_removeAfter) capture->Stop();
}

std::vector<std::string> LogCapture::Texts() const {
    std::vector<std::string> texts;
    for (const Line& line : m_lines) texts.push_back(line.text);
    return texts;
}

std::vector<std::string> LogCapture::Tagged() const {
    std::vector<std::string> texts;
    for (const Line& line : m_lines) texts.push_back(line.tag + ": " + line.text);
    return texts;
}

std::vector<std::string> LogCapture::Full() const {
    std::vector<std::string> texts;
    for (const Line& line : m_lines) texts.push_back(std::to_string(line.level) + " " + line.tag + " " + line.text);
    return texts;
}

} // namespace test_log
