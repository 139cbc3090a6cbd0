#pragma once

// The part of a generator that owns the allocator of its table items.
#include <memory>

namespace spx {

template <class Allocator>
class AllocatorKeeper {
public:
    virtual ~AllocatorKeeper() = default;
    // Builds the allocator from the generator's LUT size, format and device, and replaces the held one.
    virtual void CreateAllocator() = 0;

    const std::shared_ptr<Allocator>& GetAllocator() const { return m_allocator; }

protected:
    // The generator's own item, taken from the allocator (made first when there is none) unless one is held.
    template <class Item>
    void TakeOwnItem(Item*& own) {
        if (!m_allocator) CreateAllocator();
        if (!own) own = m_allocator->Allocate();
    }
    // Gives the generator's own item back to the allocator.
    template <class Item>
    void FreeOwnItem(Item*& own) {
        if (own && m_allocator) m_allocator->Free(own);
        own = nullptr;
    }

    std::shared_ptr<Allocator> m_allocator;
};

} // namespace spx
