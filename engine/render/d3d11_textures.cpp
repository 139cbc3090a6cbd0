/*
 * Creates textures and buffers together with their views, and tells whether a texture is
 * hardware-protected. The two input-view functions build CPU-writable textures, then pass the
 * result through HandOver, which logs a failure and returns its HRESULT; the two functions that
 * also make a read-write view build GPU-writable resources and throw instead. In both styles the
 * outputs are nulled first and filled only after every creation has succeeded, so a failed call
 * never leaves the caller with a partial set.
 */
#include "engine/render/d3d11_textures.h"

#include <wrl/client.h>

#include "engine/log/sx_log.h"
#include "engine/render/d3d11_error.h"

namespace spx {
namespace {

using Microsoft::WRL::ComPtr;

// The code is printed as an unsigned decimal: E_INVALIDARG, 0x80070057, appears as 2147942487.
void LogViewFailure(const char* function, HRESULT hr) {
    EngineLog(LogLevel::Error, SXLogW::kTag, "%s failed hr=%u", function, static_cast<UINT>(hr));
}

// Overwrites without releasing, so a reference the caller still held in that pointer would be
// lost.
template <class T>
void Clear(T** out) {
    if (out) *out = nullptr;
}

// The read view of a texture just made, unless its creation failed or no view is asked for; on success both go
// to the caller, and a failure is logged under the creating function's name.
template <class Texture>
HRESULT HandOver(const char* function, HRESULT hr, ComPtr<Texture>& made, const D3D11_SHADER_RESOURCE_VIEW_DESC& view,
                 ID3D11Device* device, Texture** texture, ID3D11ShaderResourceView** readView) {
    ComPtr<ID3D11ShaderResourceView> madeView;
    // A failed texture creation skips the view and keeps its own code in hr, so the log shows the
    // first failure.
    if (SUCCEEDED(hr) && readView) hr = device->CreateShaderResourceView(made.Get(), &view, &madeView);
    if (FAILED(hr)) {
        LogViewFailure(function, hr);
        return hr;
    }
    // When no texture pointer is given, the creating function's local owner drops its reference on
    // return, and the view alone keeps the texture alive through the reference it holds.
    if (texture) *texture = made.Detach();
    if (readView) *readView = madeView.Detach();
    return hr;
}

} // namespace

HRESULT Create2DInputView(const void* pixels, UINT rowPitch, UINT width, UINT height, DXGI_FORMAT format,
                          ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D** texture,
                          ID3D11ShaderResourceView** readView, UINT extraBindFlags) {
    Clear(texture);
    Clear(readView);
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc = {1, 0};
    // Dynamic usage lets the CPU rewrite the texture through Map, but D3D11 allows such a resource
    // only as pipeline input, so extraBindFlags can't ask for a render target or unordered access.
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = extraBindFlags | (readView ? D3D11_BIND_SHADER_RESOURCE : 0u);
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    const D3D11_SUBRESOURCE_DATA initial{pixels, rowPitch, 0};
    ComPtr<ID3D11Texture2D> made;
    const HRESULT hr = device->CreateTexture2D(&desc, pixels ? &initial : nullptr, &made);
    D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = format;
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    view.Texture2D = {0, 1};
    return HandOver("spx::Create2DInputView", hr, made, view, device, texture, readView);
}

HRESULT Create3DInputView(const void* data, UINT rowPitch, UINT width, UINT height, UINT depth, DXGI_FORMAT format,
                          ID3D11Device* device, ID3D11Texture3D** texture, ID3D11ShaderResourceView** readView) {
    Clear(texture);
    Clear(readView);
    D3D11_TEXTURE3D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.Depth = depth;
    desc.MipLevels = 1;
    desc.Format = format;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    // The depth pitch assumes slices packed without gaps: 33 by 33 texels of 8 bytes give a row
    // pitch of 264 and a slice of 264 * 33 = 8712 bytes.
    const D3D11_SUBRESOURCE_DATA initial{data, rowPitch, rowPitch * height};
    ComPtr<ID3D11Texture3D> made;
    const HRESULT hr = device->CreateTexture3D(&desc, data ? &initial : nullptr, &made);
    D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = format;
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
    view.Texture3D = {0, 1};
    return HandOver("spx::Create3DInputView", hr, made, view, device, texture, readView);
}

void CreateTexture3DWithViews(const void* data, UINT rowPitch, UINT width, UINT height, UINT depth, DXGI_FORMAT format,
                              ID3D11Device* device, ID3D11Texture3D** texture, ID3D11ShaderResourceView** readView,
                              ID3D11UnorderedAccessView** readWriteView) {
    Clear(texture);
    Clear(readView);
    Clear(readWriteView);
    D3D11_TEXTURE3D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.Depth = depth;
    desc.MipLevels = 1;
    desc.Format = format;
    // Unordered access rules out dynamic usage, so this texture has default usage and no CPU
    // access; after creation its contents change through shaders or commands on a context.
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
    const D3D11_SUBRESOURCE_DATA initial{data, rowPitch, rowPitch * height};
    ComPtr<ID3D11Texture3D> made;
    ThrowIfFailed(device->CreateTexture3D(&desc, data ? &initial : nullptr, &made));

    D3D11_SHADER_RESOURCE_VIEW_DESC readDesc{};
    readDesc.Format = format;
    readDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
    readDesc.Texture3D = {0, 1};
    ComPtr<ID3D11ShaderResourceView> read;
    ThrowIfFailed(device->CreateShaderResourceView(made.Get(), &readDesc, &read));

    D3D11_UNORDERED_ACCESS_VIEW_DESC writeDesc{};
    writeDesc.Format = format;
    writeDesc.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE3D;
    // Mip 0, from depth slice 0, all slices: a compute shader can write the whole volume through
    // this one view.
    writeDesc.Texture3D = {0, 0, depth};
    ComPtr<ID3D11UnorderedAccessView> write;
    ThrowIfFailed(device->CreateUnorderedAccessView(made.Get(), &writeDesc, &write));

    *texture = made.Detach();
    *readView = read.Detach();
    *readWriteView = write.Detach();
}

// The default covers four 16-bit channels, such as R16G16B16A16_FLOAT. A further format whose
// element is not 8 bytes needs its own case, or CreateBufferWithViews would give its views a wrong
// element count.
UINT LutBufferElementBytes(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return 16;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM: return 4;
    default: return 8;
    }
}

void CreateBufferWithViews(UINT byteSize, DXGI_FORMAT format, ID3D11Device* device, ID3D11Buffer** buffer,
                           ID3D11ShaderResourceView** readView, ID3D11UnorderedAccessView** readWriteView,
                           const void* initialData) {
    Clear(buffer);
    Clear(readView);
    Clear(readWriteView);
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = byteSize;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
    const D3D11_SUBRESOURCE_DATA initial{initialData, 0, 0};
    ComPtr<ID3D11Buffer> made;
    ThrowIfFailed(device->CreateBuffer(&desc, initialData ? &initial : nullptr, &made));

    // Buffer views count elements, not bytes: a 33-point cube of 16-byte elements takes 574992
    // bytes, and 574992 / 16 = 35937 elements. The division drops a remainder, so stray bytes at
    // the end lie outside both views.
    const UINT elements = byteSize / LutBufferElementBytes(format);
    D3D11_SHADER_RESOURCE_VIEW_DESC readDesc{};
    readDesc.Format = format;
    readDesc.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    readDesc.Buffer.FirstElement = 0;
    readDesc.Buffer.NumElements = elements;
    ComPtr<ID3D11ShaderResourceView> read;
    ThrowIfFailed(device->CreateShaderResourceView(made.Get(), &readDesc, &read));

    D3D11_UNORDERED_ACCESS_VIEW_DESC writeDesc{};
    writeDesc.Format = format;
    writeDesc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    writeDesc.Buffer = {0, elements, 0};
    ComPtr<ID3D11UnorderedAccessView> write;
    ThrowIfFailed(device->CreateUnorderedAccessView(made.Get(), &writeDesc, &write));

    *buffer = made.Detach();
    *readView = read.Detach();
    *readWriteView = write.Detach();
}

bool IsTextureHardwareProtected(ID3D11Texture2D* texture) {
    // Null counts as unprotected. The flag is fixed when a texture is created, so the answer holds
    // for its whole life.
    if (!texture) return false;
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    return (desc.MiscFlags & D3D11_RESOURCE_MISC_HW_PROTECTED) != 0;
}

} // namespace spx
