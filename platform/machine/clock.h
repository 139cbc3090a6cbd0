#pragma once

// The machine's clock, behind the performance counter, the tick count, time-outs and Sleep. It follows real
// time until a test stops it; a stopped clock moves only when told to, by AdvanceClock or by the product's
// own Sleep calls, so that a test can let minutes pass without waiting for them.
#include <chrono>

namespace platform::machine {

// Time since the machine started.
std::chrono::nanoseconds ClockReading();

// Stops the clock at its current reading; StartClock lets it follow real time again from where it stands.
void StopClock();
void StartClock();
bool ClockStopped();

// Moves a stopped clock forward (a running clock ignores it) and lets timed waits see the new time.
void AdvanceClock(std::chrono::nanoseconds by);

// Threads blocked in a kernel wait right now: a test moves a stopped clock once the product waits.
int BlockedWaits();

} // namespace platform::machine
