#pragma once

// The engine's parallel-for: a fixed set of worker threads that take indices one at a time, so that slices
// of unequal cost balance across them. The dispatching thread waits on a semaphore that the last worker of
// a dispatch releases.
#include "dmlib/lut/thread_dispatch.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace spx {

// A counting semaphore of the operating system.
class SXSem {
public:
    explicit SXSem(LONG initialCount);
    virtual ~SXSem() = default;

    void Release();
    // Blocks without time-out until it can take one.
    void Wait();

    struct State {
        explicit State(LONG initialCount);
        ~State();
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        HANDLE handle;
    };

private:
    std::shared_ptr<State> m_state;
};

class ThreadPool : public ThreadDispatchBase {
public:
    // 0 workers means the default: the number of logical processors, read when the library loads.
    explicit ThreadPool(int32_t workerCount);
    // Stops and joins every worker.
    ~ThreadPool() override;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Calls job(0, i, i + 1) for every i in [0, count) on the workers, or job(0, 0, count) on the calling
    // thread when the pool has none; returns when all have run. A count of 0 or less returns at once.
    // Calls on one pool take turns.
    void Dispatch(int32_t count, const Job& job) override;

    int32_t WorkerCount() const { return m_workerCount; }

private:
    void Worker();

    int32_t m_workerCount;
    std::vector<std::shared_ptr<std::thread>> m_workers;
    std::mutex m_dispatchMutex; // one dispatch at a time
    std::atomic<int32_t> m_nextIndex{0};
    SXSem m_done{0}; // released once per dispatch, by its last worker
    std::condition_variable m_workCondition;
    std::mutex m_workMutex; // guards the fields below and the wait on m_workCondition
    const Job* m_job = nullptr;
    int32_t m_count = 0; // 0 between dispatches
    bool m_stop = false;
    int32_t m_activeWorkers = 0; // workers that joined the current dispatch and are still taking indices
};

} // namespace spx
