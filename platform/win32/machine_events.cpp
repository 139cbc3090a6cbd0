// The described machine's event count, which tests sleep on instead of polling.
#include "platform/win32/machine_events.h"

#include <condition_variable>
#include <mutex>

#include "platform/machine/events.h"

namespace {

struct EventState {
    std::mutex lock;
    std::condition_variable moved;
    uint64_t count = 0; // guarded by lock
};

EventState& State() {
    static auto* state = new EventState; // never destroyed: threads of the product still wait while statics go
    return *state;
}

} // namespace

namespace platform::machine {

uint64_t MachineEvents() {
    EventState& state = State();
    std::lock_guard guard(state.lock);
    return state.count;
}

uint64_t AwaitMachineEvent(uint64_t seen, std::chrono::steady_clock::time_point deadline) {
    EventState& state = State();
    std::unique_lock guard(state.lock);
    state.moved.wait_until(guard, deadline, [&] { return state.count != seen; });
    return state.count;
}

} // namespace platform::machine

namespace platform::win32 {

void NoteMachineEvent() {
    EventState& state = State();
    {
        std::lock_guard guard(state.lock);
        ++state.count;
    }
    state.moved.notify_all();
}

} // namespace platform::win32
