/*
 * Turns Direct3D 11 requests for shader-resource, unordered-access and render-target views into
 * Vulkan views. Each create method clears the caller's pointer, gives InjectedFailure its chance
 * to end the call, finds out whether the resource is a buffer or a texture, and completes a
 * missing description from the resource itself. The checked range then goes to one of two shared
 * helpers, which fill a ViewState with the Vulkan handle, format, plane, layer or byte range. Only
 * a finished record is wrapped in a COM object and handed out, so a refused request leaves the
 * caller with a null pointer and an error code.
 */
#include "platform/d3d11/device.h"

namespace platform::d3d11 {

using machine::GraphicsCall;

namespace {

// Gives the new object's first reference to the caller without adding another. T is named at each
// call because the object is of a derived class while the out pointer is of the interface type, so
// deduction from both would conflict.
template <class T>
HRESULT Hand(T* made, T** out) {
    // A null out pointer is Direct3D's way to ask whether a view could be made. The view has been
    // fully built by then, so S_FALSE means that every check and the Vulkan calls succeeded; the
    // object is dropped here.
    if (!out) {
        made->Release();
        return S_FALSE;
    }
    *out = made;
    return S_OK;
}

// An image view of one plane of a texture, over the given layers.
HRESULT MakeImageView(const std::shared_ptr<TextureState>& texture, DXGI_FORMAT viewFormat, VkImageViewType type,
                      uint32_t firstLayer, uint32_t layerCount, std::shared_ptr<ViewState>* out) {
    // DXGI_FORMAT_UNKNOWN stands for the texture's own format. For a texture with two planes the
    // view format is what selects the plane; a negative result means that no plane fits the
    // format.
    const int plane =
        PlaneForView(*texture->format, viewFormat == DXGI_FORMAT_UNKNOWN ? texture->dxgiFormat : viewFormat);
    if (plane < 0) return E_INVALIDARG;
    // Layers count from zero: with 4 layers, first 2 and count 2 pass (2 + 2 = 4), while first 3
    // and count 2 are refused.
    if (firstLayer + layerCount > texture->layers) return E_INVALIDARG;
    const FormatInfo* view = FindFormat(viewFormat == DXGI_FORMAT_UNKNOWN ? texture->dxgiFormat : viewFormat);
    const ImagePlane& image = texture->image->planes[plane];
    auto state = std::make_shared<ViewState>();
    state->gpu = texture->image->gpu;
    state->texture = texture;
    // A two-plane texture is viewed in the Vulkan format its chosen plane was made with. With any
    // other plane count the requested view format decides, so it may differ from the texture's own
    // as far as PlaneForView allows.
    state->format = texture->format->planeCount == 2 ? image.format.format : view->planes[0].format;
    state->plane = uint32_t(plane);
    state->layer = firstLayer;
    // The size is that of the plane, which can be smaller than the texture when the plane is
    // subsampled.
    state->width = image.width;
    state->height = image.height;
    auto info = Vk<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    info.image = image.image;
    info.viewType = type;
    info.format = state->format;
    // The Vulkan view covers mip level 0 alone, whatever the plane or layer range.
    info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, firstLayer, layerCount};
    if (vkCreateImageView(state->gpu->device(), &info, nullptr, &state->imageView) != VK_SUCCESS) {
        // Vulkan leaves the handle undefined after a failed create, so it is reset before the
        // record is destroyed on return.
        state->imageView = VK_NULL_HANDLE;
        return E_OUTOFMEMORY;
    }
    // An array view of a single layer also gets a plain 2D view of that same layer. Vulkan wants
    // the view type to agree with whether the shader declares an array, so one handle could not
    // serve both kinds of declaration. Only the type changes; format and range stay in info from
    // the first call.
    if (type == VK_IMAGE_VIEW_TYPE_2D_ARRAY && layerCount == 1) {
        info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        if (vkCreateImageView(state->gpu->device(), &info, nullptr, &state->singleView) != VK_SUCCESS) {
            state->singleView = VK_NULL_HANDLE;
            return E_OUTOFMEMORY;
        }
    }
    *out = std::move(state);
    return S_OK;
}

// A view of elements [first, first + count) of a buffer: typed through a texel view, else as raw storage.
HRESULT MakeBufferView(const std::shared_ptr<BufferState>& buffer, DXGI_FORMAT format, uint32_t first, uint32_t count,
                       bool unordered, std::shared_ptr<ViewState>* out) {
    const D3D11_BUFFER_DESC& desc = buffer->desc;
    const bool structured = desc.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    // A structured buffer is measured by its stride, a typed one by the bytes of its format. All
    // later arithmetic is in these elements.
    const uint32_t element = structured ? desc.StructureByteStride : ElementBytes(format);
    // A structured buffer takes no format, a typed one needs a format with a known element size,
    // and an empty range is refused. The bounds test that follows adds in 64 bits so that a large
    // first element cannot wrap. With 256 bytes and a stride of 16 there are 16 elements: first 12
    // and count 4 pass, giving offset 192 and range 64, while count 5 is refused.
    if (element == 0 || (structured && format != DXGI_FORMAT_UNKNOWN) || count == 0) return E_INVALIDARG;
    // A view that reaches past the end of its buffer.
    if (uint64_t(first) + count > desc.ByteWidth / element) return E_INVALIDARG;
    auto state = std::make_shared<ViewState>();
    state->gpu = buffer->current->gpu;
    // The view is tied to what buffer->current names at this moment, and the handle and offsets
    // below refer to that one.
    state->buffer = buffer->current;
    state->offset = VkDeviceSize(first) * element;
    state->range = VkDeviceSize(count) * element;
    if (structured) {
        // Raw storage needs no Vulkan view object; buffer, offset and range are enough to describe
        // it, and the unordered flag makes no difference here.
        state->kind = ViewState::Kind::StorageBuffer;
    } else {
        state->kind = ViewState::Kind::TexelBuffer;
        state->format = FindFormat(format)->planes[0].format;
        // Vulkan reports reading through a uniform texel buffer and access through a storage texel
        // buffer as separate features of a format. A format can therefore pass for a
        // shader-resource view and fail for an unordered-access view, and it must be checked
        // before the view is created.
        const VkFormatFeatureFlags needed =
            unordered ? VK_FORMAT_FEATURE_STORAGE_TEXEL_BUFFER_BIT : VK_FORMAT_FEATURE_UNIFORM_TEXEL_BUFFER_BIT;
        if (!(state->gpu->BufferFeatures(state->format) & needed)) return E_INVALIDARG;
        auto info = Vk<VkBufferViewCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO);
        info.buffer = state->buffer->buffer;
        info.format = state->format;
        info.offset = state->offset;
        info.range = state->range;
        if (vkCreateBufferView(state->gpu->device(), &info, nullptr, &state->bufferView) != VK_SUCCESS) {
            state->bufferView = VK_NULL_HANDLE;
            return E_OUTOFMEMORY;
        }
    }
    *out = std::move(state);
    return S_OK;
}

} // namespace

HRESULT Device::CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                         ID3D11ShaderResourceView** view) {
    // Cleared before anything can fail, so each early return below leaves null behind.
    if (view) *view = nullptr;
    if (HRESULT hr = InjectedFailure(GraphicsCall::CreateView); FAILED(hr)) return hr;
    std::shared_ptr<ViewState> state;
    D3D11_SHADER_RESOURCE_VIEW_DESC described{};
    if (auto buffer = BufferOf(resource)) {
        if (!(buffer->desc.BindFlags & D3D11_BIND_SHADER_RESOURCE)) return E_INVALIDARG;
        const bool structured = buffer->desc.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
        if (desc) {
            described = *desc;
        } else if (structured) {
            described.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
            described.Buffer.FirstElement = 0;
            // The default view spans the whole buffer: 256 bytes at a stride of 16 give 16
            // elements.
            described.Buffer.NumElements = buffer->desc.ByteWidth / buffer->desc.StructureByteStride;
        } else {
            return E_INVALIDARG; // a typed view needs its format
        }
        if (described.ViewDimension != D3D11_SRV_DIMENSION_BUFFER) return E_INVALIDARG;
        if (HRESULT hr = MakeBufferView(buffer, described.Format, described.Buffer.FirstElement,
                                        described.Buffer.NumElements, false, &state);
            FAILED(hr))
            return hr;
    } else if (auto texture = TextureOf(resource)) {
        if (!(texture->bindFlags & D3D11_BIND_SHADER_RESOURCE) || !texture->image) return E_INVALIDARG;
        const bool is3D = texture->dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D;
        if (desc) {
            described = *desc;
        } else {
            if (texture->format->planeCount == 2) return E_INVALIDARG; // a plane must be named by its format
            described.Format = texture->dxgiFormat;
            described.ViewDimension = is3D                  ? D3D11_SRV_DIMENSION_TEXTURE3D
                                      : texture->layers > 1 ? D3D11_SRV_DIMENSION_TEXTURE2DARRAY
                                                            : D3D11_SRV_DIMENSION_TEXTURE2D;
            // The description is a union. The leading 0 and 1 (first mip, one level) also fill the
            // same fields of the plain 2D and 3D forms, so this one assignment serves all three
            // dimensions chosen above.
            described.Texture2DArray = {0, 1, 0, texture->layers};
        }
        // Starts as a refusal, so a dimension that does not match the texture, or one not handled
        // in the switch, ends in E_INVALIDARG.
        HRESULT hr = E_INVALIDARG;
        switch (described.ViewDimension) {
        case D3D11_SRV_DIMENSION_TEXTURE2D:
            if (!is3D) hr = MakeImageView(texture, described.Format, VK_IMAGE_VIEW_TYPE_2D, 0, 1, &state);
            break;
        case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
            if (!is3D)
                hr =
                    MakeImageView(texture, described.Format, VK_IMAGE_VIEW_TYPE_2D_ARRAY,
                                  described.Texture2DArray.FirstArraySlice, described.Texture2DArray.ArraySize, &state);
            break;
        case D3D11_SRV_DIMENSION_TEXTURE3D:
            if (is3D) hr = MakeImageView(texture, described.Format, VK_IMAGE_VIEW_TYPE_3D, 0, 1, &state);
            break;
        default: break;
        }
        if (FAILED(hr)) return hr;
    } else {
        return E_INVALIDARG;
    }
    // The view object receives the completed description, not the caller's pointer, which may be
    // null.
    return Hand<ID3D11ShaderResourceView>(new ShaderResourceView(self(), resource, described, std::move(state)), view);
}

HRESULT Device::CreateUnorderedAccessView(ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                          ID3D11UnorderedAccessView** view) {
    if (view) *view = nullptr;
    if (HRESULT hr = InjectedFailure(GraphicsCall::CreateView); FAILED(hr)) return hr;
    std::shared_ptr<ViewState> state;
    D3D11_UNORDERED_ACCESS_VIEW_DESC described{};
    if (auto buffer = BufferOf(resource)) {
        if (!(buffer->desc.BindFlags & D3D11_BIND_UNORDERED_ACCESS)) return E_INVALIDARG;
        const bool structured = buffer->desc.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
        if (desc) {
            described = *desc;
        } else if (structured) {
            described.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
            described.Buffer = {0, buffer->desc.ByteWidth / buffer->desc.StructureByteStride, 0};
        } else {
            return E_INVALIDARG;
        }
        // Raw, append and counter views are asked for through Flags, so any flag is refused.
        if (described.ViewDimension != D3D11_UAV_DIMENSION_BUFFER || described.Buffer.Flags) return E_INVALIDARG;
        if (HRESULT hr = MakeBufferView(buffer, described.Format, described.Buffer.FirstElement,
                                        described.Buffer.NumElements, true, &state);
            FAILED(hr))
            return hr;
    } else if (auto texture = TextureOf(resource)) {
        if (!(texture->bindFlags & D3D11_BIND_UNORDERED_ACCESS) || !texture->image) return E_INVALIDARG;
        const bool is3D = texture->dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D;
        if (desc) {
            described = *desc;
        } else {
            described.Format = texture->dxgiFormat;
            described.ViewDimension = is3D ? D3D11_UAV_DIMENSION_TEXTURE3D : D3D11_UAV_DIMENSION_TEXTURE2D;
            // The mip slice comes first in each form of this union, so the zero also holds for the
            // 2D case.
            described.Texture3D = {0, 0, texture->depth};
        }
        HRESULT hr = E_INVALIDARG;
        // A 3D view must cover the full depth, since the Vulkan view made here cannot be cut to a
        // range of slices. For a depth of 33, a WSize of 33 or UINT(-1), which means all remaining
        // slices, is accepted and 16 is refused. The layer count passed on is 1 because a Vulkan
        // 3D image has a single layer.
        if (described.ViewDimension == D3D11_UAV_DIMENSION_TEXTURE3D && is3D && described.Texture3D.MipSlice == 0 &&
            described.Texture3D.FirstWSlice == 0 &&
            (described.Texture3D.WSize == texture->depth || described.Texture3D.WSize == UINT(-1)))
            hr = MakeImageView(texture, described.Format, VK_IMAGE_VIEW_TYPE_3D, 0, 1, &state);
        else if (described.ViewDimension == D3D11_UAV_DIMENSION_TEXTURE2D && !is3D && described.Texture2D.MipSlice == 0)
            hr = MakeImageView(texture, described.Format, VK_IMAGE_VIEW_TYPE_2D, 0, 1, &state);
        if (FAILED(hr)) return hr;
    } else {
        return E_INVALIDARG;
    }
    return Hand<ID3D11UnorderedAccessView>(new UnorderedAccessView(self(), resource, described, std::move(state)),
                                           view);
}

HRESULT Device::CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                       ID3D11RenderTargetView** view) {
    if (view) *view = nullptr;
    if (HRESULT hr = InjectedFailure(GraphicsCall::CreateView); FAILED(hr)) return hr;
    // A buffer yields no texture here and is refused with the same error as a texture of the wrong
    // kind.
    auto texture = TextureOf(resource);
    // Direct3D refuses a render-target view of a resource that was not bound as a render target.
    if (!texture || !(texture->bindFlags & D3D11_BIND_RENDER_TARGET) || !texture->image ||
        texture->dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D)
        return E_INVALIDARG;
    D3D11_RENDER_TARGET_VIEW_DESC described{};
    if (desc) {
        described = *desc;
    } else {
        if (texture->format->planeCount == 2) return E_INVALIDARG;
        described.Format = texture->dxgiFormat;
        described.ViewDimension =
            texture->layers > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DARRAY : D3D11_RTV_DIMENSION_TEXTURE2D;
        described.Texture2DArray = {0, 0, texture->layers};
    }
    uint32_t first = 0, count = 1;
    if (described.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY) {
        first = described.Texture2DArray.FirstArraySlice;
        count = described.Texture2DArray.ArraySize;
        if (described.Texture2DArray.MipSlice != 0) return E_INVALIDARG;
    } else if (described.ViewDimension != D3D11_RTV_DIMENSION_TEXTURE2D || described.Texture2D.MipSlice != 0) {
        return E_INVALIDARG;
    }
    // This also meets the default description of an array texture: with 4 layers it asks for all 4
    // and gets E_NOTIMPL. A caller has to name one layer, such as FirstArraySlice 2 with ArraySize
    // 1.
    if (count != 1) return E_NOTIMPL; // a draw renders into one layer
    std::shared_ptr<ViewState> state;
    // With the count known to be 1, a plain 2D view serves the array form too; first selects the
    // layer.
    if (HRESULT hr = MakeImageView(texture, described.Format, VK_IMAGE_VIEW_TYPE_2D, first, count, &state); FAILED(hr))
        return hr;
    return Hand<ID3D11RenderTargetView>(new RenderTargetView(self(), resource, described, std::move(state)), view);
}

} // namespace platform::d3d11
