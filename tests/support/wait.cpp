#include "tests/support/wait.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/machine/clock.h"

namespace test_wait {
namespace {

// Far beyond the longest time-out that the product gives a wait (the reply and panel-identity waits are
// seconds), so that a call that only waits out a time-out is seen to return.
constexpr std::chrono::hours kLongAfter{1};
// Real time in which a timed wait would have seen the moved clock many times over.
constexpr std::chrono::milliseconds kTimeOutLooks{50};

// The system call a thread sleeps in, from the kernel's own view of it: the first word of its syscall file is
// the call's number, or "running". Both a condition variable and a contended lock sleep in futex.
bool SleepsInFutex(pid_t thread) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    return (file >> number) && number == SYS_futex;
}

// Stops the machine's clock; whether it stood already.
bool StopClockFirst() {
    const bool stood = platform::machine::ClockStopped();
    platform::machine::StopClock();
    return stood;
}

} // namespace

// The clock stops before the call starts, so that a timed wait of the layer that the call begins counts on a
// stopped clock and sees it move.
BlockingCall::BlockingCall(std::function<void()> call)
    : m_clockWasStopped(StopClockFirst()), m_runner([this, call = std::move(call)] {
          m_thread = static_cast<pid_t>(syscall(SYS_gettid));
          call();
          m_returned = true;
      }) {}

BlockingCall::~BlockingCall() {
    if (!Returned()) {
        std::fprintf(stderr, "A blocking call had not returned when its test left it: its thread cannot end\n");
        std::abort();
    }
    m_runner.join();
    RestoreClock();
}

void BlockingCall::RestoreClock() const {
    if (!m_clockWasStopped) platform::machine::StartClock();
}

bool BlockingCall::Asleep() const {
    const pid_t thread = m_thread.load();
    return thread != 0 && SleepsInFutex(thread);
}

::testing::AssertionResult BlockingCall::StaysBlocked() {
    return StaysBlockedAfter(kLongAfter);
}

::testing::AssertionResult BlockingCall::StaysBlockedAfter(std::chrono::nanoseconds advance) {
    const ::testing::AssertionResult slept = WaitFor(
        "the call sleeps in the kernel or returns", [this] { return Returned() || Asleep(); }, Yield);
    if (!slept) return slept;
    if (Returned()) return ::testing::AssertionFailure() << "the call returned instead of blocking";
    platform::machine::AdvanceClock(advance);
    // A timed wait of the layer looks at a stopped clock every millisecond of real time and, once past its
    // time-out, leaves its wait (a machine event): give it many such looks.
    const auto looks = std::chrono::steady_clock::now() + kTimeOutLooks;
    for (uint64_t seen = platform::machine::MachineEvents(); !Returned() && std::chrono::steady_clock::now() < looks;)
        seen = platform::machine::AwaitMachineEvent(seen, looks);
    if (Returned())
        return ::testing::AssertionFailure() << "the call returned soon after the machine's clock had moved on";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult BlockingCall::Returns() {
    ::testing::AssertionResult returned = WaitFor(
        "the released call returns", [this] { return Returned(); }, Yield);
    if (returned) RestoreClock();
    return returned;
}

} // namespace test_wait
