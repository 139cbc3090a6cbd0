/*
 * Exercises the Win32 kernel calls of the platform layer: semaphores, events, the clock, critical
 * sections, thread ids, debugger output and file paths. Tests that need a sleeping thread start
 * the call on a second thread, wait through AwaitBlocked until it is really blocked, and then
 * signal it or move the clock. Clock, debugger and event counter are shared by the process, so
 * tests that change them put them into a known state first.
 */
#include <windows.h>

#include <share.h>

#include "platform/machine.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace {

namespace machine = platform::machine;
using namespace std::chrono_literals;

// Waits until `threads` threads are blocked in a kernel wait.
::testing::AssertionResult AwaitBlocked(int threads) {
    // The count covers the whole process and not one object, so a waiter left over from elsewhere
    // would be counted too.
    return test_wait::WaitFor("the waiters block", [&] { return machine::BlockedWaits() >= threads; });
}

TEST(Semaphore, CountsBetweenZeroAndItsMaximum) {
    HANDLE semaphore = CreateSemaphoreExW(nullptr, 1, 2, nullptr, 0, SEMAPHORE_ALL_ACCESS);
    ASSERT_NE(semaphore, nullptr);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    // The first wait took the single count; a time-out of 0 makes this one a poll that returns at
    // once.
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);

    // A value that no semaphore count can have, so it shows whether the call wrote the previous
    // count.
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
    EXPECT_EQ(previous, 0);
    previous = -1;
    // The count is 2 of 2 here. The release is refused as a whole: previous stays at -1, and
    // exactly two waits succeed afterwards.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous)) << "above the maximum";
    EXPECT_EQ(previous, -1);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);

    EXPECT_TRUE(CloseHandle(semaphore));
    EXPECT_FALSE(CloseHandle(semaphore));
    // The handle value is still held here, but after closing it names nothing, so waiting and
    // releasing both fail.
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_FAILED);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
}

TEST(Semaphore, CreationRefusesWhatWindowsRefuses) {
    struct Row {
        LONG initial, maximum;
        const wchar_t* name;
        DWORD flags;
    };
    // One reason for refusal per row: initial above the maximum, a maximum of zero, a negative
    // initial count, a nonzero flag, and a name.
    const Row rows[] = {
        {3, 2, nullptr, 0}, {0, 0, nullptr, 0}, {-1, 4, nullptr, 0}, {0, 4, nullptr, 1}, {0, 4, L"Named", 0}};
    for (const Row& row : rows) {
        EXPECT_EQ(CreateSemaphoreExW(nullptr, row.initial, row.maximum, row.name, row.flags, SEMAPHORE_ALL_ACCESS),
                  nullptr)
            << row.initial << " of " << row.maximum;
    }
}

TEST(Event, ManualResetStaysSetAndAutoResetLetsOneWaiterThrough) {
    HANDLE manual = CreateEventExW(nullptr, nullptr, CREATE_EVENT_MANUAL_RESET, EVENT_ALL_ACCESS);
    // The two BOOL arguments mean automatic reset and initially set; the manual event above starts
    // unset because its flags don't ask for more.
    HANDLE automatic = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(manual, nullptr);
    ASSERT_NE(automatic, nullptr);

    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    // The second wait succeeds as well, because waiting doesn't consume a manual-reset event; only
    // ResetEvent clears it.
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0) << "created set";
    // The successful wait above reset the event in the same step, so nothing is left for the next
    // one.
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);

    EXPECT_TRUE(CloseHandle(manual));
    EXPECT_TRUE(CloseHandle(automatic));
    EXPECT_FALSE(SetEvent(manual));
}

TEST(Event, AccessRightsAreEnforced) {
    // Each handle gets just one right: SYNCHRONIZE allows waiting, EVENT_MODIFY_STATE allows
    // setting.
    HANDLE waitOnly = CreateEventExW(nullptr, nullptr, 0, SYNCHRONIZE);
    HANDLE setOnly = CreateEventExW(nullptr, nullptr, 0, EVENT_MODIFY_STATE);
    EXPECT_FALSE(SetEvent(waitOnly));
    // A time-out and not a failure: the handle may wait, and the refused SetEvent has left the
    // event unset.
    EXPECT_EQ(WaitForSingleObject(waitOnly, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(setOnly));
    // The event is set by now, so the failure can come only from the missing right to wait.
    EXPECT_EQ(WaitForSingleObject(setOnly, 0), WAIT_FAILED);
    CloseHandle(waitOnly);
    CloseHandle(setOnly);
}

TEST(Event, SettingWakesEveryThreadWaitingWithoutTimeOut) {
    HANDLE event = CreateEventExW(nullptr, nullptr, CREATE_EVENT_MANUAL_RESET, EVENT_ALL_ACCESS);
    auto first = std::async(std::launch::async, [&] { return WaitForSingleObject(event, INFINITE); });
    auto second = std::async(std::launch::async, [&] { return WaitForSingleObject(event, INFINITE); });
    // Both threads must be asleep before the event is set. A thread arriving later would find it
    // set and pass without having been woken.
    ASSERT_TRUE(AwaitBlocked(2));
    SetEvent(event);
    EXPECT_EQ(first.get(), WAIT_OBJECT_0);
    // Both results are collected before the handle is closed, so neither thread still uses it.
    EXPECT_EQ(second.get(), WAIT_OBJECT_0);
    CloseHandle(event);
}

TEST(Semaphore, ReleaseWakesAWaiter) {
    HANDLE semaphore = CreateSemaphoreExW(nullptr, 0, 65535, nullptr, 0, SEMAPHORE_ALL_ACCESS);
    auto waiter = std::async(std::launch::async, [&] { return WaitForSingleObject(semaphore, INFINITE); });
    ASSERT_TRUE(AwaitBlocked(1));
    // Adds a single count, which the sleeping thread consumes; the poll below therefore finds zero
    // again.
    ReleaseSemaphore(semaphore, 1, nullptr);
    EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT) << "the waiter took the count";
    CloseHandle(semaphore);
}

// A stopped clock: tests let time pass without waiting for it.
class StoppedClock : public ::testing::Test {
protected:
    void SetUp() override { machine::StopClock(); }
    // The clock is shared by the process, so it must run again for the tests that follow.
    void TearDown() override { machine::StartClock(); }
};

TEST_F(StoppedClock, TimedWaitEndsWhenTheClockPassesItsTimeOut) {
    HANDLE event = CreateEventExW(nullptr, nullptr, 0, EVENT_ALL_ACCESS);
    // Starts as a result the wait should not give, so the check below passes only if the call
    // really stored its own.
    DWORD timedOut = WAIT_FAILED;
    {
        // The call writes to timedOut by reference. The inner scope ends the waiter before that
        // variable is read.
        test_wait::BlockingCall waiter([&] { timedOut = WaitForSingleObject(event, 10'000); });
        // Counted as blocked once its deadline is fixed, so that the clock moves on from where the wait began.
        ASSERT_TRUE(AwaitBlocked(1));
        EXPECT_TRUE(waiter.StaysBlockedAfter(9'999ms)) << "still waiting before its time-out";
        // 9,999 ms and 1 ms add up to the time-out of 10,000 ms, so the wait ends exactly at its
        // limit and not a millisecond earlier.
        machine::AdvanceClock(1ms);
        ASSERT_TRUE(waiter.Returns());
    }
    EXPECT_EQ(timedOut, WAIT_TIMEOUT);

    // The same wait ended by a signal. The clock stands still, so the time-out can't be what ends
    // it.
    auto signalled = std::async(std::launch::async, [&] { return WaitForSingleObject(event, 10'000); });
    ASSERT_TRUE(AwaitBlocked(1));
    SetEvent(event);
    EXPECT_EQ(signalled.get(), WAIT_OBJECT_0);
    CloseHandle(event);
}

TEST_F(StoppedClock, CountersTickInHundredNanosecondsAndMillisecondsAndSleepMovesThem) {
    LARGE_INTEGER frequency, start, end;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    // Ten million ticks a second, so one tick is 100 ns and one millisecond is 10,000 ticks.
    EXPECT_EQ(frequency.QuadPart, 10'000'000);
    QueryPerformanceCounter(&start);
    const ULONGLONG startTicks = GetTickCount64();

    machine::AdvanceClock(1500ms);
    // On the stopped clock a sleep moves the time on by its own length. Together with the step
    // above that is 1,750 ms, or 17,500,000 counter ticks.
    Sleep(250);
    QueryPerformanceCounter(&end);
    EXPECT_EQ(end.QuadPart - start.QuadPart, 17'500'000);
    EXPECT_EQ(GetTickCount64() - startTicks, 1750u);

    machine::StartClock();
    QueryPerformanceCounter(&start);
    EXPECT_GE(start.QuadPart, end.QuadPart) << "a restarted clock goes on from where it stood";
}

TEST(CriticalSection, IsRecursiveForItsOwnerAndExcludesOthers) {
    CRITICAL_SECTION section;
    ASSERT_TRUE(InitializeCriticalSectionEx(&section, 0, 0));
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    // Has to run on another thread, since the owner would be let in again. It leaves the section
    // if it got in, so a check doesn't change who holds it.
    auto other = [&] {
        const BOOL entered = TryEnterCriticalSection(&section);
        if (entered) LeaveCriticalSection(&section);
        return entered;
    };
    EXPECT_FALSE(std::async(std::launch::async, other).get());
    LeaveCriticalSection(&section);
    // Each entry needs its own leave: after one of two the section still belongs to this thread.
    EXPECT_FALSE(std::async(std::launch::async, other).get()) << "entered twice, left once";
    LeaveCriticalSection(&section);
    EXPECT_TRUE(std::async(std::launch::async, other).get());

    // A plain counter stays exact under the lock (and the thread sanitizer sees no race on it).
    int counter = 0;
    std::vector<std::thread> threads;
    // Four threads of 10,000 steps each give 40,000; a lost update would make the sum smaller.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10'000; ++i) {
                EnterCriticalSection(&section);
                ++counter;
                LeaveCriticalSection(&section);
            }
        });
    }
    // Joined before the counter is read and the section deleted, as the threads use both.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, 40'000);
    DeleteCriticalSection(&section);
}

TEST(Threads, IdentifiersNameTheProcessAndTellThreadsApart) {
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    const DWORD mine = GetCurrentThreadId();
    EXPECT_EQ(GetCurrentThreadId(), mine);
    // This thread is alive while the other one runs, so its id can't have been reused for it.
    EXPECT_NE(std::async(std::launch::async, [] { return GetCurrentThreadId(); }).get(), mine);
}

TEST(Debugger, KeepsTextsOnlyWhileAttachedWideOnesAsUtf8) {
    // Detached explicitly, so the first text is dropped whatever state the debugger was in before.
    machine::DetachDebugger();
    EXPECT_FALSE(IsDebuggerPresent());
    OutputDebugStringA("lost\n");

    machine::AttachDebugger();
    EXPECT_TRUE(IsDebuggerPresent());
    OutputDebugStringA("narrow\n");
    OutputDebugStringW(L"wide \u00DC\u20AC\U0001D11E\n");
    machine::DetachDebugger();
    OutputDebugStringA("after\n");

    // The three wide characters take two, three and four bytes in UTF-8. The texts remain readable
    // after detaching.
    const std::vector<std::string> expected = {"narrow\n", "wide \xC3\x9C\xE2\x82\xAC\xF0\x9D\x84\x9E\n"};
    EXPECT_EQ(machine::DebuggerOutput(), expected);
    // A follower reads on from where it stopped.
    EXPECT_EQ(machine::DebuggerOutput(1), std::vector<std::string>(expected.begin() + 1, expected.end()));
    // The argument is the number of texts to skip. A position at or beyond the end gives an empty
    // list and no error.
    EXPECT_TRUE(machine::DebuggerOutput(expected.size()).empty());
    EXPECT_TRUE(machine::DebuggerOutput(expected.size() + 1).empty());
}

// What a test sleeps on: each text that reaches the debugger and each thread that enters or leaves a kernel
// wait is one event, and a text that reaches no debugger is none.
TEST(MachineEvents, DebuggerTextsAndKernelWaitsWakeATestThatWaitsForThem) {
    // Computed anew at each call, so the second wait gets its full time however long the first one
    // took.
    const auto bound = [] { return std::chrono::steady_clock::now() + test_wait::kBound; };
    machine::DetachDebugger();
    // Read before the event is caused. Waiting for a number above it can't miss an event that
    // happens before the wait begins.
    const uint64_t quiet = machine::MachineEvents();
    OutputDebugStringA("lost\n");
    EXPECT_EQ(machine::MachineEvents(), quiet);

    machine::AttachDebugger();
    auto text = std::async(std::launch::async, [] { OutputDebugStringA("heard\n"); });
    EXPECT_GT(machine::AwaitMachineEvent(quiet, bound()), quiet);
    text.get();
    EXPECT_EQ(machine::DebuggerOutput(), std::vector<std::string>{"heard\n"});
    machine::DetachDebugger();

    HANDLE event = CreateEventExW(nullptr, nullptr, CREATE_EVENT_MANUAL_RESET, EVENT_ALL_ACCESS);
    // Taken after the event object is created, so the next change is the waiter going to sleep.
    const uint64_t before = machine::MachineEvents();
    auto waiter = std::async(std::launch::async, [&] { return WaitForSingleObject(event, INFINITE); });
    const uint64_t blocked = machine::AwaitMachineEvent(before, bound());
    EXPECT_GT(blocked, before);
    EXPECT_EQ(machine::BlockedWaits(), 1);
    SetEvent(event);
    EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
    // Setting the event adds nothing to the count; it grows by one for the thread that leaves its
    // wait.
    EXPECT_EQ(machine::MachineEvents(), blocked + 1) << "leaving the wait is the next event";
    CloseHandle(event);
}

// A test that leaves a blocked call behind (it stopped before releasing it) ends the program with the reason,
// instead of hanging in the join of a thread that nothing will wake.
TEST(TestWaitsDeathTest, ACallLeftBlockedEndsTheProgramRatherThanHangIt) {
    // This style runs the test binary again for the child instead of continuing in a bare fork,
    // which matters because the body starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto leaveBlocked = [] {
        HANDLE event = CreateEventExW(nullptr, nullptr, CREATE_EVENT_MANUAL_RESET, EVENT_ALL_ACCESS);
        test_wait::BlockingCall call([event] { WaitForSingleObject(event, INFINITE); });
        // If the call returns after all, the child exits quietly with 0 and the death test fails.
        // Otherwise the lambda ends with the call still blocked, and the end of its scope must
        // stop the program with the message.
        if (!call.StaysBlocked()) std::_Exit(0);
    };
    EXPECT_DEATH(leaveBlocked(), "had not returned when its test left it");
}

TEST(Paths, WindowsPathsMapOntoDriveFoldersUnderTheHome) {
    const std::string home = machine::HomeDirectory();
    struct Row {
        const char* windows;
        std::string linux;
    };
    // Drive letters become upper case and both separators count. In the third row the third ".."
    // has nothing left to remove, so the path stays inside the drive. A rooted path without a
    // drive goes to C, and a relative one stays relative.
    const Row rows[] = {
        {"C:\\tmp\\spx_debug.txt", home + "/C/tmp/spx_debug.txt"},
        {"d:/Data\\x.sx", home + "/D/Data/x.sx"},
        {"C:\\a\\.\\b\\..\\..\\..\\c", home + "/C/c"},
        {"\\tmp\\x", home + "/C/tmp/x"},
        {"C:\\", home + "/C"},
        {"config\\PQconfig.sx", "config/PQconfig.sx"},
    };
    for (const Row& row : rows) EXPECT_EQ(machine::LinuxPath(row.windows), row.linux) << row.windows;
}

TEST(Paths, FileOpenedByItsWindowsPathLiesInTheDriveFolder) {
    // The folder is made through its Linux path and the file through its Windows path, so the
    // read-back works only if both lead to the same place.
    const std::filesystem::path folder = machine::LinuxPath("C:\\kernel test");
    std::filesystem::create_directories(folder);
    FILE* file = _fsopen("C:\\kernel test\\note.txt", "w+", _SH_DENYNO);
    ASSERT_NE(file, nullptr);
    std::fputs("written", file);
    std::fclose(file);
    std::ifstream in(folder / "note.txt");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "written");
    // Mode w+ creates a missing file but not a missing folder.
    EXPECT_EQ(_fsopen("C:\\no such folder\\note.txt", "w+", _SH_DENYNO), nullptr);
    std::filesystem::remove_all(folder);
}

// A file on a drive is opened only in folders that are this user's and closed to others' writes, and never
// through a link at its name, nor waited on when it is a pipe, nor emptied when it is a second name of another
// file; a refusal leaves the file the link points at as it was.
TEST(Paths, DriveFilesOpenOnlyInOwnFoldersAndNeverThroughALink) {
    namespace fs = std::filesystem;
    const fs::path folder = machine::LinuxPath("C:\\guarded");
    // The suffix is appended to the name and no separator is added, so this is a sibling of the
    // home folder and lies outside its drives.
    const fs::path outside = machine::HomeDirectory() + ".outside";
    enum class AtName { File, Link, HardLink, Pipe };
    struct Row {
        const char* name;
        mode_t folderMode;
        AtName atName;
        const char* mode;
        int error; // 0: opens
    };
    // A link gives ELOOP, the other refusals EACCES. The last row shows that group write
    // permission alone is enough to refuse, even for reading.
    const Row rows[] = {
        {"own folder", 0755, AtName::File, "w+", 0},
        {"own folder, reading", 0755, AtName::File, "rb", 0},
        {"link at the name", 0755, AtName::Link, "w+", ELOOP},
        {"link at the name, appending", 0755, AtName::Link, "a", ELOOP},
        {"link at the name, reading", 0755, AtName::Link, "rb", ELOOP},
        {"second name of another file", 0755, AtName::HardLink, "w+", EACCES},
        {"second name of another file, appending", 0755, AtName::HardLink, "a", EACCES},
        {"pipe at the name, reading", 0755, AtName::Pipe, "rb", EACCES},
        {"pipe at the name, writing", 0755, AtName::Pipe, "w", EACCES},
        {"pipe at the name, reading and writing", 0755, AtName::Pipe, "w+", EACCES},
        {"folder others can write to", 0777, AtName::File, "w+", EACCES},
        {"folder its group can write to", 0775, AtName::File, "rb", EACCES},
    };
    for (const Row& row : rows) {
        // Built anew for each row, since the previous one may have left another mode, a link or a
        // pipe behind.
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::create_directories(outside);
        std::ofstream(outside / "target") << "theirs";
        std::ofstream(folder / "note.txt") << "ours";
        if (row.atName != AtName::File) fs::remove(folder / "note.txt");
        if (row.atName == AtName::Link) fs::create_symlink(outside / "target", folder / "note.txt");
        if (row.atName == AtName::HardLink) fs::create_hard_link(outside / "target", folder / "note.txt");
        // Nothing is at the other end of this pipe, so a plain blocking open for reading or for
        // writing alone would never return.
        if (row.atName == AtName::Pipe) {
            ASSERT_EQ(mkfifo((folder / "note.txt").c_str(), 0600), 0);
        }
        // Set explicitly and last: the process's umask could take the write bits away when the
        // folder is created.
        chmod(folder.c_str(), row.folderMode);
        // Cleared so that an error left by the preparation can't pass for the one expected from
        // the open.
        errno = 0;
        FILE* file = _fsopen("C:\\guarded\\note.txt", row.mode, _SH_DENYNO);
        EXPECT_EQ(file != nullptr, row.error == 0) << row.name;
        if (file) std::fclose(file);
        if (row.error) {
            EXPECT_EQ(errno, row.error) << row.name;
        }
        // Checked in every row, including refused ones, because a mode with w could empty the
        // target before the refusal.
        std::ifstream in(outside / "target");
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "theirs") << row.name;
    }
    fs::remove_all(folder);
    fs::remove_all(outside);
}

} // namespace
