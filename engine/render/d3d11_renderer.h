#pragma once

// The base of every engine object that draws or dispatches on a device: the frame processor and the GPU LUT
// generators. It binds the device's shared quad, vertex shader and samplers around the caller's shaders, and
// makes the views and buffers they draw with. Every failed creation throws "MyD3D11Exception".
#include <cstdint>
#include <memory>

#include <d3d11.h>
#include <wrl/client.h>

#include "engine/render/d3d_shared_resources.h"

namespace spx {

class D3D11Renderer {
public:
    D3D11Renderer(ID3D11Device* device, ID3D11DeviceContext* context);
    virtual ~D3D11Renderer();
    D3D11Renderer(const D3D11Renderer&) = delete;
    D3D11Renderer& operator=(const D3D11Renderer&) = delete;

    // Takes the device's shared record, when there is one.
    virtual void Initialize();
    // Derived renderers release their own resources here.
    virtual void Release();

    void SetViewport(float width, float height, float left, float top);

    void DrawQuad(UINT readViewCount, ID3D11ShaderResourceView* const* readViews, ID3D11PixelShader* pixelShader,
                  UINT samplerCount, UINT constantBufferCount, ID3D11Buffer* const* constantBuffers, UINT viewportCount,
                  const D3D11_VIEWPORT* viewports, UINT renderTargetCount,
                  ID3D11RenderTargetView* const* renderTargets);
    // One sampler, no constant buffer, the renderer's own viewport.
    void DrawQuad(UINT readViewCount, ID3D11ShaderResourceView* const* readViews, ID3D11PixelShader* pixelShader,
                  UINT renderTargetCount, ID3D11RenderTargetView* const* renderTargets);
    void DrawQuadWith(ID3D11InputLayout* inputLayout, ID3D11Buffer* vertexBuffer, UINT stride, UINT offset,
                      ID3D11VertexShader* vertexShader, UINT readViewCount, ID3D11ShaderResourceView* const* readViews,
                      ID3D11PixelShader* pixelShader, UINT samplerCount, ID3D11SamplerState* const* samplers,
                      UINT constantBufferCount, ID3D11Buffer* const* constantBuffers, UINT viewportCount,
                      const D3D11_VIEWPORT* viewports, UINT renderTargetCount,
                      ID3D11RenderTargetView* const* renderTargets);
    void Dispatch(UINT readWriteViewCount, ID3D11UnorderedAccessView* const* readWriteViews,
                  ID3D11ComputeShader* shader, UINT readViewCount, ID3D11ShaderResourceView* const* readViews,
                  UINT samplerCount, UINT constantBufferCount, ID3D11Buffer* const* constantBuffers, UINT groupsX,
                  UINT groupsY, UINT groupsZ);

    // Dynamic and CPU-writable, or with isStatic default usage without CPU access.
    void CreateConstantBuffer(UINT byteSize, const void* initialData, ID3D11Buffer** buffer, bool isStatic);
    // Luma and chroma views of a video texture (NV12, P010, P016), or of one slice of an array of them; other
    // formats get none. The width and height are those of the luma plane.
    void CreatePlaneViews(ID3D11Texture2D* texture, UINT arraySlice, ID3D11ShaderResourceView** luma,
                          ID3D11ShaderResourceView** chroma, UINT* width, UINT* height);
    void CreateInputView(ID3D11Texture2D* texture, ID3D11ShaderResourceView** view, UINT* width, UINT* height);
    // A render-target view of one slice; records the output size and format.
    void CreateOutputView(ID3D11Texture2D* texture, UINT arraySlice, ID3D11RenderTargetView** view, UINT* width,
                          UINT* height, DXGI_FORMAT* format);
    // A render-target view of the whole texture; records the output size.
    void CreateOutputView(ID3D11Texture2D* texture, ID3D11RenderTargetView** view, UINT* width, UINT* height);
    void CreateComputeShader(const void* bytecode, SIZE_T size, ID3D11ComputeShader** shader);
    void CreatePixelShader(const void* bytecode, SIZE_T size, ID3D11PixelShader** shader);

    ID3D11Device* Device() const { return m_device.Get(); }
    ID3D11DeviceContext* Context() const { return m_context.Get(); }
    const D3D11_VIEWPORT& Viewport() const { return m_viewport; }
    UINT OutputWidth() const { return m_outputWidth; }
    UINT OutputHeight() const { return m_outputHeight; }
    DXGI_FORMAT OutputFormat() const { return m_targetFormat; }

protected:
    Microsoft::WRL::ComPtr<ID3D11Device> m_device;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> m_context;
    UINT m_outputWidth = 0;
    UINT m_outputHeight = 0;
    DXGI_FORMAT m_targetFormat = DXGI_FORMAT_UNKNOWN;
    D3D11_VIEWPORT m_viewport{0, 0, 0, 0, 0, 1};
    Microsoft::WRL::ComPtr<ID3D11Buffer> m_quad;
    std::shared_ptr<const D3DSharedResources> m_shared; // null when the device had no record
};

} // namespace spx
