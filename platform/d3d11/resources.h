#pragma once

// Buffers, textures and their views: the COM objects and the records behind them. A record lives as long as
// an object, a binding or recorded GPU work needs it, and hands its Vulkan objects to the device to destroy
// once the GPU has passed them.
#include <memory>
#include <vector>

#include "platform/d3d11/com.h"
#include "platform/d3d11/formats.h"
#include "platform/d3d11/gpu.h"

namespace platform::d3d11 {

struct BufferStore {
    std::shared_ptr<Gpu> gpu;
    VkBuffer buffer = VK_NULL_HANDLE;
    Allocation memory;
    VkDeviceSize size = 0;
    uint64_t lastUse = 0; // serial of the last recorded GPU access

    static HRESULT Create(const std::shared_ptr<Gpu>& gpu, VkDeviceSize size, VkBufferUsageFlags usage,
                          bool hostVisible, std::shared_ptr<BufferStore>* out);
    ~BufferStore();
};

struct ImagePlane {
    VkImage image = VK_NULL_HANDLE;
    Allocation memory;
    PlaneFormat format{};
    uint32_t width = 0, height = 0;
};

// Luma and chroma of a video format; one plane otherwise.
constexpr uint32_t kMaxPlanes = 2;

struct ImageStore {
    std::shared_ptr<Gpu> gpu;
    ImagePlane planes[kMaxPlanes];
    uint32_t planeCount = 0;
    VkImageType type = VK_IMAGE_TYPE_2D;
    uint32_t depth = 1, layers = 1;

    ~ImageStore();
};

// Where one subresource lies in mapped memory.
struct SubresourceLayout {
    VkDeviceSize offset;
    uint32_t rowPitch;
    uint32_t depthPitch;
};

// A texture's state: its images (none for a staging texture), the memory the CPU maps (staging memory, or the
// upload memory of a dynamic texture's current map) and how subresources lie in it.
struct TextureState {
    D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    DXGI_FORMAT dxgiFormat = DXGI_FORMAT_UNKNOWN;
    const FormatInfo* format = nullptr;
    D3D11_USAGE usage = D3D11_USAGE_DEFAULT;
    UINT bindFlags = 0, cpuFlags = 0, miscFlags = 0;
    uint32_t width = 0, height = 0, depth = 1, layers = 1;
    std::shared_ptr<ImageStore> image;
    // A staging texture's memory; a dynamic texture's upload memory from its map until its unmap.
    std::shared_ptr<BufferStore> host;
    std::vector<SubresourceLayout> layout;
    VkDeviceSize hostSize = 0;
    std::vector<bool> mapped;
    std::shared_ptr<BufferStore> upload; // the staging memory of the last update, for the next one

    uint32_t PlaneWidth(uint32_t plane) const { return width / format->planes[plane].widthDivisor; }
    uint32_t PlaneHeight(uint32_t plane) const { return height / format->planes[plane].heightDivisor; }
    // Offset of a plane of a subresource in mapped memory.
    VkDeviceSize PlaneOffset(uint32_t subresource, uint32_t plane) const {
        return layout[subresource].offset + (plane ? VkDeviceSize(layout[subresource].rowPitch) * height : 0);
    }
};

// Whether an upload's staging memory goes once its copy has run (the initial data of a texture), or stays with
// the texture for the next upload (updates, which a texture written every frame has every frame).
enum class Staging { Release, Keep };

// Upload memory for the maps of a device's dynamic textures. A texture holds memory only from its map until its
// unmap has recorded the copy into its images, then gives it back here; the next map of a texture of that size
// takes it once the GPU has run that copy. A pool of tables of which a few are written per frame so needs the
// memory of a few maps, not one per table. Used under the GPU's lock.
class HostPool {
public:
    HRESULT Take(const std::shared_ptr<Gpu>& gpu, VkDeviceSize size, std::shared_ptr<BufferStore>* out);
    void Give(std::shared_ptr<BufferStore> memory);

private:
    static constexpr size_t kKept = 4; // more waiting at once go, the longest waiting first
    std::vector<std::shared_ptr<BufferStore>> spares_;
};

struct BufferState {
    D3D11_BUFFER_DESC desc;
    // Replaced by a discarding map while the GPU still reads the old one, unless views pin it.
    std::shared_ptr<BufferStore> current;
    std::vector<std::shared_ptr<BufferStore>> spare; // earlier memory of a dynamic buffer
    bool mapped = false;
};

class Buffer final : public Child<ID3D11Buffer, ID3D11Resource> {
public:
    Buffer(ID3D11Device* device, std::shared_ptr<BufferState> state) : Child(device), state_(std::move(state)) {}
    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override {
        *dimension = D3D11_RESOURCE_DIMENSION_BUFFER;
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* desc) override { *desc = state_->desc; }
    const std::shared_ptr<BufferState>& state() const { return state_; }

private:
    std::shared_ptr<BufferState> state_;
};

class Texture2D final : public Child<ID3D11Texture2D, ID3D11Resource> {
public:
    Texture2D(ID3D11Device* device, const D3D11_TEXTURE2D_DESC& desc, std::shared_ptr<TextureState> state)
        : Child(device), desc_(desc), state_(std::move(state)) {}
    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override {
        *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* desc) override { *desc = desc_; }
    const std::shared_ptr<TextureState>& state() const { return state_; }

private:
    D3D11_TEXTURE2D_DESC desc_;
    std::shared_ptr<TextureState> state_;
};

class Texture3D final : public Child<ID3D11Texture3D, ID3D11Resource> {
public:
    Texture3D(ID3D11Device* device, const D3D11_TEXTURE3D_DESC& desc, std::shared_ptr<TextureState> state)
        : Child(device), desc_(desc), state_(std::move(state)) {}
    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override {
        *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE3D;
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE3D_DESC* desc) override { *desc = desc_; }
    const std::shared_ptr<TextureState>& state() const { return state_; }

private:
    D3D11_TEXTURE3D_DESC desc_;
    std::shared_ptr<TextureState> state_;
};

// The texture state behind a resource, or null for a buffer or a foreign object.
std::shared_ptr<TextureState> TextureOf(ID3D11Resource* resource);
std::shared_ptr<BufferState> BufferOf(ID3D11Resource* resource);

// What a view shows, as the descriptors of a draw or dispatch need it.
struct ViewState {
    enum class Kind { Image, TexelBuffer, StorageBuffer } kind = Kind::Image;
    std::shared_ptr<Gpu> gpu;
    std::shared_ptr<TextureState> texture;
    std::shared_ptr<BufferStore> buffer;
    VkImageView imageView = VK_NULL_HANDLE;
    // For an array view of one slice: the same slice as a plain 2D view, for shaders that declare a 2D texture.
    VkImageView singleView = VK_NULL_HANDLE;
    VkBufferView bufferView = VK_NULL_HANDLE;
    VkDeviceSize offset = 0, range = 0;
    VkFormat format = VK_FORMAT_UNDEFINED;
    uint32_t plane = 0, layer = 0, width = 0, height = 0;

    ~ViewState();
};

template <class Iface, class Desc>
class View final : public Child<Iface, ID3D11View> {
public:
    View(ID3D11Device* device, ID3D11Resource* resource, const Desc& desc, std::shared_ptr<ViewState> state)
        : Child<Iface, ID3D11View>(device), resource_(resource), desc_(desc), state_(std::move(state)) {}
    void STDMETHODCALLTYPE GetResource(ID3D11Resource** resource) override {
        *resource = resource_.Get();
        resource_->AddRef();
    }
    void STDMETHODCALLTYPE GetDesc(Desc* desc) override { *desc = desc_; }
    const std::shared_ptr<ViewState>& state() const { return state_; }

private:
    Microsoft::WRL::ComPtr<ID3D11Resource> resource_;
    Desc desc_;
    std::shared_ptr<ViewState> state_;
};

using ShaderResourceView = View<ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC>;
using RenderTargetView = View<ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC>;
using UnorderedAccessView = View<ID3D11UnorderedAccessView, D3D11_UNORDERED_ACCESS_VIEW_DESC>;

} // namespace platform::d3d11
