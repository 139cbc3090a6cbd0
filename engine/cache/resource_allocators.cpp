/*
 * Makes and frees the GPU tables of the LUT pools from a shape recorded beforehand. A Set call
 * stores the kind, sizes, format and a counted reference to the device, and Allocate reads those
 * fields for each item, so the shape must be set before a pool is filled. A new item is held by a
 * unique_ptr until its creation calls are done, then leaves as a raw pointer that Free deletes.
 */
#include "engine/cache/resource_allocators.h"

#include <memory>

#include "engine/render/d3d11_error.h"
#include "engine/render/d3d11_textures.h"

namespace spx {

using Microsoft::WRL::ComPtr;

void D3D11TextureAllocatorBase::Set1D(ID3D11Device* d3dDevice, uint32_t w, uint32_t f) {
    kind = k1D;
    device = d3dDevice;
    width = w;
    // Dimensions the kind lacks are zeroed, because SameItemShape compares them whatever the kind.
    height = 0;
    depth = 0;
    format = f;
}

void D3D11TextureAllocatorBase::Set2D(ID3D11Device* d3dDevice, uint32_t w, uint32_t h, uint32_t f) {
    kind = k2D;
    device = d3dDevice;
    width = w;
    height = h;
    depth = 0;
    format = f;
}

void D3D11TextureAllocatorBase::Set3D(ID3D11Device* d3dDevice, uint32_t w, uint32_t h, uint32_t d, uint32_t f) {
    kind = k3D;
    device = d3dDevice;
    width = w;
    height = h;
    depth = d;
    format = f;
}

D3DTextureResourceType* D3D11TextureInputAllocator::Allocate() {
    if (kind != k3D) return nullptr;
    auto item = std::make_unique<D3DTextureResourceTypeRTV>(depth);
    ComPtr<ID3D11Texture3D> texture;
    // A throw from here leaves nothing behind: the unique_ptr deletes the unfinished item as the
    // exception passes to the pool's Fill.
    if (FAILED(Create3DInputView(nullptr, 0, width, height, depth, static_cast<DXGI_FORMAT>(format), device.Get(),
                                 &texture, &item->readView)))
        ThrowD3D11Exception();
    item->resource = texture;
    return item.release();
}

void D3D11TextureInputAllocator::Free(D3DTextureResourceType* item) {
    if (!item) return;
    item->readView.Reset();
    item->resource.Reset();
    delete item;
}

D3DTextureResourceType* D3D11TextureOutput3dUAVAllocator::Allocate() {
    auto item = std::make_unique<D3DTextureResourceTypeUAV>();
    const auto dxgiFormat = static_cast<DXGI_FORMAT>(format);
    if (kind == k3D) {
        ComPtr<ID3D11Texture3D> texture;
        CreateTexture3DWithViews(nullptr, 0, width, height, depth, dxgiFormat, device.Get(), &texture, &item->readView,
                                 &item->readWriteView);
        item->resource = texture;
    } else if (bufferBytes != 0) {
        ComPtr<ID3D11Buffer> buffer;
        CreateBufferWithViews(bufferBytes, dxgiFormat, device.Get(), &buffer, &item->readView, &item->readWriteView,
                              nullptr);
        item->resource = buffer;
    }
    return item.release();
}

void D3D11TextureOutput3dUAVAllocator::Free(D3DTextureResourceType* item) {
    if (!item) return;
    // The pool hands items back as the base type, which has no read-write view, so the cast is
    // needed to reach it.
    if (auto* writable = dynamic_cast<D3DTextureResourceTypeUAV*>(item)) writable->readWriteView.Reset();
    item->readView.Reset();
    item->resource.Reset();
    delete item;
}

} // namespace spx
