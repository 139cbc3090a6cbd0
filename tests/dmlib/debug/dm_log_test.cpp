/*
 * Checks that a message is formatted and reaches the installed hook with its level and tag, and
 * that once the capture stops, the hook is null and messages are dropped.
 */
#include "dmlib/debug/dm_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/log_capture.h"

namespace {

TEST(DmLog, ForwardsFormattedLineToInstalledHookAndIsSilentWithout) {
    test_log::LogCapture log;
    dm_log(kDmLogLevel, "DmDebug", "value %d of %s", 7, "key");
    EXPECT_EQ(log.Full(), std::vector<std::string>{"2 DmDebug value 7 of key"});

    log.Stop();
    EXPECT_EQ(dm_log_hook, nullptr);
    dm_log(kDmLogLevel, "DmDebug", "dropped %d", 1);
    EXPECT_EQ(log.Lines().size(), 1u);
}

} // namespace
