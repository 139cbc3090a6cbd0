#pragma once

// The layer's side of the described machine's clock.
#include <cstdint>

namespace platform::winrt {

// Now, as 100-nanosecond ticks of universal time since 1601-01-01.
int64_t MachineNowTicks() noexcept;

} // namespace platform::winrt
