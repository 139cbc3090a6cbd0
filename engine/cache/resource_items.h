#pragma once

// The items of the LUT pools: one GPU table (a 3D texture or a buffer) with its views.
#include <cstdint>
#include <vector>

#include <d3d11.h>
#include <wrl/client.h>

namespace spx {

struct D3DTextureResourceType {
    virtual ~D3DTextureResourceType() = default;

    Microsoft::WRL::ComPtr<ID3D11Resource> resource; // a 3D texture or a buffer
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> readView;
};

// Items of the input allocator: tables written by mapping on the CPU and read by shaders. The per-slice
// render-target slots are made empty and stay so.
struct D3DTextureResourceTypeRTV : D3DTextureResourceType {
    explicit D3DTextureResourceTypeRTV(uint32_t sliceCount) : depth(sliceCount), sliceViews(sliceCount) {}

    uint32_t depth;
    std::vector<Microsoft::WRL::ComPtr<ID3D11RenderTargetView>> sliceViews;
};

// Items of the output allocator: tables that a compute shader writes.
struct D3DTextureResourceTypeUAV : D3DTextureResourceType {
    Microsoft::WRL::ComPtr<ID3D11UnorderedAccessView> readWriteView;
};

// The read-write view of an item of the output allocator; null for any other item.
inline ID3D11UnorderedAccessView* ReadWriteViewOf(D3DTextureResourceType* item) {
    auto* writable = dynamic_cast<D3DTextureResourceTypeUAV*>(item);
    return writable ? writable->readWriteView.Get() : nullptr;
}

} // namespace spx
