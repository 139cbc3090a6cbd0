/*
 * Keeps process-wide tallies of graphics calls, made objects, protection switches and validation
 * messages, and lets chosen calls fail on demand. InjectedFailure counts a call and compares its
 * number with the failures that FailGraphicsCall queued for that kind. One lock guards all of this
 * except the made counters, which are atomics. ResetGraphicsCalls leaves those counters and the
 * validation messages as they are.
 */
#include <array>
#include <atomic>
#include <deque>
#include <mutex>

#include "platform/d3d11/device.h"
#include "platform/machine/debugger.h"

namespace platform::machine {

namespace {

struct Injection {
    uint32_t nth;
    int32_t code;
};

struct Calls {
    std::mutex lock;
    std::array<uint32_t, size_t(GraphicsCall::kCount)> counts{};
    std::array<std::deque<Injection>, size_t(GraphicsCall::kCount)> failures;
    std::vector<std::string> messages;
    std::vector<ProtectionSwitch> switches;
    uint32_t protectedWork = 0;
};

Calls& TheCalls() {
    static Calls calls;
    return calls;
}

std::atomic<uint64_t> made[size_t(Made::kCount)];

} // namespace

Graphics& GraphicsMachine() {
    static Graphics graphics;
    return graphics;
}

void FailGraphicsCall(GraphicsCall kind, uint32_t nth, int32_t code) {
    Calls& calls = TheCalls();
    std::lock_guard hold(calls.lock);
    // The stored number is absolute: after 5 counted calls of this kind, an nth of 1 fails call 6.
    calls.failures[size_t(kind)].push_back({calls.counts[size_t(kind)] + nth, code});
}

void ResetGraphicsCalls() {
    Calls& calls = TheCalls();
    std::lock_guard hold(calls.lock);
    calls.counts.fill(0);
    for (auto& list : calls.failures) list.clear();
    calls.switches.clear();
    calls.protectedWork = 0;
}

uint32_t GraphicsCallCount(GraphicsCall kind) {
    Calls& calls = TheCalls();
    std::lock_guard hold(calls.lock);
    return calls.counts[size_t(kind)];
}

uint64_t MadeSoFar(Made kind) {
    return made[size_t(kind)].load(std::memory_order_relaxed);
}

std::vector<ProtectionSwitch> TakeProtectionSwitches() {
    Calls& calls = TheCalls();
    std::lock_guard hold(calls.lock);
    return std::exchange(calls.switches, {});
}

std::vector<std::string> TakeValidationMessages() {
    Calls& calls = TheCalls();
    std::lock_guard hold(calls.lock);
    return std::exchange(calls.messages, {});
}

} // namespace platform::machine

namespace platform::d3d11 {

namespace {
// A depth per thread, so that nested InternalCalls scopes end with the outermost one and calls on
// other threads still count.
thread_local int internalDepth = 0;
} // namespace

InternalCalls::InternalCalls() {
    ++internalDepth;
}
InternalCalls::~InternalCalls() {
    --internalDepth;
}

HRESULT InjectedFailure(machine::GraphicsCall kind) {
    if (internalDepth > 0) return S_OK;
    machine::Calls& calls = machine::TheCalls();
    std::lock_guard hold(calls.lock);
    // Counted before the comparison, so the first call after a reset is number 1. Calls within an
    // InternalCalls scope have returned above and shift no numbers.
    const uint32_t call = ++calls.counts[size_t(kind)];
    auto& list = calls.failures[size_t(kind)];
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->nth == call) {
            const HRESULT code = it->code;
            // Erased as it fires, so one injection fails one call.
            list.erase(it);
            return code;
        }
    return S_OK;
}

void CountMade(Made kind) {
    machine::made[size_t(kind)].fetch_add(1, std::memory_order_relaxed);
}

void RecordProtectionSwitch(bool on) {
    // Read before the lock is taken, so that the call into the debugger runs outside it.
    const size_t texts = machine::DebuggerOutput().size();
    machine::Calls& calls = machine::TheCalls();
    std::lock_guard hold(calls.lock);
    calls.switches.push_back({on, texts, calls.protectedWork});
}

void CountProtectedWork() {
    machine::Calls& calls = machine::TheCalls();
    std::lock_guard hold(calls.lock);
    ++calls.protectedWork;
}

void RecordValidationMessage(std::string message) {
    machine::Calls& calls = machine::TheCalls();
    std::lock_guard hold(calls.lock);
    calls.messages.push_back(std::move(message));
}

} // namespace platform::d3d11
