#pragma once

// How a test waits for another thread or process: one bound for every wait, and a failure that says what never
// happened rather than a hang or a bare "false".
#include <gtest/gtest.h>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string_view>
#include <thread>

#include "platform/machine/events.h"

namespace test_wait {

// Long enough for the product's threads on a loaded machine under a sanitizer, short enough that a fault fails
// the test instead of hanging the run.
inline constexpr std::chrono::seconds kBound{60};

// Between two looks at a condition that the described machine signals (a debugger text, a thread entering or
// leaving a kernel wait): sleeps until the machine's next event.
class NextMachineEvent {
public:
    void operator()() { m_seen = platform::machine::AwaitMachineEvent(m_seen, m_deadline); }

private:
    // Read before the first look, so that an event between a look and the sleep after it is not missed.
    uint64_t m_seen = platform::machine::MachineEvents();
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::now() + kBound;
};

// Between two looks at a condition that nothing signals (another process, the kernel's thread list, the GPU's
// threads, a count of objects): lets the other threads run.
inline void Yield() {
    std::this_thread::yield();
}

// Waits until done() holds, for at most kBound of real time, running between() between looks: by default a
// sleep until the machine's next event; Yield or a step of the test's own (a poll that brings the awaited
// reply) where the machine does not see the condition. `what` names the awaited condition for the failure.
// A look after the bound has run out does not count: a condition that the machine never signals would
// otherwise pass, late by the whole bound, after a sleep that no event ended.
template <class Done, class Between = NextMachineEvent>
::testing::AssertionResult WaitFor(std::string_view what, Done&& done, Between between = {}) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!done()) {
        between();
        if (std::chrono::steady_clock::now() >= deadline)
            return ::testing::AssertionFailure() << what << ": never happened within " << kBound.count()
                                                 << " s, or happened without a machine event to wake the wait";
    }
    return ::testing::AssertionSuccess();
}

// A call that a test expects to block: it runs on a thread of its own, and the test shows that it sleeps in
// the kernel and stays there after the machine's clock has moved on, then releases it and sees it return. The
// machine's clock stands from the start of the call until it has returned.
class BlockingCall {
public:
    explicit BlockingCall(std::function<void()> call);
    // Joins a call that has returned. A call that has not still runs on the test's objects, which end with
    // this scope, and nothing will release it: the test program ends there, saying so, rather than hang.
    ~BlockingCall();
    BlockingCall(const BlockingCall&) = delete;
    BlockingCall& operator=(const BlockingCall&) = delete;

    // The call has gone to sleep in the kernel (on a lock or a condition) without returning, and has still not
    // returned after the machine's clock has moved on by far more than any time-out of the product.
    ::testing::AssertionResult StaysBlocked();
    // Likewise after the clock has moved on by `advance`: a timed wait that must last longer stays blocked.
    ::testing::AssertionResult StaysBlockedAfter(std::chrono::nanoseconds advance);
    // Waits until the call has returned, once the test has released it.
    ::testing::AssertionResult Returns();

private:
    bool Returned() const { return m_returned.load(); }
    bool Asleep() const;
    void RestoreClock() const;

    const bool m_clockWasStopped;
    std::atomic<pid_t> m_thread{0};
    std::atomic<bool> m_returned{false};
    std::thread m_runner;
};

} // namespace test_wait
