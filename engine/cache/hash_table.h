#pragma once

// The keyed LUT cache of one generator kind: a fixed pool of items and a map from key to the item that holds
// its table. A hit raises the entry's score by one up to the capacity; each eviction ages every unreferenced
// entry by one point and takes the one of lowest score, so the cache keeps what is used often and lets go
// of what was used long ago. Referenced entries are never evicted.
//
// The operations that lend an item are balanced by those that give it back: every hit and every Insert
// takes one reference, which one Release returns, and a miss item that never became a table goes back to
// the pool with Discard.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "engine/cache/lut_keys.h"
#include "engine/cache/resource_pool.h"
#include "engine/log/sx_log.h"

namespace spx {

// The logger tag of a cache's lines, by the kind of its key.
template <class Key>
inline constexpr const char* kCacheLogTag = "SpxGenericTag";
template <>
inline constexpr const char* kCacheLogTag<ComposerKey> = "SpxControllerD3D11";
template <>
inline constexpr const char* kCacheLogTag<ComboKey> = "SpxControllerD3D11";
template <>
inline constexpr const char* kCacheLogTag<DmCvmKey> = "DmLutGen";
template <>
inline constexpr const char* kCacheLogTag<DmOeotfKey> = "DmLutGen";

template <class Key, class T, class Allocator>
class HashTableBase {
public:
    struct EntryState {
        T item;
        uint32_t references;
        int32_t score;
    };

    HashTableBase(uint64_t capacity, const char* name, std::shared_ptr<Allocator> allocator)
        : m_capacity(capacity), m_name(name), m_pool(capacity, std::move(allocator)), m_entries(8), m_evictable(8) {
        m_entries.max_load_factor(1.0f);
        m_evictable.max_load_factor(1.0f);
    }

    // Fills the pool again with the stored allocator, when there is one.
    virtual void Fill() {
        std::lock_guard lock(m_mutex);
        if (m_allocator) m_pool.Fill(m_allocator);
    }
    // Stores the allocator and fills the pool with it.
    virtual void SetAllocator(std::shared_ptr<Allocator> allocator) {
        std::lock_guard lock(m_mutex);
        m_allocator = std::move(allocator);
        m_pool.Fill(m_allocator);
    }
    virtual ~HashTableBase() = default;
    HashTableBase(const HashTableBase&) = delete;
    HashTableBase& operator=(const HashTableBase&) = delete;

    // A hit gives the cached item with one reference taken and returns true. A miss gives a free pool item
    // for the caller to fill and returns false; the caller then Inserts or Discards it. While every item is
    // referenced a miss waits for a Release.
    bool GetItem(const Key& key, T& out) {
        std::unique_lock lock(m_mutex);
        if (auto found = m_entries.find(key); found != m_entries.end()) {
            Entry& entry = found->second;
            if (++entry.references == 1) m_evictable.erase(&*found);
            if (entry.score < Ceiling()) ++entry.score;
            out = entry.item;
            return true;
        }
        m_condition.wait(lock, [this] { return m_pool.FreeCount() != 0 || !m_evictable.empty(); });
        if (m_pool.FreeCount() == 0 && !Evict())
            EngineLog(LogLevel::Error, kCacheLogTag<Key>, "S: GetItem<HT:%s> key=%p no free hash available", m_name,
                      reinterpret_cast<void*>(static_cast<uintptr_t>(key.Crc())));
        out = m_pool.Acquire();
        return false;
    }

    // Records a filled miss item under the key with one reference and returns it. When another caller has
    // recorded the key meanwhile, its entry stays: the item given goes back to the pool and the recorded one
    // is returned with a reference taken, so that the caller's one Release balances either way.
    [[nodiscard]] T Insert(const Key& key, T item) {
        std::lock_guard lock(m_mutex);
        auto [found, inserted] = m_entries.try_emplace(key, Entry{item, 1, 1});
        if (inserted) return item;
        m_pool.Release(item);
        m_condition.notify_one();
        Entry& entry = found->second;
        if (++entry.references == 1) m_evictable.erase(&*found);
        if (entry.score < Ceiling()) ++entry.score;
        return entry.item;
    }

    // Gives back a miss item that holds no table (its generation failed).
    void Discard(T item) {
        std::lock_guard lock(m_mutex);
        m_pool.Release(item);
        m_condition.notify_one();
    }

    // Returns one reference of the key's entry; at none the entry becomes evictable. A key that is absent,
    // or whose entry holds no reference, changes nothing.
    void Release(const Key& key) {
        std::lock_guard lock(m_mutex);
        auto found = m_entries.find(key);
        if (found == m_entries.end() || found->second.references == 0) return;
        if (--found->second.references == 0) {
            m_evictable.insert(&*found);
            m_condition.notify_one();
        }
    }

    // Makes every entry unreferenced.
    void ReleaseAll() {
        std::lock_guard lock(m_mutex);
        for (Slot& slot : m_entries) {
            if (slot.second.references == 0) continue;
            slot.second.references = 0;
            m_evictable.insert(&slot);
        }
    }

    // The entry of a key, without touching it.
    std::optional<EntryState> Peek(const Key& key) const {
        std::lock_guard lock(m_mutex);
        auto found = m_entries.find(key);
        if (found == m_entries.end()) return std::nullopt;
        return EntryState{found->second.item, found->second.references, found->second.score};
    }
    size_t EntryCount() const {
        std::lock_guard lock(m_mutex);
        return m_entries.size();
    }
    // The allocator that made the pool's items; null before SetAllocator.
    const std::shared_ptr<Allocator>& GetAllocator() const { return m_allocator; }
    size_t FreeCount() const { return m_pool.FreeCount(); }
    size_t ItemCount() const { return m_pool.ItemCount(); }
    uint64_t Capacity() const { return m_capacity; }
    const char* Name() const { return m_name; }

private:
    struct Entry {
        T item;
        uint32_t references;
        int32_t score;
    };
    using Hasher = typename Key::Hasher;
    using Map = std::unordered_map<Key, Entry, Hasher>;
    using Slot = typename Map::value_type;

    int32_t Ceiling() const { return static_cast<int32_t>(m_capacity); }

    // Frees the unreferenced entry of lowest score, the first visited among equals, and ages the others.
    bool Evict() {
        if (m_evictable.empty()) return false;
        Slot* candidate = *m_evictable.begin();
        int64_t lowest = static_cast<int64_t>(m_capacity) + 1;
        for (Slot* slot : m_evictable) {
            Entry& entry = slot->second;
            if (entry.score < lowest) {
                candidate = slot;
                lowest = entry.score;
            }
            if (entry.score != 0) --entry.score;
        }
        const T item = candidate->second.item;
        m_evictable.erase(candidate);
        m_entries.erase(m_entries.find(candidate->first));
        m_pool.Release(item);
        return true;
    }

    const uint64_t m_capacity; // pool items, and the ceiling of a score
    const char* m_name;        // a literal, for log lines
    std::shared_ptr<Allocator> m_allocator;
    ResourcePool<T, Allocator> m_pool;
    Map m_entries;
    // The entries without references. Map nodes stay put until erased, so the set holds them by address and
    // needs no second hash of their keys; its order, by address, is as fixed as any.
    std::unordered_set<Slot*> m_evictable;
    mutable std::mutex m_mutex;          // the cache lock; taken before the pool's
    std::condition_variable m_condition; // a miss waits here while nothing is free or evictable
};

} // namespace spx
