#pragma once

#include <cstdint>
#include <functional>

// The parallel-for through which the library's row kernels spread their V slices. The caller supplies it;
// the engine's thread pool is its implementation.
class ThreadDispatchBase {
public:
    // job(unused, first, end) handles the indices first <= i < end.
    using Job = std::function<void(int32_t, int32_t, int32_t)>;

    virtual ~ThreadDispatchBase() = default;

    // Runs job for every index 0 .. count - 1 and returns when all have run.
    virtual void Dispatch(int32_t count, const Job& job) = 0;
};
