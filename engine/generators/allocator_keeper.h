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
    std::shared_ptr<Allocator> m_allocator;
};

} // namespace spx
