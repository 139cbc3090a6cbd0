#pragma once

// The described machine's wall clock, in universal time. It follows the computer's clock until a test stops
// it; a stopped clock moves only when the test moves it, and timers that wait on it fire then.
#include <chrono>

namespace platform::machine {

// Stops the clock where it stands.
void StopClock();
// Moves the clock on (or back, with a negative span); a running clock keeps running from the new time.
void AdvanceClock(std::chrono::nanoseconds by);
// Lets the clock follow the computer's again, from where it stands.
void RunClock();

} // namespace platform::machine
