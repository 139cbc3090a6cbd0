#pragma once

// What a test may wait for on the described machine: a debugger text arrives, a thread enters or leaves a
// kernel wait. Each such event adds one to a count, so that a test reads the count, looks at what it awaits,
// and sleeps until the count moves, rather than polling.
#include <chrono>
#include <cstdint>

namespace platform::machine {

// The events so far.
uint64_t MachineEvents();

// Blocks until the count differs from `seen` or real time reaches `deadline`; returns the count then.
uint64_t AwaitMachineEvent(uint64_t seen, std::chrono::steady_clock::time_point deadline);

} // namespace platform::machine
