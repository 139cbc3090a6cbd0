#include "platform/winrt/universal_time.h"

#include <chrono>

#include "platform/machine.h"

namespace platform::winrt {
namespace {

using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochOffsetTicks = 11'644'473'600LL * 10'000'000LL;

int64_t SystemTicks() noexcept {
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count() +
           kUnixEpochOffsetTicks;
}

} // namespace

// Universal time follows the machine's one clock: the computer's wall time when the layer first asked, moved on
// by the clock's reading since, so that a test that stops and advances the clock moves both together.
int64_t MachineNowTicks() noexcept {
    static const int64_t wallAtReadingZero =
        SystemTicks() - std::chrono::duration_cast<Ticks>(machine::ClockReading()).count();
    return wallAtReadingZero + std::chrono::duration_cast<Ticks>(machine::ClockReading()).count();
}

} // namespace platform::winrt
