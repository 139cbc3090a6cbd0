#include "engine/controller/thread_pool.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <array>
#include <thread>
#include <vector>

#include "tests/support/wait.h"

namespace {

using spx::ThreadPool;

// Threads of this process, from the kernel's own list.
int ListedThreads() {
    int threads = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] != '.') ++threads;
        }
        closedir(tasks);
    }
    return threads;
}

// A joined thread can stay listed for a moment while the kernel takes it down: look until the list holds
// no more than `most` threads, and report what it holds when it never does.
int ThreadsSettledAt(int most) {
    int threads = 0;
    EXPECT_TRUE(test_wait::WaitFor(
        "the joined workers leave the kernel's list",
        [&] {
            threads = ListedThreads();
            return threads <= most;
        },
        test_wait::Yield));
    return threads;
}

// What one dispatch did: how often each index was called, and how many calls covered other than one index.
// The slots are plain ints: that Dispatch returns only after the last call ended is what makes reading them
// afterwards well defined, which the thread sanitizer checks.
struct Calls {
    explicit Calls(int32_t count) : perIndex(static_cast<size_t>(count), 0) {}

    ThreadPool::Job Job() {
        return [this](int32_t unused, int32_t first, int32_t end) {
            if (unused != 0) ++malformed;
            if (end != first + 1) ++ranges;
            // Enough work that the workers overlap.
            for (int k = 0; k < 20; ++k) std::this_thread::yield();
            for (int32_t i = first; i < end; ++i) ++perIndex[static_cast<size_t>(i)];
        };
    }

    std::vector<int> perIndex;
    std::atomic<int> malformed{0};
    std::atomic<int> ranges{0};
};

// Workers call one index at a time; a pool without workers makes one call over the whole range.
void ExpectEachIndexOnce(const Calls& calls, int ranges = 0) {
    EXPECT_EQ(calls.malformed.load(), 0);
    EXPECT_EQ(calls.ranges.load(), ranges);
    for (size_t i = 0; i < calls.perIndex.size(); ++i) EXPECT_EQ(calls.perIndex[i], 1) << "index " << i;
}

TEST(ThreadPool, WithoutWorkersRunsTheWholeRangeOnceOnTheCaller) {
    ThreadPool pool(-1);
    std::vector<std::array<int32_t, 3>> calls;
    std::thread::id ranOn;
    pool.Dispatch(33, [&](int32_t unused, int32_t first, int32_t end) {
        calls.push_back({unused, first, end});
        ranOn = std::this_thread::get_id();
    });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::array<int32_t, 3>{0, 0, 33}));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(ThreadPool, DefaultWorkerCountIsTheLogicalProcessorCount) {
    ThreadPool pool(0);
    EXPECT_EQ(pool.WorkerCount(), static_cast<int32_t>(std::thread::hardware_concurrency()));
}

TEST(ThreadPool, FourWorkersCallEachOf33IndicesOnceBeforeDispatchReturns) {
    ThreadPool pool(4);
    Calls calls(33);
    pool.Dispatch(33, calls.Job());
    ExpectEachIndexOnce(calls);
}

TEST(ThreadPool, DispatchesInARowEachStartFromIdleWorkers) {
    // Were the semaphore released more than once per dispatch, a later dispatch would return early and
    // leave indices uncalled; a lost wake-up would hang.
    ThreadPool pool(4);
    for (int32_t round = 0; round < 300; ++round) {
        const int32_t count = 1 + round % 40;
        Calls calls(count);
        pool.Dispatch(count, calls.Job());
        ExpectEachIndexOnce(calls);
        if (HasFailure()) FAIL() << "round " << round;
    }
}

TEST(ThreadPool, CountOfZeroOrLessReturnsAtOnceWithoutCallingTheJob) {
    for (int32_t workers : {-1, 4}) {
        ThreadPool pool(workers);
        for (int32_t count : {0, -5}) {
            int calls = 0;
            pool.Dispatch(count, [&](int32_t, int32_t, int32_t) { ++calls; });
            EXPECT_EQ(calls, 0) << workers << " workers, count " << count;
        }
        // The pool still works afterwards.
        Calls after(5);
        pool.Dispatch(5, after.Job());
        ExpectEachIndexOnce(after, pool.WorkerCount() == 0 ? 1 : 0);
    }
}

TEST(ThreadPool, DestroyingAWaitingPoolEndsEveryWorker) {
    // A sanitizer's runtime starts a helper thread of its own with the first thread of the process.
    std::thread([] {}).join();
    const int before = ListedThreads();
    {
        ThreadPool fresh(4); // workers may not have reached their wait yet
    }
    EXPECT_LE(ThreadsSettledAt(before), before);
    {
        ThreadPool used(4);
        EXPECT_GE(ListedThreads(), before + 4);
        Calls calls(8);
        used.Dispatch(8, calls.Job());
        ExpectEachIndexOnce(calls);
    }
    EXPECT_LE(ThreadsSettledAt(before), before);
}

} // namespace
