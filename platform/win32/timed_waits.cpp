/*
 * Keeps one process-wide clock that can be stopped, moved forward and started again, and answers
 * the Windows time functions from it. The performance counter, the tick count and the deadlines of
 * WaitForMachineTime all come from ClockReading, so they agree with each other whether the clock
 * runs or stands. Sleep uses real time while the clock runs and moves the clock itself while it is
 * stopped. A separate atomic count tells how many threads are inside a blocked wait.
 */
#include "platform/win32/timed_waits.h"

#include <profileapi.h>
#include <synchapi.h>
#include <sysinfoapi.h>

#include <atomic>
#include <thread>

#include "platform/win32/machine_events.h"

namespace platform::machine {
namespace {

// The reading is real monotonic time (since boot, like the Windows counters) plus an offset, or a fixed
// value while the clock is stopped.
struct ClockState {
    std::mutex lock;
    bool stopped = false;
    std::chrono::nanoseconds frozen{0};
    std::chrono::nanoseconds offset{0};
};

ClockState& State() {
    static auto* state = new ClockState; // never destroyed: static destructors of the product still log
    return *state;
}

std::chrono::nanoseconds RealTime() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

std::atomic<int> g_blockedWaits{0};

} // namespace

std::chrono::nanoseconds ClockReading() {
    ClockState& state = State();
    std::lock_guard lock(state.lock);
    return state.stopped ? state.frozen : RealTime() + state.offset;
}

void StopClock() {
    ClockState& state = State();
    std::lock_guard lock(state.lock);
    if (state.stopped) return;
    state.frozen = RealTime() + state.offset;
    state.stopped = true;
}

void StartClock() {
    ClockState& state = State();
    std::lock_guard lock(state.lock);
    if (!state.stopped) return;
    // The offset is chosen so that the reading goes on from the frozen value without a jump.
    // Stopped at 100 s, advanced by 5 s and started when real time is 130 s, the offset is 105 -
    // 130 = -25 s; one real second later the reading is 106 s.
    state.offset = state.frozen - RealTime();
    state.stopped = false;
}

bool ClockStopped() {
    ClockState& state = State();
    std::lock_guard lock(state.lock);
    return state.stopped;
}

void AdvanceClock(std::chrono::nanoseconds by) {
    ClockState& state = State();
    std::lock_guard lock(state.lock);
    // A running clock cannot be moved, and a zero or negative step is ignored, so the reading
    // never goes back here.
    if (state.stopped && by.count() > 0) state.frozen += by;
}

int BlockedWaits() {
    return g_blockedWaits.load();
}

} // namespace platform::machine

namespace platform::win32 {

BlockedWait::BlockedWait() {
    // The count changes before the event is noted, so whoever looks at it because of the event
    // finds the new value.
    ++machine::g_blockedWaits;
    NoteMachineEvent();
}
BlockedWait::~BlockedWait() {
    --machine::g_blockedWaits;
    NoteMachineEvent();
}

void SpendMachineTime(DWORD milliseconds) {
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    // Nothing notifies this condition and ready() stays false, so only the deadline ends the wait;
    // INFINITE would never return.
    WaitForMachineTime(lock, never, milliseconds, [] { return false; });
}

} // namespace platform::win32

namespace {

// The counter ticks in 100 ns, the frequency of current Windows releases.
constexpr LONGLONG kCounterFrequency = 10'000'000;
constexpr LONGLONG kNanosecondsPerTick = 1'000'000'000 / kCounterFrequency;

} // namespace

extern "C" BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    if (!lpPerformanceCount) return FALSE;
    // Whole ticks, rounded down: a reading of 1,234,567 ns gives 12,345.
    lpPerformanceCount->QuadPart = platform::machine::ClockReading().count() / kNanosecondsPerTick;
    return TRUE;
}

extern "C" BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    if (!lpFrequency) return FALSE;
    lpFrequency->QuadPart = kCounterFrequency;
    return TRUE;
}

extern "C" ULONGLONG WINAPI GetTickCount64() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(platform::machine::ClockReading()).count();
}

extern "C" void WINAPI Sleep(DWORD dwMilliseconds) {
    // INFINITE is the largest DWORD, so it must be caught before it is taken for a number of
    // milliseconds.
    if (dwMilliseconds == INFINITE) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    if (platform::machine::ClockStopped()) {
        // On a stopped clock the sleep is the product's way of letting time pass.
        platform::machine::AdvanceClock(std::chrono::milliseconds(dwMilliseconds));
        std::this_thread::yield();
        return;
    }
    if (dwMilliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}
