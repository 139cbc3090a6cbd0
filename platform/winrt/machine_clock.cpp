#include "platform/winrt/machine_clock.h"

#include <mutex>

#include "platform/machine.h"

namespace platform::winrt {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochOffsetTicks = 11'644'473'600LL * 10'000'000LL;

struct ClockState {
    std::mutex mutex;
    bool stopped = false;
    int64_t stoppedAt = 0; // ticks, while stopped
    int64_t offset = 0;    // ticks added to the computer's clock, while running
};

ClockState& State() {
    static ClockState state;
    return state;
}

int64_t SystemTicks() noexcept {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>>(since).count() +
           kUnixEpochOffsetTicks;
}

int64_t NowLocked(ClockState& state) noexcept {
    return state.stopped ? state.stoppedAt : SystemTicks() + state.offset;
}

} // namespace

int64_t MachineNowTicks() noexcept {
    ClockState& state = State();
    std::lock_guard lock(state.mutex);
    return NowLocked(state);
}

} // namespace platform::winrt

namespace platform::machine {

void StopClock() {
    auto& state = platform::winrt::State();
    std::lock_guard lock(state.mutex);
    if (!state.stopped) state.stoppedAt = platform::winrt::NowLocked(state);
    state.stopped = true;
}

void AdvanceClock(std::chrono::nanoseconds by) {
    auto& state = platform::winrt::State();
    std::lock_guard lock(state.mutex);
    int64_t ticks = by.count() / 100;
    if (state.stopped)
        state.stoppedAt += ticks;
    else
        state.offset += ticks;
}

void RunClock() {
    auto& state = platform::winrt::State();
    std::lock_guard lock(state.mutex);
    if (!state.stopped) return;
    state.offset = state.stoppedAt - platform::winrt::SystemTicks();
    state.stopped = false;
}

} // namespace platform::machine
