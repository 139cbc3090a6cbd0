/*
 * Carries out a Direct3D 11 video blit as an ordinary draw that samples a two-plane video frame
 * and two lookup tables. VideoDevice checks and creates the objects; VideoContext takes the
 * settings and draws. Before a blit can succeed, stream extension calls must load the 1D table and
 * choose the 3D table's size, and DecoderExtension must supply the 3D table. The first two are
 * kept in the processor, but the 3D table is kept in the context, which its processors share.
 * PrepareDraw builds the shaders, sampler and curve texture at the first blit, and later ones
 * reuse them.
 */
#include "platform/d3d11/video.h"

#include <algorithm>
#include <cstring>

#include "platform/d3d11/device.h"
#include "video_lut_ps.h"
#include "video_lut_vs.h"

namespace platform::d3d11 {

using machine::GraphicsCall;
using Microsoft::WRL::ComPtr;
namespace ext = lut_extension;

namespace {

// Holds no data. Its type is what counts: the calls that take an enumerator use dynamic_cast to
// see that the object is this layer's own.
class Enumerator final : public Child<ID3D11VideoProcessorEnumerator> {
public:
    explicit Enumerator(ID3D11Device* device) : Child(device) {}
};

// The settings of one processor, changed by the extension and colour space calls of VideoContext.
class Processor final : public Child<ID3D11VideoProcessor> {
public:
    explicit Processor(ID3D11Device* device) : Child(device) {}

    uint32_t mode = 0;
    DXGI_COLOR_SPACE_TYPE outputSpace = DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709;
    DXGI_COLOR_SPACE_TYPE streamSpace = DXGI_COLOR_SPACE_YCBCR_STUDIO_G22_LEFT_P709;
    uint8_t table[ext::k1DTableBytes] = {};
    // Tells a loaded table from the zeros that the array starts with.
    bool hasTable = false;
    // Stays 0 until a size is chosen, and VideoProcessorBlt refuses that value.
    uint32_t cubeSize = 0;
};

// Holds no data either; DecoderExtension only tests for the type.
class Decoder final : public Child<ID3D11VideoDecoder> {
public:
    explicit Decoder(ID3D11Device* device) : Child(device) {}
};

// Serves both input and output views, which differ only in interface and descriptor. The ComPtr
// keeps the texture alive for as long as the view exists.
template <class Iface, class Desc>
class VideoView final : public Child<Iface, ID3D11View> {
public:
    VideoView(ID3D11Device* device, ID3D11Resource* resource, const Desc& desc)
        : Child<Iface, ID3D11View>(device), resource_(resource), desc_(desc) {}
    void STDMETHODCALLTYPE GetResource(ID3D11Resource** resource) override {
        *resource = resource_.Get();
        // This reference belongs to the caller, who must release it.
        resource_->AddRef();
    }
    void STDMETHODCALLTYPE GetDesc(Desc* desc) override { *desc = desc_; }
    ID3D11Resource* resource() const { return resource_.Get(); }
    const Desc& desc() const { return desc_; }

private:
    ComPtr<ID3D11Resource> resource_;
    Desc desc_;
};

using InputView = VideoView<ID3D11VideoProcessorInputView, D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC>;
using OutputView = VideoView<ID3D11VideoProcessorOutputView, D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC>;

// Ends a creation method: it passes the object on with its first reference, or releases it when
// the caller gave no place for it. Callers name T explicitly, because the object's class and the
// interface of the output pointer differ and T could not be deduced from both.
template <class T>
HRESULT Hand(T* made, T** out) {
    if (!out) {
        made->Release();
        return S_FALSE;
    }
    *out = made;
    return S_OK;
}

// Fills the descriptor only when it returns true, so callers must test the result before they read
// a field. A null resource gives false.
bool Is2DTexture(ID3D11Resource* resource, D3D11_TEXTURE2D_DESC* desc) {
    ComPtr<ID3D11Texture2D> texture;
    if (!resource || FAILED(resource->QueryInterface(IID_PPV_ARGS(texture.GetAddressOf())))) return false;
    texture->GetDesc(desc);
    return true;
}

// The request of an extension call, or null when the call is not one.
const ext::Request* RequestOf(const GUID* extension, UINT dataSize, void* data) {
    // The size must match exactly, and everything here is tested before the request is read.
    if (!extension || *extension != ext::kOutputExtension || dataSize != sizeof(ext::Request) || !data) return nullptr;
    auto* request = static_cast<const ext::Request*>(data);
    return request->parameters ? request : nullptr;
}

// Writes the count and then, with no gap, one TableSet for each size. The count takes four bytes,
// so set i starts at 4 + i * sizeof(set). Copying with memcpy avoids any need for that address to
// suit the struct's alignment. The caller's block must have room for all the sets.
void WriteSets(void* block, const uint32_t* sizes, uint32_t count) {
    auto* bytes = static_cast<uint8_t*>(block);
    std::memcpy(bytes, &count, sizeof(count));
    for (uint32_t i = 0; i < count; ++i) {
        // A set's first field is its position in the list of sizes, counted from 0.
        ext::TableSet set{i, sizes[i], 16, 16, {}};
        std::memcpy(bytes + sizeof(count) + i * sizeof(set), &set, sizeof(set));
    }
}

} // namespace

// The device's video objects count their references in the device, as its immediate context does.
HRESULT VideoDevice::QueryInterface(REFIID riid, void** out) {
    return device_->QueryInterface(riid, out);
}
ULONG VideoDevice::AddRef() {
    return device_->AddRef();
}
ULONG VideoDevice::Release() {
    return device_->Release();
}

// The frame sizes are checked but not kept; a blit takes its dimensions from the textures.
HRESULT VideoDevice::CreateVideoProcessorEnumerator(const D3D11_VIDEO_PROCESSOR_CONTENT_DESC* desc,
                                                    ID3D11VideoProcessorEnumerator** enumerator) {
    if (enumerator) *enumerator = nullptr;
    if (HRESULT hr = InjectedFailure(GraphicsCall::CreateVideo); FAILED(hr)) return hr;
    if (!desc || !desc->InputWidth || !desc->InputHeight || !desc->OutputWidth || !desc->OutputHeight)
        return E_INVALIDARG;
    return Hand<ID3D11VideoProcessorEnumerator>(new Enumerator(device_->self()), enumerator);
}

HRESULT VideoDevice::CreateVideoProcessor(ID3D11VideoProcessorEnumerator* enumerator, UINT rateConversionIndex,
                                          ID3D11VideoProcessor** processor) {
    if (processor) *processor = nullptr;
    if (HRESULT hr = InjectedFailure(GraphicsCall::CreateVideo); FAILED(hr)) return hr;
    // The cast gives null both for a null pointer and for an object of another class, so one test
    // refuses either. The same pattern is used throughout the video calls.
    auto* ours = dynamic_cast<Enumerator*>(enumerator);
    // There is a single rate conversion, with index 0.
    if (!ours || rateConversionIndex != 0) return E_INVALIDARG;
    return Hand<ID3D11VideoProcessor>(new Processor(device_->self()), processor);
}

HRESULT VideoDevice::CreateVideoDecoder(const D3D11_VIDEO_DECODER_DESC* desc, const D3D11_VIDEO_DECODER_CONFIG* config,
                                        ID3D11VideoDecoder** decoder) {
    if (decoder) *decoder = nullptr;
    if (HRESULT hr = InjectedFailure(GraphicsCall::CreateVideo); FAILED(hr)) return hr;
    // The layer decodes nothing; its one decoder profile carries the extension call that loads the 3D table.
    if (!desc || !config || desc->Guid != ext::kDecoderProfile || !desc->SampleWidth || !desc->SampleHeight)
        return E_INVALIDARG;
    return Hand<ID3D11VideoDecoder>(new Decoder(device_->self()), decoder);
}

HRESULT VideoDevice::CreateVideoProcessorInputView(ID3D11Resource* resource, ID3D11VideoProcessorEnumerator* enumerator,
                                                   const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC* desc,
                                                   ID3D11VideoProcessorInputView** view) {
    if (view) *view = nullptr;
    if (HRESULT hr = InjectedFailure(GraphicsCall::CreateVideo); FAILED(hr)) return hr;
    D3D11_TEXTURE2D_DESC texture;
    // The order of the tests matters. Is2DTexture fills the texture descriptor before its fields
    // are read, and the view dimension is tested before the Texture2D part of the descriptor is
    // used. With an array size of 4, slices 0 to 3 pass. The three formats are those whose two
    // planes the blit knows how to view, and it samples them, hence the shader resource flag.
    if (!desc || !dynamic_cast<Enumerator*>(enumerator) || !Is2DTexture(resource, &texture) ||
        desc->ViewDimension != D3D11_VPIV_DIMENSION_TEXTURE2D || desc->Texture2D.MipSlice != 0 ||
        desc->Texture2D.ArraySlice >= texture.ArraySize ||
        (texture.Format != DXGI_FORMAT_NV12 && texture.Format != DXGI_FORMAT_P010 &&
         texture.Format != DXGI_FORMAT_P016) ||
        !(texture.BindFlags & D3D11_BIND_SHADER_RESOURCE))
        return E_INVALIDARG;
    return Hand<ID3D11VideoProcessorInputView>(new InputView(device_->self(), resource, *desc), view);
}

HRESULT VideoDevice::CreateVideoProcessorOutputView(ID3D11Resource* resource,
                                                    ID3D11VideoProcessorEnumerator* enumerator,
                                                    const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC* desc,
                                                    ID3D11VideoProcessorOutputView** view) {
    if (view) *view = nullptr;
    if (HRESULT hr = InjectedFailure(GraphicsCall::CreateVideo); FAILED(hr)) return hr;
    D3D11_TEXTURE2D_DESC texture;
    // The blit draws into this texture, so it must be bindable as a render target.
    if (!desc || !dynamic_cast<Enumerator*>(enumerator) || !Is2DTexture(resource, &texture) ||
        !(texture.BindFlags & D3D11_BIND_RENDER_TARGET))
        return E_INVALIDARG;
    // Only an array view names a slice that needs checking; for a plain 2D view the blit uses
    // slice 0.
    const bool array = desc->ViewDimension == D3D11_VPOV_DIMENSION_TEXTURE2DARRAY;
    if ((!array && desc->ViewDimension != D3D11_VPOV_DIMENSION_TEXTURE2D) ||
        (array && desc->Texture2DArray.FirstArraySlice >= texture.ArraySize))
        return E_INVALIDARG;
    return Hand<ID3D11VideoProcessorOutputView>(new OutputView(device_->self(), resource, *desc), view);
}

HRESULT VideoContext::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    // ID3D11VideoContext2 derives from the other two interfaces, so one pointer answers all three.
    // Every other request, IUnknown included, goes to the context.
    if (riid == __uuidof(ID3D11VideoContext) || riid == __uuidof(ID3D11VideoContext1) ||
        riid == __uuidof(ID3D11VideoContext2)) {
        *out = static_cast<ID3D11VideoContext2*>(this);
        AddRef();
        return S_OK;
    }
    return context_->QueryInterface(riid, out);
}
ULONG VideoContext::AddRef() {
    return device_->AddRef();
}
ULONG VideoContext::Release() {
    return device_->Release();
}
void VideoContext::GetDevice(ID3D11Device** device) {
    context_->GetDevice(device);
}

HRESULT VideoContext::VideoProcessorSetOutputExtension(ID3D11VideoProcessor* processor, const GUID* extension,
                                                       UINT dataSize, void* data) {
    auto* ours = dynamic_cast<Processor*>(processor);
    const ext::Request* request = RequestOf(extension, dataSize, data);
    if (!ours || !request) return E_INVALIDARG;
    if (request->function != ext::kSetMode) return E_INVALIDARG;
    // The parameters come as an untyped pointer, so the value is copied and not read through a
    // cast, which would assume its alignment.
    std::memcpy(&ours->mode, request->parameters, sizeof(ours->mode));
    return S_OK;
}

// Answers the caller's questions about the supported tables. The answers are written to the block
// that the request points to; the request itself is not changed.
HRESULT VideoContext::VideoProcessorGetOutputExtension(ID3D11VideoProcessor* processor, const GUID* extension,
                                                       UINT dataSize, void* data) {
    auto* ours = dynamic_cast<Processor*>(processor);
    const ext::Request* request = RequestOf(extension, dataSize, data);
    if (!ours || !request) return E_INVALIDARG;
    switch (request->function) {
    case ext::kCapabilities: std::memcpy(request->parameters, &ext::kTableCapabilities, sizeof(uint32_t)); return S_OK;
    // The one size is passed as an array of one element, so that both questions get the same
    // layout.
    case ext::k1DTableSets: WriteSets(request->parameters, &ext::k1DTableSize, 1); return S_OK;
    case ext::k3DTableSets:
        WriteSets(request->parameters, ext::k3DTableSizes, uint32_t(std::size(ext::k3DTableSizes)));
        return S_OK;
    default: return E_INVALIDARG;
    }
}

// Stream 0 takes two functions, one to choose the size of the 3D table and one to load the 1D
// table. Each sets only its own fields, so they can come in either order, and a refused call
// leaves the processor as it was.
HRESULT VideoContext::VideoProcessorSetStreamExtension(ID3D11VideoProcessor* processor, UINT stream,
                                                       const GUID* extension, UINT dataSize, void* data) {
    auto* ours = dynamic_cast<Processor*>(processor);
    const ext::Request* request = RequestOf(extension, dataSize, data);
    if (!ours || !request || stream != 0) return E_INVALIDARG;
    if (request->function == ext::kSet3DTableSet) {
        ext::Stream3DTableSet set;
        std::memcpy(&set, request->parameters, sizeof(set));
        // Only the size is noted here, and it must be one of those reported by the output
        // extension. The entries come through DecoderExtension, and the blit goes ahead only with
        // a size of 33.
        if (std::find(std::begin(ext::k3DTableSizes), std::end(ext::k3DTableSizes), set.size) ==
            std::end(ext::k3DTableSizes))
            return E_INVALIDARG;
        ours->cubeSize = set.size;
        return S_OK;
    }
    if (request->function == ext::kSet1DTable) {
        ext::Stream1DTable table;
        std::memcpy(&table, request->parameters, sizeof(table));
        // Both the byte count and the entry count must match, because the copy below takes a fixed
        // number of bytes whatever the caller states.
        if (table.bytes != ext::k1DTableBytes || !table.table || table.size != ext::k1DTableSize) return E_INVALIDARG;
        // Copied now: the caller may rewrite its block for the next frame.
        std::memcpy(ours->table, table.table, ext::k1DTableBytes);
        ours->hasTable = true;
        return S_OK;
    }
    return E_INVALIDARG;
}

// Takes the buffer that holds the 3D table for this context. The decoder serves only as proof that
// the caller holds the right kind of object; nothing is stored in it.
HRESULT VideoContext::DecoderExtension(ID3D11VideoDecoder* decoder, const D3D11_VIDEO_DECODER_EXTENSION* extension) {
    if (!dynamic_cast<Decoder*>(decoder) || !extension) return E_INVALIDARG;
    // The list pointer is tested before its first entry is read.
    if (extension->Function != ext::kLoad3DTable || extension->ResourceCount != 1 || !extension->ppResourceList ||
        !extension->ppResourceList[0])
        return E_INVALIDARG;
    // The table is a buffer of 16-bit entries in the hardware's layout, read by the shader at the next blit.
    D3D11_BUFFER_DESC desc;
    ComPtr<ID3D11Buffer> buffer;
    if (FAILED(extension->ppResourceList[0]->QueryInterface(IID_PPV_ARGS(buffer.GetAddressOf())))) return E_INVALIDARG;
    buffer->GetDesc(&desc);
    // An entry is four 16-bit channels, hence 8 bytes, which matches the view that the blit
    // creates over the buffer. With a smaller buffer that view would reach past the end.
    if (desc.ByteWidth < ext::k3DTableEntries * 8 || !(desc.BindFlags & D3D11_BIND_SHADER_RESOURCE))
        return E_INVALIDARG;
    // Replaces the table in use. The checks above leave an earlier table in place, but a null
    // result here clears it, and blits are then refused until another table is loaded.
    cube_ = BufferOf(extension->ppResourceList[0]);
    return cube_ ? S_OK : E_INVALIDARG;
}

void VideoContext::VideoProcessorSetOutputColorSpace1(ID3D11VideoProcessor* processor,
                                                      DXGI_COLOR_SPACE_TYPE colorSpace) {
    // The method has no result to report through, so a null or foreign processor is silently
    // ignored.
    if (auto* ours = dynamic_cast<Processor*>(processor)) ours->outputSpace = colorSpace;
}

void VideoContext::VideoProcessorSetStreamColorSpace1(ID3D11VideoProcessor* processor, UINT stream,
                                                      DXGI_COLOR_SPACE_TYPE colorSpace) {
    // Streams other than 0 are ignored in the same way.
    if (auto* ours = dynamic_cast<Processor*>(processor); ours && stream == 0) ours->streamSpace = colorSpace;
}

// Builds what all blits share, through the device's public methods. Only the records are kept in
// members; the COM wrappers are released with the local ComPtrs. The records are stored after the
// last call that can fail, so a failed attempt leaves pixel_ null and the next blit starts over.
HRESULT VideoContext::PrepareDraw() {
    if (pixel_) return S_OK;
    ID3D11Device* device = device_->self();
    ComPtr<ID3D11VertexShader> vertex;
    ComPtr<ID3D11PixelShader> pixel;
    ComPtr<ID3D11SamplerState> sampler;
    ComPtr<ID3D11Texture2D> curves;
    if (HRESULT hr = device->CreateVertexShader(g_video_lut_vs, sizeof(g_video_lut_vs), nullptr, &vertex); FAILED(hr))
        return hr;
    if (HRESULT hr = device->CreatePixelShader(g_video_lut_ps, sizeof(g_video_lut_ps), nullptr, &pixel); FAILED(hr))
        return hr;
    // Kept in a member because each blit wraps the sampler record again and must supply its
    // descriptor. CreateSamplerState turns the last value into Vulkan's constant for no upper
    // limit.
    samplerDesc_ = {D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                    D3D11_TEXTURE_ADDRESS_CLAMP,
                    D3D11_TEXTURE_ADDRESS_CLAMP,
                    D3D11_TEXTURE_ADDRESS_CLAMP,
                    0,
                    0,
                    D3D11_COMPARISON_NEVER,
                    {0, 0, 0, 0},
                    0,
                    D3D11_FLOAT32_MAX};
    if (HRESULT hr = device->CreateSamplerState(&samplerDesc_, &sampler); FAILED(hr)) return hr;
    // One row of four-channel 16-bit texels, so 8 bytes for each table entry. The texture is
    // dynamic because every blit maps it to write its processor's table.
    curvesDesc_ = {ext::k1DTableSize,
                   1,
                   1,
                   1,
                   DXGI_FORMAT_R16G16B16A16_UNORM,
                   {1, 0},
                   D3D11_USAGE_DYNAMIC,
                   D3D11_BIND_SHADER_RESOURCE,
                   D3D11_CPU_ACCESS_WRITE,
                   0};
    if (HRESULT hr = device->CreateTexture2D(&curvesDesc_, nullptr, &curves); FAILED(hr)) return hr;
    // These casts hold because the objects were just made by this layer's own device.
    vertex_ = static_cast<VertexShader*>(vertex.Get())->state();
    pixel_ = static_cast<PixelShader*>(pixel.Get())->state();
    sampler_ = static_cast<SamplerState*>(sampler.Get())->record();
    curves_ = static_cast<Texture2D*>(curves.Get())->state();
    return S_OK;
}

// Checks its arguments, creates the views, uploads the 1D table and draws. Every step that can
// fail comes before Save, so an error return leaves the caller's pipeline bindings untouched.
HRESULT VideoContext::VideoProcessorBlt(ID3D11VideoProcessor* processor, ID3D11VideoProcessorOutputView* view,
                                        UINT outputFrame, UINT streamCount,
                                        const D3D11_VIDEO_PROCESSOR_STREAM* streams) {
    auto* ours = dynamic_cast<Processor*>(processor);
    auto* output = dynamic_cast<OutputView*>(view);
    if (!ours || !output || streamCount != 1 || !streams || !streams[0].Enable) return E_INVALIDARG;
    // A null input surface makes the cast give null, which the next test refuses.
    auto* input = dynamic_cast<InputView*>(streams[0].pInputSurface);
    // The layer's processor has the table path only, so both tables must be in place.
    if (!input || !ours->hasTable || !cube_ || ours->cubeSize != 33) return E_INVALIDARG;

    // The layer's own objects stay out of the counts and injected failures of the product's calls.
    InternalCalls internal;
    ID3D11Device* device = device_->self();
    if (HRESULT hr = PrepareDraw(); FAILED(hr)) return hr;
    D3D11_TEXTURE2D_DESC frame{}, target{};
    if (!Is2DTexture(input->resource(), &frame) || !Is2DTexture(output->resource(), &target)) return E_INVALIDARG;
    const bool eightBit = frame.Format == DXGI_FORMAT_NV12;
    ComPtr<ID3D11ShaderResourceView> planes[2];
    // The view's format selects the plane: one channel reads luma, two channels read chroma. NV12
    // uses R8 and R8G8, while P010 and P016 use R16 and R16G16.
    for (int p = 0; p < 2; ++p) {
        D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
        desc.Format = p == 0 ? (eightBit ? DXGI_FORMAT_R8_UNORM : DXGI_FORMAT_R16_UNORM)
                             : (eightBit ? DXGI_FORMAT_R8G8_UNORM : DXGI_FORMAT_R16G16_UNORM);
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
        // One mip level and one slice, viewed as an array. A frame in slice 5 of a decoder's
        // texture array gives {0, 1, 5, 1}.
        desc.Texture2DArray = {0, 1, input->desc().Texture2D.ArraySlice, 1};
        if (HRESULT hr = device->CreateShaderResourceView(input->resource(), &desc, &planes[p]); FAILED(hr)) return hr;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC cubeDesc{};
    cubeDesc.Format = DXGI_FORMAT_R16G16B16A16_UNORM;
    cubeDesc.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    cubeDesc.Buffer.FirstElement = 0;
    // Counted in whole texels of 8 bytes; DecoderExtension has checked that the buffer holds this
    // many.
    cubeDesc.Buffer.NumElements = ext::k3DTableEntries;
    // Short-lived COM wrappers around the kept records.
    ComPtr<ID3D11Buffer> cube;
    ComPtr<ID3D11Texture2D> curves;
    ComPtr<ID3D11VertexShader> vertex;
    ComPtr<ID3D11PixelShader> pixel;
    ComPtr<ID3D11SamplerState> sampler;
    // Attach takes over the reference that a new object starts with. A plain assignment would add
    // another, and the object would never be freed.
    cube.Attach(new Buffer(device, cube_));
    curves.Attach(new Texture2D(device, curvesDesc_, curves_));
    vertex.Attach(new VertexShader(device, vertex_));
    pixel.Attach(new PixelShader(device, pixel_));
    sampler.Attach(new SamplerState(device, samplerDesc_, sampler_));
    ComPtr<ID3D11ShaderResourceView> cubeView, curvesView;
    if (HRESULT hr = device->CreateShaderResourceView(cube.Get(), &cubeDesc, &cubeView); FAILED(hr)) return hr;
    // Without a descriptor, the view covers the whole texture in its own format.
    if (HRESULT hr = device->CreateShaderResourceView(curves.Get(), nullptr, &curvesView); FAILED(hr)) return hr;
    D3D11_RENDER_TARGET_VIEW_DESC targetDesc{};
    targetDesc.Format = target.Format;
    targetDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
    // The target is always viewed as an array of one slice. An array output that starts at slice 3
    // gives {0, 3, 1}, and a plain 2D output gives {0, 0, 1}.
    targetDesc.Texture2DArray = {0,
                                 output->desc().ViewDimension == D3D11_VPOV_DIMENSION_TEXTURE2DARRAY
                                     ? output->desc().Texture2DArray.FirstArraySlice
                                     : 0u,
                                 1};
    ComPtr<ID3D11RenderTargetView> targetView;
    if (HRESULT hr = device->CreateRenderTargetView(output->resource(), &targetDesc, &targetView); FAILED(hr))
        return hr;

    D3D11_MAPPED_SUBRESOURCE mapped;
    // The discard gives the texture new contents, while draws already queued still read the
    // earlier table.
    if (HRESULT hr = context_->Map(curves.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped); FAILED(hr)) return hr;
    // The texture is one row high, so the row pitch plays no part in the copy.
    std::memcpy(mapped.pData, ours->table, ext::k1DTableBytes);
    context_->Unmap(curves.Get(), 0);

    // A blit leaves the caller's pipeline state as it was.
    const Context::Snapshot kept = context_->Save();
    // The position in this array is the shader register, t0 to t3, so the order must agree with
    // the pixel shader: luma, chroma, curves, cube.
    ID3D11ShaderResourceView* views[4] = {planes[0].Get(), planes[1].Get(), curvesView.Get(), cubeView.Get()};
    const D3D11_VIEWPORT viewport{0, 0, float(target.Width), float(target.Height), 0, 1};
    // With neither an input layout nor vertex buffers set, the vertex shader has to make its
    // positions without vertex data.
    context_->IASetInputLayout(nullptr);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->VSSetShader(vertex.Get(), nullptr, 0);
    context_->PSSetShader(pixel.Get(), nullptr, 0);
    context_->PSSetShaderResources(0, 4, views);
    context_->PSSetSamplers(0, 1, sampler.GetAddressOf());
    context_->OMSetRenderTargets(1, targetView.GetAddressOf(), nullptr);
    // The null state is the Direct3D default, without blending, so the caller's own blend state
    // cannot mix the old contents of the target into the result.
    context_->OMSetBlendState(nullptr, nullptr, D3D11_DEFAULT_SAMPLE_MASK);
    context_->RSSetViewports(1, &viewport);
    // A single triangle, under a viewport that spans the whole target.
    context_->Draw(3, 0);
    // A return added between Save and this call would leave the blit's own bindings in the
    // caller's context.
    context_->Restore(kept);
    return S_OK;
}

} // namespace platform::d3d11
