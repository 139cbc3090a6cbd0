/*
 * Draws a quad or runs a compute shader through one device context, and creates the views,
 * constant buffers and shaders such passes need. Construction looks up the device's shared record;
 * both DrawQuad overloads end in DrawQuadWith, which sets the pipeline state and draws, while
 * Dispatch does the same for the compute stage. Bindings stay on the context after a pass, and a
 * zero count of read views, samplers or constant buffers skips that binding call, so earlier state
 * remains in force. Creation methods null their outputs first and throw on a failed call.
 */
#include "engine/render/d3d11_renderer.h"

#include "engine/render/d3d11_error.h"

namespace spx {
namespace {

using Microsoft::WRL::ComPtr;

struct PlaneFormats {
    DXGI_FORMAT video, luma, chroma;
};
// The view format selects the plane: one channel reads luma, two read the interleaved chroma. P010
// keeps its ten bits at the top of each 16-bit word, so it shares view formats with P016: a code
// of 940 is stored as 940 * 64 = 60160 and a shader reads 60160 / 65535, about 0.918.
constexpr PlaneFormats kPlaneFormats[] = {
    {DXGI_FORMAT_NV12, DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8_UNORM},
    {DXGI_FORMAT_P010, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM},
    {DXGI_FORMAT_P016, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM},
};

D3D11_SHADER_RESOURCE_VIEW_DESC SliceReadDesc(const D3D11_TEXTURE2D_DESC& texture, DXGI_FORMAT format, UINT slice) {
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.Format = format;
    // An array needs the view form that has a field for the slice. Slice 5 of a 20-slice texture
    // gives {0, 1, 5, 1}: mip 0, one mip, starting at slice 5, one slice. For a single texture the
    // slice argument is ignored.
    if (texture.ArraySize > 1) {
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
        desc.Texture2DArray = {0, 1, slice, 1};
    } else {
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        desc.Texture2D = {0, 1};
    }
    return desc;
}

} // namespace

D3D11Renderer::D3D11Renderer(ID3D11Device* device, ID3D11DeviceContext* context)
    : m_device(device), m_context(context) {
    // A virtual call made during construction can't reach a derived override, and the qualified
    // name makes that plain. A derived class with an Initialize of its own has to have it run
    // after this constructor.
    D3D11Renderer::Initialize();
}

D3D11Renderer::~D3D11Renderer() = default;

void D3D11Renderer::Initialize() {
    m_shared = FindD3DSharedResources(m_device.Get());
    m_quad = m_shared ? m_shared->quad : nullptr;
}

void D3D11Renderer::Release() {}

void D3D11Renderer::SetViewport(float width, float height, float left, float top) {
    // The arguments come size first, but D3D11_VIEWPORT starts with the corner: SetViewport(1280,
    // 720, 0, 180) stores {0, 180, 1280, 720, 0, 1}.
    m_viewport = {left, top, width, height, 0.0f, 1.0f};
}

void D3D11Renderer::DrawQuad(UINT readViewCount, ID3D11ShaderResourceView* const* readViews,
                             ID3D11PixelShader* pixelShader, UINT samplerCount, UINT constantBufferCount,
                             ID3D11Buffer* const* constantBuffers, UINT viewportCount, const D3D11_VIEWPORT* viewports,
                             UINT renderTargetCount, ID3D11RenderTargetView* const* renderTargets) {
    // Pixel shaders find the linear sampler in slot 0 and the point sampler in slot 1. Without a
    // shared record both entries stay null, and binding null gives the slot D3D11's default
    // sampler state.
    ID3D11SamplerState* samplers[2] = {};
    if (m_shared) {
        samplers[0] = m_shared->linearSampler.Get();
        samplers[1] = m_shared->pointSampler.Get();
    }
    DrawQuadWith(m_shared ? m_shared->inputLayout.Get() : nullptr, m_quad.Get(), m_shared ? m_shared->stride : 0,
                 m_shared ? m_shared->offset : 0, m_shared ? m_shared->vertexShader.Get() : nullptr, readViewCount,
                 readViews, pixelShader, samplerCount < 2 ? samplerCount : 2, samplers, constantBufferCount,
                 constantBuffers, viewportCount, viewports, renderTargetCount, renderTargets);
}

void D3D11Renderer::DrawQuad(UINT readViewCount, ID3D11ShaderResourceView* const* readViews,
                             ID3D11PixelShader* pixelShader, UINT renderTargetCount,
                             ID3D11RenderTargetView* const* renderTargets) {
    // The viewport starts as 0 by 0 and creating an output view does not change it, so SetViewport
    // must come before the first draw through this overload, or no pixel is covered.
    DrawQuad(readViewCount, readViews, pixelShader, 1, 0, nullptr, 1, &m_viewport, renderTargetCount, renderTargets);
}

void D3D11Renderer::DrawQuadWith(ID3D11InputLayout* inputLayout, ID3D11Buffer* vertexBuffer, UINT stride, UINT offset,
                                 ID3D11VertexShader* vertexShader, UINT readViewCount,
                                 ID3D11ShaderResourceView* const* readViews, ID3D11PixelShader* pixelShader,
                                 UINT samplerCount, ID3D11SamplerState* const* samplers, UINT constantBufferCount,
                                 ID3D11Buffer* const* constantBuffers, UINT viewportCount,
                                 const D3D11_VIEWPORT* viewports, UINT renderTargetCount,
                                 ID3D11RenderTargetView* const* renderTargets) {
    ID3D11DeviceContext* context = m_context.Get();
    // Targets go first because the context still holds those of the previous pass. If a read view
    // of such a texture were bound while it was still a target, D3D11 would bind null in its place
    // and the shader would read zeros.
    context->OMSetRenderTargets(renderTargetCount, renderTargets, nullptr);
    context->IASetInputLayout(inputLayout);
    // Without a quad nothing is bound: the draw then has no vertices to read.
    if (vertexBuffer) context->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context->VSSetShader(vertexShader, nullptr, 0);
    context->PSSetShader(pixelShader, nullptr, 0);
    if (readViewCount) context->PSSetShaderResources(0, readViewCount, readViews);
    if (samplerCount) context->PSSetSamplers(0, samplerCount, samplers);
    if (constantBufferCount) context->PSSetConstantBuffers(0, constantBufferCount, constantBuffers);
    if (viewportCount) context->RSSetViewports(viewportCount, viewports);
    context->Draw(kQuadVertexCount, 0);
}

void D3D11Renderer::Dispatch(UINT readWriteViewCount, ID3D11UnorderedAccessView* const* readWriteViews,
                             ID3D11ComputeShader* shader, UINT readViewCount,
                             ID3D11ShaderResourceView* const* readViews, UINT samplerCount, UINT constantBufferCount,
                             ID3D11Buffer* const* constantBuffers, UINT groupsX, UINT groupsY, UINT groupsZ) {
    ID3D11DeviceContext* context = m_context.Get();
    context->CSSetShader(shader, nullptr, 0);
    if (readViewCount) context->CSSetShaderResources(0, readViewCount, readViews);
    if (readWriteViewCount) context->CSSetUnorderedAccessViews(0, readWriteViewCount, readWriteViews, nullptr);
    // Unlike DrawQuad, a missing shared record leaves the compute samplers as they were instead of
    // binding nulls.
    if (samplerCount && m_shared) {
        ID3D11SamplerState* samplers[2] = {m_shared->linearSampler.Get(), m_shared->pointSampler.Get()};
        context->CSSetSamplers(0, samplerCount < 2 ? samplerCount : 2, samplers);
    }
    if (constantBufferCount) context->CSSetConstantBuffers(0, constantBufferCount, constantBuffers);
    // The counts are thread groups, not pixels: a shader with groups of 8 by 8 threads covers 1920
    // by 1080 with 240 by 135 by 1.
    context->Dispatch(groupsX, groupsY, groupsZ);
}

void D3D11Renderer::CreateConstantBuffer(UINT byteSize, const void* initialData, ID3D11Buffer** buffer, bool isStatic) {
    *buffer = nullptr;
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = byteSize;
    // A dynamic buffer is rewritten through Map, a static one through UpdateSubresource. byteSize
    // must be a multiple of 16, or D3D11 rejects the constant buffer and this method throws.
    desc.Usage = isStatic ? D3D11_USAGE_DEFAULT : D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    desc.CPUAccessFlags = isStatic ? 0u : D3D11_CPU_ACCESS_WRITE;
    const D3D11_SUBRESOURCE_DATA initial{initialData, 0, 0};
    ThrowIfFailed(m_device->CreateBuffer(&desc, initialData ? &initial : nullptr, buffer));
}

void D3D11Renderer::CreatePlaneViews(ID3D11Texture2D* texture, UINT arraySlice, ID3D11ShaderResourceView** luma,
                                     ID3D11ShaderResourceView** chroma, UINT* width, UINT* height) {
    *luma = nullptr;
    *chroma = nullptr;
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    if (width) *width = desc.Width;
    if (height) *height = desc.Height;
    // A format outside the table falls out of the loop without an exception: both views stay null
    // although width and height are filled in, so callers must test the views.
    for (const PlaneFormats& planes : kPlaneFormats) {
        if (planes.video != desc.Format) continue;
        const D3D11_SHADER_RESOURCE_VIEW_DESC lumaDesc = SliceReadDesc(desc, planes.luma, arraySlice);
        const D3D11_SHADER_RESOURCE_VIEW_DESC chromaDesc = SliceReadDesc(desc, planes.chroma, arraySlice);
        // Both views stay in local owners until the second exists. If the chroma view fails, the
        // exception releases the luma view and the caller's pointers are still null.
        ComPtr<ID3D11ShaderResourceView> lumaView, chromaView;
        ThrowIfFailed(m_device->CreateShaderResourceView(texture, &lumaDesc, &lumaView));
        ThrowIfFailed(m_device->CreateShaderResourceView(texture, &chromaDesc, &chromaView));
        *luma = lumaView.Detach();
        *chroma = chromaView.Detach();
        return;
    }
}

void D3D11Renderer::CreateInputView(ID3D11Texture2D* texture, ID3D11ShaderResourceView** view, UINT* width,
                                    UINT* height) {
    *view = nullptr;
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    if (width) *width = desc.Width;
    if (height) *height = desc.Height;
    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
    viewDesc.Format = desc.Format;
    viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    viewDesc.Texture2D = {0, 1};
    ThrowIfFailed(m_device->CreateShaderResourceView(texture, &viewDesc, view));
}

void D3D11Renderer::CreateOutputView(ID3D11Texture2D* texture, UINT arraySlice, ID3D11RenderTargetView** view,
                                     UINT* width, UINT* height, DXGI_FORMAT* format) {
    *view = nullptr;
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    D3D11_RENDER_TARGET_VIEW_DESC viewDesc{};
    viewDesc.Format = desc.Format;
    if (desc.ArraySize > 1) {
        viewDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
        viewDesc.Texture2DArray = {0, arraySlice, 1};
    } else {
        viewDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        viewDesc.Texture2D = {0};
    }
    ThrowIfFailed(m_device->CreateRenderTargetView(texture, &viewDesc, view));
    // Recorded only after the view exists, so a failed call leaves the previous output size and
    // format in place.
    m_outputWidth = desc.Width;
    m_outputHeight = desc.Height;
    m_targetFormat = desc.Format;
    if (width) *width = desc.Width;
    if (height) *height = desc.Height;
    if (format) *format = desc.Format;
}

void D3D11Renderer::CreateOutputView(ID3D11Texture2D* texture, ID3D11RenderTargetView** view, UINT* width,
                                     UINT* height) {
    *view = nullptr;
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    // A null description makes D3D11 use the texture's own format and mip 0 with every array
    // slice. m_targetFormat is left alone here, so OutputFormat() does not follow this call.
    ThrowIfFailed(m_device->CreateRenderTargetView(texture, nullptr, view));
    m_outputWidth = desc.Width;
    m_outputHeight = desc.Height;
    if (width) *width = desc.Width;
    if (height) *height = desc.Height;
}

void D3D11Renderer::CreateComputeShader(const void* bytecode, SIZE_T size, ID3D11ComputeShader** shader) {
    *shader = nullptr;
    ThrowIfFailed(m_device->CreateComputeShader(bytecode, size, nullptr, shader));
}

void D3D11Renderer::CreatePixelShader(const void* bytecode, SIZE_T size, ID3D11PixelShader** shader) {
    *shader = nullptr;
    ThrowIfFailed(m_device->CreatePixelShader(bytecode, size, nullptr, shader));
}

} // namespace spx
