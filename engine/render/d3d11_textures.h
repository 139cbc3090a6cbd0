#pragma once

// The functions with which the LUT allocators and the frame processor make their textures and buffers.
// The two view creators report a failure by its code, after logging it; the others throw "MyD3D11Exception".
// A failure leaves every output empty and nothing created behind.
#include <cstdint>

#include <d3d11.h>

namespace spx {

// A dynamic, CPU-writable 2D texture of one level and slice, bound with extraBindFlags and, when a read view
// is asked for, as a shader resource.
HRESULT Create2DInputView(const void* pixels, UINT rowPitch, UINT width, UINT height, DXGI_FORMAT format,
                          ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D** texture,
                          ID3D11ShaderResourceView** readView, UINT extraBindFlags);
// A dynamic, CPU-writable 3D texture of one level with its read view; data rows are rowPitch apart and
// slices rowPitch x height.
HRESULT Create3DInputView(const void* data, UINT rowPitch, UINT width, UINT height, UINT depth, DXGI_FORMAT format,
                          ID3D11Device* device, ID3D11Texture3D** texture, ID3D11ShaderResourceView** readView);
// A 3D texture that shaders read and write, with a read view and a read-write view over all slices.
void CreateTexture3DWithViews(const void* data, UINT rowPitch, UINT width, UINT height, UINT depth, DXGI_FORMAT format,
                              ID3D11Device* device, ID3D11Texture3D** texture, ID3D11ShaderResourceView** readView,
                              ID3D11UnorderedAccessView** readWriteView);
// A typed buffer that shaders read and write, viewed as byteSize / element size elements of the format.
void CreateBufferWithViews(UINT byteSize, DXGI_FORMAT format, ID3D11Device* device, ID3D11Buffer** buffer,
                           ID3D11ShaderResourceView** readView, ID3D11UnorderedAccessView** readWriteView,
                           const void* initialData);

// Bytes per element of a typed LUT buffer in the format.
UINT LutBufferElementBytes(DXGI_FORMAT format);

bool IsTextureHardwareProtected(ID3D11Texture2D* texture);

} // namespace spx
