/*
 * Runs a logger that writes to a private file and compares what reaches its three outputs: that
 * file, standard output and the debugger. The fixture redirects the machine home, stops the clock
 * and attaches a debugger before it opens the logger, so that expected lines can be spelled out
 * whole, time included. Captured output can be fetched once per capture, so a flag tells the
 * teardown whether a capture is still running. The last test does without the fixture and checks
 * the global logger that receives the library's own log lines.
 */
#include "engine/log/sx_log.h"

#include "dmlib/debug/dm_log.h"
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using spx::SXLogW;
namespace machine = platform::machine;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kLogName = "C:\\enginelog\\run.txt";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A logger of its own writing to kLogName, on a stopped clock, with a debugger attached and standard
// output captured. Each test has a machine home of its own, so that test programs running side by side
// (and their loggers opened at load) never share a log file.
class EngineLogger : public ::testing::Test {
protected:
    void SetUp() override {
        const char* home = std::getenv("SPECTRANE_HOME");
        // Copied before the setenv below, which may invalidate the pointer from getenv. An unset
        // variable and an empty one both become the empty string, and TearDown unsets the variable
        // in either case.
        savedHome = home ? home : "";
        const std::string own =
            machine::HomeDirectory() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        setenv("SPECTRANE_HOME", own.c_str(), 1);
        fs::remove_all(own);
        // LinuxPath is asked after the home has changed, and the folder must exist before Open,
        // since a log file in a missing folder is not created.
        fs::create_directories(fs::path(machine::LinuxPath(kLogName)).parent_path());

        // The clock stands still from before the logger is made, so its lines carry 00000000 until
        // a test advances the clock.
        machine::StopClock();
        machine::AttachDebugger();
        logger = std::make_unique<SXLogW>();
        logger->SetFileName(kLogName);
        ::testing::internal::CaptureStdout();
        // Open prints lines of its own, which the first test expects, so the capture has to be
        // running already.
        logger->Open();
    }

    void TearDown() override {
        if (capturing) ::testing::internal::GetCapturedStdout();
        logger.reset();
        machine::DetachDebugger();
        machine::StartClock();
        if (savedHome.empty()) {
            unsetenv("SPECTRANE_HOME");
        } else {
            setenv("SPECTRANE_HOME", savedHome.c_str(), 1);
        }
    }

    std::string TakeStdout() {
        capturing = false;
        return ::testing::internal::GetCapturedStdout();
    }

    std::string savedHome;
    std::unique_ptr<SXLogW> logger;
    // True while a capture is running that nobody has fetched; SetUp starts one. TakeStdout clears
    // it, and a test that captures again must set it back, or TearDown leaves that capture open.
    bool capturing = true;
};

TEST_F(EngineLogger, LineHoldsTimeLetterTagAndMessageOnAllThreeOutputs) {
    machine::AdvanceClock(12'345'678ns); // 123 units of 0.1 ms
    logger->Log(3, "SxAmbient", "value %d of %s", 7, "seven");
    const std::string line = "00000123 : I : SxAmbient : value 7 of seven\n";

    const std::string out = TakeStdout();
    EXPECT_EQ(out, "00000000 : D : SpxGenericTag : Opened Logger File  " + std::string(kLogName) +
                       "\n00000000 : D : SpxGenericTag : Logger Initialized  END\n" + line);
    // The "Opened" line goes out before the file is stored.
    EXPECT_EQ(ReadFile(machine::LinuxPath(kLogName)),
              "00000000 : D : SpxGenericTag : Logger Initialized  END\n" + line);
    // The debugger also received the two lines from Open, so the message is its third entry.
    const auto debugger = machine::DebuggerOutput();
    ASSERT_EQ(debugger.size(), 3u);
    EXPECT_EQ(debugger[2], line);
}

TEST_F(EngineLogger, ThresholdDropsHigherLevelsEverywhere) {
    // The threshold is inclusive: at 3, level 3 still goes out while 4 and 5 are dropped. The D
    // lines from Open were written before it was lowered.
    logger->SetThreshold(3);
    logger->Log(4, "Tag", "dropped");
    logger->Log(5, "Tag", "dropped");
    logger->Log(3, "Tag", "kept");
    const std::string out = TakeStdout();
    EXPECT_EQ(out.find("dropped"), std::string::npos);
    EXPECT_NE(out.find(" : I : Tag : kept\n"), std::string::npos);
    EXPECT_EQ(ReadFile(machine::LinuxPath(kLogName)).find("dropped"), std::string::npos);
    EXPECT_EQ(machine::DebuggerOutput().back(), "00000000 : I : Tag : kept\n");
}

TEST_F(EngineLogger, LevelLetterFollowsTheLevelAndStaysWithinTheLetters) {
    struct Row {
        int32_t level;
        char letter;
    };
    // Levels 0 to 5 map to F, E, W, I, D and V. Values outside are clamped to the nearest end: -7
    // gives F, 6 and 99 give V.
    const Row rows[] = {{-7, 'F'}, {0, 'F'}, {1, 'E'}, {2, 'W'}, {3, 'I'}, {4, 'D'}, {5, 'V'}, {6, 'V'}, {99, 'V'}};
    // Above the largest level in the table, so that 99 is not dropped before its letter can be
    // seen.
    logger->SetThreshold(100);
    for (const Row& row : rows) {
        logger->Log(row.level, "T", "m");
        EXPECT_EQ(machine::DebuggerOutput().back(), std::string("00000000 : ") + row.letter + " : T : m\n")
            << "level " << row.level;
    }
}

TEST_F(EngineLogger, TagIsPrintedAsTextNotAsFormat) {
    // Were the tag joined to the format string, its conversions would use up the message's
    // arguments, and %n would write through one of them.
    logger->Log(3, "%s%n%d", "%s %d", "text", 5);
    const std::string line = "00000000 : I : %s%n%d : text 5\n";
    EXPECT_EQ(machine::DebuggerOutput().back(), line);
    EXPECT_NE(TakeStdout().find(line), std::string::npos);
}

TEST_F(EngineLogger, PrefixPartsCanBeLeftOut) {
    struct Row {
        bool time, level, tag;
        const char* line;
    };
    // A line without the time begins with a blank; with all three parts left out, that blank is
    // all that precedes the message.
    const Row rows[] = {
        {false, true, true, " I : Tag : m\n"},
        {true, false, true, "00000000 : Tag : m\n"},
        {true, true, false, "00000000 : I : m\n"},
        {false, false, false, " m\n"},
    };
    for (const Row& row : rows) {
        logger->SetPrefixParts(row.time, row.level, row.tag);
        logger->Log(3, "Tag", "m");
        EXPECT_EQ(machine::DebuggerOutput().back(), row.line);
    }
}

TEST_F(EngineLogger, LongMessageReachesFileAndStdoutWholeAndTheDebuggerCut) {
    const std::string message(3000, 'x');
    logger->Log(3, "Tag", "%s.", message.c_str());
    const std::string line = "00000000 : I : Tag : " + message + ".\n";
    EXPECT_NE(TakeStdout().find(line), std::string::npos);
    EXPECT_NE(ReadFile(machine::LinuxPath(kLogName)).find(line), std::string::npos);
    // The whole line has 3023 characters: 21 of prefix, 3000 of x, the dot and the newline. A cut
    // keeps the beginning, so the debugger's copy loses its newline first.
    EXPECT_EQ(machine::DebuggerOutput().back(), line.substr(0, SXLogW::kLineBufferSize - 1));
}

TEST_F(EngineLogger, EmptyOrNullFileNameKeepsTheOneBefore) {
    const std::string path = machine::LinuxPath(kLogName);
    // Closed and deleted first, so that a line found in the file later proves that Open created it
    // again under the name set in SetUp.
    logger->Close();
    fs::remove(path);
    logger->SetFileName("");
    logger->SetFileName(nullptr);
    logger->Open();
    logger->Log(3, "Tag", "reopened");
    EXPECT_NE(ReadFile(path).find(" : I : Tag : reopened\n"), std::string::npos);
}

TEST_F(EngineLogger, WithoutAWritableFileTheOtherOutputsGoOn) {
    // Neither the named file (its folder is missing) nor the default one (a folder stands in its place).
    const fs::path fallback = machine::LinuxPath(SXLogW::kDefaultFileName);
    // A plain file under the default name would keep create_directories from putting a folder
    // there, and it is the folder that makes opening the default file fail.
    fs::remove(fallback);
    fs::create_directories(fallback);
    logger->Close();
    // Throws away what SetUp's Open printed; its "Opened Logger File" line would otherwise fail
    // the check below.
    TakeStdout();
    ::testing::internal::CaptureStdout();
    capturing = true;
    logger->SetFileName("C:\\missing folder\\run.txt");
    logger->Open();
    logger->Log(3, "Tag", "still here");
    const std::string out = TakeStdout();
    fs::remove(fallback);

    EXPECT_EQ(out.find("Opened Logger File"), std::string::npos);
    EXPECT_NE(out.find(" : I : Tag : still here\n"), std::string::npos);
    EXPECT_EQ(machine::DebuggerOutput().back(), "00000000 : I : Tag : still here\n");
    EXPECT_FALSE(fs::exists(machine::LinuxPath("C:\\missing folder\\run.txt")));
}

TEST(EngineLoggerAtLoad, LibraryLinesReachTheEngineLoggerAsWarnings) {
    EXPECT_EQ(dm_log_hook, &spx::SxLogCallback);
    EXPECT_EQ(spx::g_pSxLog->Threshold(), 4);
    machine::AttachDebugger();
    dm_log(kDmLogLevel, "DmDebug", "key %s value %d", "pmxl", 5);
    const auto debugger = machine::DebuggerOutput();
    machine::DetachDebugger();
    ASSERT_EQ(debugger.size(), 1u);
    // The clock is not stopped here, so the time digits are unknown. The text after them is
    // searched for, and the length check then shows that exactly eight characters stand before it.
    EXPECT_NE(debugger[0].find(" : W : DmDebug : key pmxl value 5\n"), std::string::npos) << debugger[0];
    EXPECT_EQ(debugger[0].size(), std::string("00000000 : W : DmDebug : key pmxl value 5\n").size());
}

} // namespace
