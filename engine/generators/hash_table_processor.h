#pragma once

// The part of a generator that shares its kind's keyed cache. ExecuteCached runs the cached generation: build
// the key, take a hit, or fill a miss item and record it. Each generation holds at most one reference, which
// ReleaseHeld returns exactly once; a fill that throws gives its item back to the pool, so that a run of
// failures never drains it.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "engine/cache/hash_table.h"
#include "engine/cache/resource_allocators.h"
#include "engine/generators/allocator_keeper.h"

namespace spx {

template <class Allocator, class Key, class Record, class T>
class HashTableProcessor {
public:
    using Cache = HashTableBase<Key, T, Allocator>;
    static_assert(std::is_same_v<typename Key::RecordType, Record>);

    explicit HashTableProcessor(AllocatorKeeper<Allocator>* keeper) : m_keeper(keeper) {}
    virtual ~HashTableProcessor() { ReleaseHeld(); }
    HashTableProcessor(const HashTableProcessor&) = delete;
    HashTableProcessor& operator=(const HashTableProcessor&) = delete;

    // Fills m_key from the frame's inputs and the configuration.
    virtual void BuildKey() = 0;

    // A new cache of the capacity over the keeper's allocator (made first when there is none), its pool
    // filled at once. Throws when an item cannot be made; the cache held before then stays.
    void CreateCache(uint64_t capacity, const char* name) {
        if (!m_keeper->GetAllocator()) m_keeper->CreateAllocator();
        auto cache = std::make_shared<Cache>(capacity, name, m_keeper->GetAllocator());
        cache->SetAllocator(m_keeper->GetAllocator());
        m_cache = std::move(cache);
    }
    const std::shared_ptr<Cache>& GetCache() const { return m_cache; }
    // Shares another generator's cache. A reference still held stays with the cache it came from, which lives
    // on until ReleaseHeld returns it.
    void SetCache(std::shared_ptr<Cache> cache) { m_cache = std::move(cache); }
    void ShareCaches(const HashTableProcessor& other) { SetCache(other.GetCache()); }

    // Whether the pool's items have the shape (sizes, format, texture or buffer) of the tables that the keeper's
    // allocator makes now, which a commit may have changed after the cache was made; true without a cache.
    bool CachesFitTables() const {
        if (!m_cache) return true;
        const std::shared_ptr<Allocator>& made = m_cache->GetAllocator();
        const std::shared_ptr<Allocator>& now = m_keeper->GetAllocator();
        return !made || !now || SameItemShape(*made, *now);
    }
    // A cache whose items no longer fit is replaced by an empty one of the same capacity and name, whose items
    // have the new shape: the tables of the old one were made for another configuration.
    void RenewReshapedCaches() {
        if (!CachesFitTables()) CreateCache(m_cache->Capacity(), m_cache->Name());
    }

    Key& GetKey() { return m_key; }
    bool HoldsReference() const { return m_heldCache != nullptr; }

    // Returns the reference that the last generation took; nothing when it took none or gave it back already.
    void ReleaseHeld() {
        if (!m_heldCache) return;
        m_heldCache->Release(m_heldKey);
        m_heldCache.reset();
    }

protected:
    // Builds the key and looks it up. On a hit output is the cached item; on a miss fill(item) computes the
    // table into a free pool item, which is then recorded. Returns whether it was a hit. When fill throws, the item
    // goes back to the pool, output is null and the exception goes on. A reference still held from an earlier
    // generation is returned first.
    template <class Fill>
    bool ExecuteCached(T& output, Fill&& fill) {
        ReleaseHeld();
        output = T{};
        BuildKey();
        std::shared_ptr<Cache> cache = m_cache;
        if (!cache) throw std::logic_error("a cached generation without a cache");
        // The fills write as many nodes as the configuration gives: an item of another shape would be written
        // past its end, or hold a table that is read as another one.
        if (!CachesFitTables()) throw std::logic_error("a cached generation into items of another shape");
        T item{};
        if (cache->GetItem(m_key, item)) {
            Hold(cache);
            output = item;
            return true;
        }
        try {
            fill(item);
        } catch (...) {
            cache->Discard(item);
            throw;
        }
        output = cache->Insert(m_key, item);
        Hold(cache);
        return false;
    }

    std::shared_ptr<Cache> m_cache;
    AllocatorKeeper<Allocator>* m_keeper;
    Key m_key;

private:
    void Hold(const std::shared_ptr<Cache>& cache) {
        m_heldKey = m_key;
        m_heldCache = cache;
    }

    Key m_heldKey;                      // the key whose reference is held
    std::shared_ptr<Cache> m_heldCache; // the cache it is held in, kept alive until it is returned
};

} // namespace spx
