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
    // The one item of a generator without a cache, which every Execute computes into: taken from the allocator
    // (made first when there is none) unless one is held, and handed out as the output.
    template <class Item>
    void TakeOwnItem(Item*& own, Item*& output) {
        if (!m_allocator) CreateAllocator();
        if (!own) own = m_allocator->Allocate();
        output = own;
    }
    // Gives the own item back to the allocator; the output goes with it.
    template <class Item>
    void FreeOwnItem(Item*& own, Item*& output) {
        if (own && m_allocator) m_allocator->Free(own);
        output = own = nullptr;
    }
    // An own item keeps the sizes, format and kind it was made with, so a new allocator makes a held one again.
    // The old one goes before the new one is made, so that a failed creation leaves no freed item behind.
    template <class Item>
    void RenewOwnItem(Item*& own, Item*& output) {
        if (!own) return;
        FreeOwnItem(own, output);
        TakeOwnItem(own, output);
    }

    std::shared_ptr<Allocator> m_allocator;
};

} // namespace spx
