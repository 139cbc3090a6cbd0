#include "dmlib/debug/dm_log.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

std::string g_line;

void Capture(int32_t level, const char* tag, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_line = std::to_string(level) + " " + tag + " " + text;
}

TEST(DmLog, ForwardsFormattedLineToInstalledHookAndIsSilentWithout) {
    dm_log_hook = &Capture;
    dm_log(kDmLogLevel, "DmDebug", "value %d of %s", 7, "key");
    EXPECT_EQ(g_line, "2 DmDebug value 7 of key");

    dm_log_hook = nullptr;
    g_line.clear();
    dm_log(kDmLogLevel, "DmDebug", "dropped %d", 1);
    EXPECT_TRUE(g_line.empty());
}

} // namespace
