#pragma once

// Timed waits of the kernel objects against the machine's clock (layer-internal).
#include "platform/machine/clock.h"

#include <windef.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform::win32 {

// Counts the calling thread in machine::BlockedWaits() for its lifetime.
class BlockedWait {
public:
    BlockedWait();
    ~BlockedWait();
    BlockedWait(const BlockedWait&) = delete;
    BlockedWait& operator=(const BlockedWait&) = delete;
};

// Blocks on `changed` until ready() holds or `milliseconds` of machine time have passed; INFINITE has no
// time-out. Returns ready(). The caller holds `lock`, which guards what ready() reads.
template <class Ready>
bool WaitForMachineTime(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, DWORD milliseconds,
                        Ready ready) {
    using namespace std::chrono_literals;
    if (ready()) return true;
    if (milliseconds == 0) return false;
    // The deadline is fixed before the thread counts as blocked, so that a test which sees it blocked and
    // then moves the clock is sure to pass the deadline.
    const auto deadline = machine::ClockReading() + std::chrono::milliseconds(milliseconds);
    BlockedWait blocked;
    if (milliseconds == INFINITE) {
        changed.wait(lock, ready);
        return true;
    }
    while (!ready()) {
        const auto now = machine::ClockReading();
        if (now >= deadline) return false;
        // A stopped clock moves without notice to the waiters: look at it again every real millisecond.
        const std::chrono::nanoseconds slice = machine::ClockStopped() ? 1ms : deadline - now;
        changed.wait_for(lock, slice);
    }
    return true;
}

// A device that takes its time: blocks for `milliseconds` of machine time, counted as a blocked wait, so that a
// test with the clock stopped holds the caller there until it moves the clock.
void SpendMachineTime(DWORD milliseconds);

} // namespace platform::win32
