#pragma once

// The drawing resources that every renderer of one device shares: the full-screen quad in two orientations,
// the two samplers, the quad's vertex shader and its input layout.
//
// A device's record is made by InitD3DSharedResources and given up by DeInitD3DSharedResources, once per
// call of Init: two hosts on one device each keep the record until each has given it up. A renderer holds
// the record it found for as long as it lives, and the record holds its device, so neither goes away under
// a user.
#include <cstdint>
#include <memory>

#include <d3d11.h>
#include <wrl/client.h>

namespace spx {

struct D3DSharedResources {
    Microsoft::WRL::ComPtr<ID3D11Device> device;
    Microsoft::WRL::ComPtr<ID3D11SamplerState> linearSampler;
    Microsoft::WRL::ComPtr<ID3D11SamplerState> pointSampler;
    Microsoft::WRL::ComPtr<ID3D11VertexShader> vertexShader;
    Microsoft::WRL::ComPtr<ID3D11InputLayout> inputLayout;
    Microsoft::WRL::ComPtr<ID3D11Buffer> quad;
    Microsoft::WRL::ComPtr<ID3D11Buffer> turnedQuad; // texture coordinates turned by 180 degrees
    UINT stride = 0;
    UINT offset = 0;
};

// One vertex of the quad: position x, y, z, w, then texture u, v.
struct QuadVertex {
    float position[4];
    float texcoord[2];
};
static_assert(sizeof(QuadVertex) == 24);
constexpr UINT kQuadVertexCount = 4;

// Throws "MyD3D11Exception" when a creation fails; the device then has no new record.
void InitD3DSharedResources(ID3D11Device* device);
void DeInitD3DSharedResources(ID3D11Device* device);

// The device's record, or null.
std::shared_ptr<const D3DSharedResources> FindD3DSharedResources(ID3D11Device* device);

// Each gives added references, or nulls and zeros when the device has no record.
void GetSharedQuad(ID3D11Device* device, ID3D11Buffer** buffer, UINT* stride, UINT* offset);
void GetSharedRotatedQuad(ID3D11Device* device, ID3D11Buffer** buffer, UINT* stride, UINT* offset);
void GetSharedSamplers(ID3D11Device* device, ID3D11SamplerState** linear, ID3D11SamplerState** point);
void GetSharedVertexShader(ID3D11Device* device, ID3D11VertexShader** shader, ID3D11InputLayout** layout);

} // namespace spx
