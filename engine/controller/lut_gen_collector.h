#pragma once

// The generators of one kind and where each one is: free, reserved by the pre-generation thread, or in use for
// a presentation time. A frame takes a free generator and registers it under its time; unlocking the frame
// returns it, with every generator registered for an earlier time.
//
// Lock order: the in-use lock before the free-list lock; a generator's own lock inside either.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "engine/log/sx_log.h"

struct __control_config_t;

namespace spx {

template <class Generator>
class SpxLutGenCollector {
public:
    SpxLutGenCollector() = default;
    virtual ~SpxLutGenCollector() { Clear(); }
    SpxLutGenCollector(const SpxLutGenCollector&) = delete;
    SpxLutGenCollector& operator=(const SpxLutGenCollector&) = delete;

    // Takes the generator over; only while the controller creates its generators, before any other thread.
    void AddGenerator(Generator* generator) {
        std::lock_guard lock(m_freeLock);
        m_free.push_back(generator);
    }
    void SetPreGenerationCount(uint32_t count) {
        std::lock_guard lock(m_freeLock);
        m_preGenerationCount = count;
    }
    uint32_t PreGenerationCount() const {
        std::lock_guard lock(m_freeLock);
        return m_preGenerationCount;
    }
    void CopyFreeList(std::vector<Generator*>& out) const {
        std::lock_guard lock(m_freeLock);
        out = m_free;
    }

    // A free generator registered under pts for the render path; null, after an error line, when none is free.
    Generator* GetInstantComputeLutGen(int64_t pts) {
        Generator* generator = nullptr;
        {
            std::lock_guard lock(m_freeLock);
            if (m_free.empty()) {
                EngineLog(LogLevel::Error, "SpxController", "E: %s pts=%09lld", "GetInstantComputeLutGen",
                          static_cast<long long>(pts));
                return nullptr;
            }
            generator = m_free.back();
            m_free.pop_back();
        }
        generator->Invalidate();
        std::lock_guard lock(m_inUseLock);
        m_inUse.emplace_back(pts, generator);
        return generator;
    }

    // A free generator for the pre-generation thread, always leaving one for the render path. Waits until two
    // are free; null when Interrupt ends the wait.
    Generator* TakeForPreGeneration() {
        std::unique_lock lock(m_freeLock);
        m_freeCondition.wait(lock, [this] { return m_free.size() >= 2 || m_interrupted; });
        if (m_interrupted) return nullptr;
        Generator* generator = m_free.back();
        m_free.pop_back();
        m_reserved.insert(generator);
        return generator;
    }
    // Ends every wait of TakeForPreGeneration, now and until Resume.
    void Interrupt() {
        {
            std::lock_guard lock(m_freeLock);
            m_interrupted = true;
        }
        m_freeCondition.notify_all();
    }
    void Resume() {
        std::lock_guard lock(m_freeLock);
        m_interrupted = false;
    }

    void RegisterPreGenerated(Generator* generator, int64_t pts) {
        std::lock_guard inUseLock(m_inUseLock);
        m_inUse.emplace_back(pts, generator);
        std::lock_guard freeLock(m_freeLock);
        m_reserved.erase(generator);
    }

    // The first generator registered under pts, or null.
    Generator* FindInUse(int64_t pts) const {
        std::lock_guard lock(m_inUseLock);
        auto entry = std::find_if(m_inUse.begin(), m_inUse.end(), [pts](const Entry& e) { return e.first == pts; });
        return entry == m_inUse.end() ? nullptr : entry->second;
    }

    // Returns the first generator of pts, then every generator of an earlier time; -1 when pts has none.
    int32_t ReleaseGenerator(int64_t pts) {
        Generator* generator = nullptr;
        {
            std::lock_guard lock(m_inUseLock);
            auto entry = std::find_if(m_inUse.begin(), m_inUse.end(), [pts](const Entry& e) { return e.first == pts; });
            if (entry == m_inUse.end()) return -1;
            generator = entry->second;
            generator->ReleaseOutput();
            m_inUse.erase(entry);
        }
        {
            std::lock_guard lock(m_freeLock);
            m_free.push_back(generator);
        }
        m_freeCondition.notify_one();
        ReleaseOlderGenerators(pts);
        return 0;
    }

    void ReleaseOlderGenerators(int64_t pts) {
        std::lock_guard inUseLock(m_inUseLock);
        std::lock_guard freeLock(m_freeLock);
        auto older =
            std::stable_partition(m_inUse.begin(), m_inUse.end(), [pts](const Entry& e) { return e.first >= pts; });
        for (auto entry = older; entry != m_inUse.end(); ++entry) {
            entry->second->ReleaseOutput();
            m_free.push_back(entry->second);
            m_freeCondition.notify_one();
        }
        m_inUse.erase(older, m_inUse.end());
    }

    // Every reserved and in-use generator back to the free list; a reserved one made nothing to release.
    void ReturnAll() {
        std::lock_guard inUseLock(m_inUseLock);
        std::lock_guard freeLock(m_freeLock);
        for (Generator* generator : m_reserved) {
            m_free.push_back(generator);
            m_freeCondition.notify_all();
        }
        m_reserved.clear();
        ReturnInUseLocked();
    }
    // Every in-use generator back to the free list; reserved ones stay with the pre-generation thread.
    void ReturnInUse() {
        std::lock_guard inUseLock(m_inUseLock);
        std::lock_guard freeLock(m_freeLock);
        ReturnInUseLocked();
    }

    // Destroys every generator, wherever it is.
    void Clear() {
        {
            std::lock_guard lock(m_freeLock);
            while (!m_free.empty()) {
                Destroy(m_free.back());
                m_free.pop_back();
            }
        }
        std::lock_guard inUseLock(m_inUseLock);
        while (!m_inUse.empty()) {
            Destroy(m_inUse.back().second);
            m_inUse.pop_back();
        }
        std::lock_guard freeLock(m_freeLock);
        while (!m_reserved.empty()) {
            Destroy(*std::prev(m_reserved.end()));
            m_reserved.erase(std::prev(m_reserved.end()));
        }
    }

    // The configuration push of a commit, to every generator wherever it is.
    void PushConfig(const __control_config_t* config) {
        ForEach([config](Generator* generator) { generator->ApplyConfig(config); });
    }
    // The same through the DM generator's own stage-by-stage push.
    void PushDmConfig(const __control_config_t* config) {
        ForEach([config](Generator* generator) { generator->SetConfig(config); });
    }

    // Visits every generator, free, reserved and in use, under the lock of the list it is on.
    template <class Visit>
    void ForEach(Visit&& visit) {
        {
            std::lock_guard lock(m_freeLock);
            for (Generator* generator : m_free) visit(generator);
            for (Generator* generator : m_reserved) visit(generator);
        }
        std::lock_guard lock(m_inUseLock);
        for (const Entry& entry : m_inUse) visit(entry.second);
    }

    size_t FreeCount() const {
        std::lock_guard lock(m_freeLock);
        return m_free.size();
    }
    size_t InUseCount() const {
        std::lock_guard lock(m_inUseLock);
        return m_inUse.size();
    }
    size_t ReservedCount() const {
        std::lock_guard lock(m_freeLock);
        return m_reserved.size();
    }

private:
    using Entry = std::pair<int64_t, Generator*>;

    static void Destroy(Generator* generator) {
        generator->DestroyResources();
        delete generator;
    }
    void ReturnInUseLocked() {
        for (const Entry& entry : m_inUse) {
            entry.second->ReleaseOutput();
            m_free.push_back(entry.second);
            m_freeCondition.notify_all();
        }
        m_inUse.clear();
    }

    uint32_t m_preGenerationCount = 0; // guarded by m_freeLock
    mutable std::mutex m_freeLock;     // guards m_free, m_reserved, m_interrupted and the count
    std::vector<Generator*> m_free;    // taken from and returned to the back
    mutable std::mutex m_inUseLock;
    std::vector<Entry> m_inUse; // guarded by m_inUseLock, in the order of registration
    std::set<Generator*> m_reserved;
    bool m_interrupted = false;
    std::condition_variable m_freeCondition; // with m_freeLock
};

} // namespace spx
