#include "engine/controller/thread_pool.h"

namespace spx {

namespace {

// Read once when the library loads; a system that cannot tell gets a pool without workers, whose
// dispatches run on the caller.
const int32_t g_defaultWorkerCount = static_cast<int32_t>(std::thread::hardware_concurrency());

constexpr LONG kSemaphoreMaximum = 65535;

} // namespace

SXSem::State::State(LONG initialCount)
    : handle(CreateSemaphoreExW(nullptr, initialCount, kSemaphoreMaximum, nullptr, 0, SEMAPHORE_ALL_ACCESS)) {}

SXSem::State::~State() {
    if (handle) CloseHandle(handle);
}

SXSem::SXSem(LONG initialCount) : m_state(std::make_shared<State>(initialCount)) {}

void SXSem::Release() {
    ReleaseSemaphore(m_state->handle, 1, nullptr);
}

void SXSem::Wait() {
    WaitForSingleObject(m_state->handle, INFINITE);
}

ThreadPool::ThreadPool(int32_t workerCount) : m_workerCount(workerCount == 0 ? g_defaultWorkerCount : workerCount) {
    if (m_workerCount < 0) m_workerCount = 0;
    m_workers.reserve(static_cast<size_t>(m_workerCount));
    for (int32_t i = 0; i < m_workerCount; ++i)
        m_workers.push_back(std::make_shared<std::thread>([this] { Worker(); }));
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(m_workMutex);
        m_stop = true;
    }
    m_workCondition.notify_all();
    for (const auto& worker : m_workers) {
        if (worker->joinable()) worker->join();
    }
}

void ThreadPool::Dispatch(int32_t count, const Job& job) {
    // No worker would join a dispatch without indices, so nothing would release the semaphore.
    if (count <= 0) return;
    std::lock_guard dispatch(m_dispatchMutex);
    if (m_workers.empty()) {
        job(0, 0, count);
        return;
    }
    {
        std::lock_guard lock(m_workMutex);
        m_activeWorkers = 0;
        m_nextIndex.store(0);
        m_job = &job;
        m_count = count;
    }
    m_workCondition.notify_all();
    m_done.Wait();
    std::lock_guard lock(m_workMutex);
    m_count = 0;
    m_job = nullptr;
}

void ThreadPool::Worker() {
    for (;;) {
        const Job* job = nullptr;
        int32_t count = 0;
        {
            std::unique_lock lock(m_workMutex);
            m_workCondition.wait(lock, [this] { return m_stop || m_nextIndex.load() < m_count; });
            if (m_stop) return;
            ++m_activeWorkers;
            job = m_job;
            count = m_count;
        }
        // Every index goes to exactly one worker; one that comes late finds them all taken.
        for (int32_t i = m_nextIndex.fetch_add(1); i < count; i = m_nextIndex.fetch_add(1)) (*job)(0, i, i + 1);
        std::lock_guard lock(m_workMutex);
        // Every worker that joined has found the indices exhausted, and the calls it made have returned.
        if (--m_activeWorkers == 0) m_done.Release();
    }
}

} // namespace spx
