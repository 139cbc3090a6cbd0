#pragma once

// The module object of a library of COM and Windows Runtime classes: it counts the objects that the library
// has alive, so that the library knows when it may be unloaded.
#include <atomic>

#include <windef.h>

namespace Microsoft::WRL {

class Module {
public:
    // The one module of the library that includes this header.
    static Module& GetModule() noexcept {
        static Module module;
        return module;
    }

    ULONG IncrementObjectCount() noexcept { return m_objectCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG DecrementObjectCount() noexcept { return m_objectCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    ULONG GetObjectCount() const noexcept { return m_objectCount.load(std::memory_order_acquire); }

private:
    Module() = default;
    std::atomic<ULONG> m_objectCount{0};
};

} // namespace Microsoft::WRL
