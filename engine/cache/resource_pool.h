#pragma once

// A fixed set of items made up front by an allocator, each either free or in use. Acquire hands out the
// free item of the lowest address and waits while none is free.
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>

namespace spx {

template <class T, class Allocator>
class ResourcePool {
public:
    explicit ResourcePool(uint64_t capacity, std::shared_ptr<Allocator> allocator = nullptr)
        : m_capacity(capacity), m_allocator(std::move(allocator)) {}
    virtual ~ResourcePool() {
        if (m_allocator)
            for (T item : m_all) m_allocator->Free(item);
    }
    ResourcePool(const ResourcePool&) = delete;
    ResourcePool& operator=(const ResourcePool&) = delete;

    // Makes capacity more items with the allocator, which the pool keeps for freeing them. An item that
    // fails to be made throws out of here; the items made before it stay in the pool and are freed with it.
    virtual void Fill(std::shared_ptr<Allocator> allocator) {
        std::lock_guard lock(m_mutex);
        m_allocator = std::move(allocator);
        for (uint64_t i = 0; i < m_capacity; ++i) {
            T item = m_allocator->Allocate();
            if (!item) throw std::invalid_argument("resource allocator made no item");
            m_all.push_back(item);
            m_free.insert(item);
        }
        m_inUse.clear();
        m_condition.notify_all();
    }

    T Acquire() {
        std::unique_lock lock(m_mutex);
        m_condition.wait(lock, [this] { return !m_free.empty(); });
        T item = *m_free.begin();
        m_free.erase(m_free.begin());
        m_inUse.insert(item);
        return item;
    }

    // Gives an item in use back; an item that is not in use is left alone.
    void Release(T item) {
        std::lock_guard lock(m_mutex);
        if (m_inUse.erase(item) == 0) return;
        m_free.insert(item);
        m_condition.notify_one();
    }

    size_t FreeCount() const {
        std::lock_guard lock(m_mutex);
        return m_free.size();
    }
    size_t InUseCount() const {
        std::lock_guard lock(m_mutex);
        return m_inUse.size();
    }
    size_t ItemCount() const {
        std::lock_guard lock(m_mutex);
        return m_all.size();
    }
    uint64_t Capacity() const { return m_capacity; }

private:
    const uint64_t m_capacity;
    std::list<T> m_all; // in allocation order, the order in which they are freed
    std::set<T> m_free; // by address
    std::set<T> m_inUse;
    std::shared_ptr<Allocator> m_allocator;
    mutable std::mutex m_mutex; // guards the collections; taken after the cache's lock
    std::condition_variable m_condition;
};

} // namespace spx
