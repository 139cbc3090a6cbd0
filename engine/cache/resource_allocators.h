#pragma once

// The allocators that make the items of a LUT pool. A pool calls Allocate once per item when it is filled and
// Free once per item when it is destroyed; nothing is created while frames are processed.
#include <cstdint>
#include <cstring>
#include <memory>

#include <d3d11.h>
#include <wrl/client.h>

#include "engine/cache/resource_items.h"

namespace spx {

template <class T>
class ResourceAllocator {
public:
    using ItemType = T;

    virtual ~ResourceAllocator() = default;
    virtual T Allocate() = 0;
    virtual void Free(T item) = 0;
};

// The shape of the GPU tables an allocator makes. The generators fill the fields when they build it.
class D3D11TextureAllocatorBase : public ResourceAllocator<D3DTextureResourceType*> {
public:
    enum Kind : uint32_t { kBuffer = 0, k1D = 1, k2D = 2, k3D = 3 };

    virtual void Set1D(ID3D11Device* device, uint32_t width, uint32_t format);
    virtual void Set2D(ID3D11Device* device, uint32_t width, uint32_t height, uint32_t format);
    virtual void Set3D(ID3D11Device* device, uint32_t width, uint32_t height, uint32_t depth, uint32_t format);

    uint32_t kind = kBuffer;
    Microsoft::WRL::ComPtr<ID3D11Device> device; // held, so that the items can be freed after their users left
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t format = 0; // a DXGI_FORMAT
    uint32_t bufferBytes = 0;
};

// CPU-written tables: dynamic 3D textures with a read view. Only the 3D kind makes items; any other gives null.
class D3D11TextureInputAllocator final : public D3D11TextureAllocatorBase {
public:
    D3DTextureResourceType* Allocate() override;
    void Free(D3DTextureResourceType* item) override;
};

// Shader-written tables: a 3D texture, or for kind 0 a typed buffer of bufferBytes, each with a read and a
// read-write view. Items are D3DTextureResourceTypeUAV.
class D3D11TextureOutput3dUAVAllocator final : public D3D11TextureAllocatorBase {
public:
    D3DTextureResourceType* Allocate() override;
    void Free(D3DTextureResourceType* item) override;
};

// CPU records, zero-filled.
template <class Record>
class MemAllocator final : public ResourceAllocator<Record*> {
public:
    Record* Allocate() override { return new Record{}; }
    void Free(Record* item) override { delete item; }
};

// Whether two allocators make items of one shape, so that the items of either can hold the tables of the other.
inline bool SameItemShape(const D3D11TextureAllocatorBase& a, const D3D11TextureAllocatorBase& b) {
    return a.kind == b.kind && a.device == b.device && a.width == b.width && a.height == b.height &&
           a.depth == b.depth && a.format == b.format && a.bufferBytes == b.bufferBytes;
}
template <class Record>
constexpr bool SameItemShape(const MemAllocator<Record>&, const MemAllocator<Record>&) {
    return true;
}

} // namespace spx
