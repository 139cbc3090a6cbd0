/*
 * Creates buffers, textures and event queries for the device, and ends the device when its single
 * reference count runs out. A buffer or texture call clears its out pointer, checks the
 * description, builds a shared state with its Vulkan storage and wraps that state in a COM object,
 * which Hand passes to the caller. Initial contents are either copied straight into mapped memory
 * or recorded as GPU commands. Recording happens under the GPU's lock, which the upload helper
 * expects to be held already.
 */
#include "platform/d3d11/device.h"

#include <algorithm>
#include <cstring>

namespace platform::d3d11 {

using machine::GraphicsCall;

namespace {

// Takes over the reference that comes with a new object: it goes to the caller, or is dropped when
// there is no out pointer. The object has been built in full by then, so a call that only checks
// can still fail for lack of memory.
template <class T>
HRESULT Hand(T* made, T** out) {
    if (out) {
        *out = made;
    } else {
        made->Release(); // a call without an out pointer only checks its arguments, as in Direct3D
        return S_FALSE;
    }
    return S_OK;
}

// Direct3D's rules for usage and CPU access.
bool UsageFits(D3D11_USAGE usage, UINT bind, UINT cpu, bool hasData) {
    // Immutable contents must be given now, since nothing can write them later. Dynamic compares
    // the whole CPU mask, so write together with read is refused, while staging accepts either or
    // both. A usage value outside the four leaves the switch and is refused too.
    switch (usage) {
    case D3D11_USAGE_DEFAULT: return (cpu & D3D11_CPU_ACCESS_READ) == 0 && (cpu & D3D11_CPU_ACCESS_WRITE) == 0;
    case D3D11_USAGE_IMMUTABLE:
        return cpu == 0 && hasData && (bind & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS)) == 0;
    case D3D11_USAGE_DYNAMIC:
        return cpu == D3D11_CPU_ACCESS_WRITE &&
               (bind & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_DEPTH_STENCIL)) == 0;
    case D3D11_USAGE_STAGING: return bind == 0 && (cpu & (D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE)) != 0;
    }
    return false;
}

// Answers DXGI's questions about the GPU. It shares ownership of the Gpu, so it can still answer
// after the device is gone.
class Adapter final : public ComObject<IDXGIAdapter, IDXGIObject> {
public:
    explicit Adapter(std::shared_ptr<Gpu> gpu) : gpu_(std::move(gpu)) {}
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* desc) override {
        if (!desc) return E_INVALIDARG;
        *desc = {};
        const char* name = gpu_->name();
        // Widens the name byte by byte and stops one element short of the end. That element keeps
        // its zero from the clearing above, so a name of 128 characters or more is cut to 127 and
        // stays terminated.
        for (size_t i = 0; i + 1 < std::size(desc->Description) && name[i]; ++i) desc->Description[i] = WCHAR(name[i]);
        desc->VendorId = gpu_->vendorId();
        desc->DeviceId = gpu_->deviceId();
        return S_OK;
    }

private:
    std::shared_ptr<Gpu> gpu_;
};

} // namespace

// The members receive pointers to a device that is still being built, so their constructors must
// not call into it; the one of Context just stores the pointer. context_ is declared before
// videoContext_ and is therefore complete when its address is passed on.
Device::Device(std::shared_ptr<Gpu> gpu, D3D_FEATURE_LEVEL level, bool hasVideo)
    : gpu_(std::move(gpu)), level_(level), context_(this), hasVideo_(hasVideo), videoDevice_(this),
      videoContext_(this, &context_) {}

Device::~Device() {
    // The bindings go before the flush, while the context and the Gpu are both still whole;
    // members are destroyed only after this body.
    context_.ClearState();
    context_.Flush();
}

// A pointer handed out here is counted on the device, even one to videoDevice_, which is a member
// and cannot outlive it. The three base interfaces each bring their own IUnknown, so the cast has
// to name one of them. IUnknown goes through ID3D11Device every time, because COM tells objects
// apart by comparing that pointer.
HRESULT Device::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (riid == __uuidof(ID3D11Device) || riid == __uuidof(IUnknown)) {
        *out = static_cast<ID3D11Device*>(this);
    } else if (riid == __uuidof(IDXGIDevice) || riid == __uuidof(IDXGIDevice1) || riid == __uuidof(IDXGIDevice2) ||
               riid == __uuidof(IDXGIDevice3) || riid == __uuidof(IDXGIObject)) {
        *out = static_cast<IDXGIDevice3*>(this);
    } else if (riid == __uuidof(ID3D11Multithread)) {
        *out = static_cast<ID3D11Multithread*>(this);
    } else if (riid == __uuidof(ID3D11VideoDevice) && hasVideo_) {
        *out = static_cast<ID3D11VideoDevice*>(&videoDevice_);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG Device::Release() {
    // The result of the subtraction is used, not a second read of refs_: another thread could drop
    // the last reference and delete the device in between.
    const ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

void Device::GetImmediateContext(ID3D11DeviceContext** context) {
    if (!context) return;
    *context = &context_;
    // The context is a member of the device, so a reference to it is a reference to the device.
    AddRef();
}

void Device::Trim() {
    // Whatever the GPU has finished with is destroyed at the next submission.
    gpu_->Submit();
}

HRESULT Device::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, ID3D11Buffer** buffer) {
    if (buffer) *buffer = nullptr;
    // Comes before the argument checks, so an injected failure wins over E_INVALIDARG when the
    // description is bad as well.
    if (HRESULT hr = InjectedFailure(GraphicsCall::CreateBuffer); FAILED(hr)) return hr;
    if (!desc || desc->ByteWidth == 0 || (data && !data->pSysMem)) return E_INVALIDARG;
    if (!UsageFits(desc->Usage, desc->BindFlags, desc->CPUAccessFlags, data != nullptr)) return E_INVALIDARG;
    const bool constants = desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER;
    // Constant buffers hold whole 16-byte registers, at most 4096 of them, and bind as nothing else.
    if (constants && (desc->ByteWidth % 16 || desc->ByteWidth > D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT * 16 ||
                      desc->BindFlags != D3D11_BIND_CONSTANT_BUFFER))
        return E_INVALIDARG;
    const bool structured = desc->MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    // The stride must be a nonzero multiple of 4 that divides the size: 48 bytes at a stride of 12
    // hold 4 elements, while 50 bytes are refused. The test for zero has to come first, as a
    // remainder by zero is undefined.
    if (structured && (desc->StructureByteStride == 0 || desc->StructureByteStride % 4 ||
                       desc->ByteWidth % desc->StructureByteStride))
        return E_INVALIDARG;

    VkBufferUsageFlags usage = 0;
    if (desc->BindFlags & D3D11_BIND_VERTEX_BUFFER) usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (desc->BindFlags & D3D11_BIND_INDEX_BUFFER) usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (constants) usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    // The bind flag does not tell whether a typed or a structured view will follow, so the buffer
    // allows both kinds of Vulkan descriptor.
    if (desc->BindFlags & D3D11_BIND_SHADER_RESOURCE)
        usage |= VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (desc->BindFlags & D3D11_BIND_UNORDERED_ACCESS)
        usage |= VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    // A shader may declare more constants than the buffer holds; Direct3D reads zeros there, so the memory
    // behind a constant buffer is longer than asked and zero-filled.
    VkDeviceSize size = desc->ByteWidth;
    // Rounds up to a multiple of 256 and adds 256 more, so at least 256 spare bytes follow the
    // data: 16 bytes become 512, 256 also become 512, and 272 become 768.
    if (constants) size = (size + 255) / 256 * 256 + 256;
    const bool host = desc->Usage == D3D11_USAGE_DYNAMIC || desc->Usage == D3D11_USAGE_STAGING;

    auto state = std::make_shared<BufferState>();
    // The description keeps the size that was asked for; only the store knows the padded one.
    state->desc = *desc;
    if (HRESULT hr = BufferStore::Create(gpu_, size, usage, host, &state->current); FAILED(hr)) return hr;
    if (data) {
        // Both branches read the caller's data before the call returns, so the caller may free it
        // afterwards. Memory without a mapping is filled through a host-visible staging store and
        // a copy command.
        if (state->current->memory.mapped) {
            std::memcpy(state->current->memory.mapped, data->pSysMem, desc->ByteWidth);
        } else {
            std::shared_ptr<BufferStore> staging;
            if (HRESULT hr = BufferStore::Create(gpu_, desc->ByteWidth, 0, true, &staging); FAILED(hr)) return hr;
            std::memcpy(staging->memory.mapped, data->pSysMem, desc->ByteWidth);
            // Held from Record to RecordingSerial, so that the copy and the serial kept in lastUse
            // belong to the same recording.
            std::lock_guard hold(gpu_->lock());
            VkCommandBuffer commands = gpu_->Record();
            VkBufferCopy region{0, 0, desc->ByteWidth};
            vkCmdCopyBuffer(commands, staging->buffer, state->current->buffer, 1, &region);
            gpu_->Barrier(commands);
            state->current->lastUse = gpu_->RecordingSerial();
        }
    }
    return Hand<ID3D11Buffer>(new Buffer(self(), std::move(state)), buffer);
}

// Serves both kinds of texture: 2D comes with a depth of 1, 3D with a single layer. The result is
// stored as the last step, so a failed call leaves the caller's pointer as it was.
HRESULT Device::CreateTexture(D3D11_RESOURCE_DIMENSION dimension, uint32_t width, uint32_t height, uint32_t depth,
                              uint32_t layers, uint32_t mips, DXGI_FORMAT format, D3D11_USAGE usage, UINT bind,
                              UINT cpu, UINT misc, const D3D11_SUBRESOURCE_DATA* data,
                              std::shared_ptr<TextureState>* out) {
    if (HRESULT hr = InjectedFailure(GraphicsCall::CreateTexture); FAILED(hr)) return hr;
    const FormatInfo* info = FindFormat(format);
    const bool is3D = dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D;
    const uint32_t maxSize = is3D ? D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION : D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION;
    if (!info || width == 0 || height == 0 || depth == 0 || layers == 0 || width > maxSize || height > maxSize ||
        depth > maxSize || layers > D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION)
        return E_INVALIDARG;
    if (!UsageFits(usage, bind, cpu, data != nullptr)) return E_INVALIDARG;
    // Protected contents must stay out of the CPU's reach, so the flag excludes CPU access of
    // either kind.
    if ((misc & D3D11_RESOURCE_MISC_HW_PROTECTED) && cpu) return E_INVALIDARG;
    // Two-plane video formats: 2D only, even sizes, never written by a compute shader.
    if (info->planeCount == 2 && (is3D || width % 2 || height % 2 || (bind & D3D11_BIND_UNORDERED_ACCESS)))
        return E_INVALIDARG;
    if (mips != 1) return E_NOTIMPL; // the layer keeps one level of detail

    auto state = std::make_shared<TextureState>();
    state->dimension = dimension;
    state->dxgiFormat = format;
    state->format = info;
    state->usage = usage;
    state->bindFlags = bind;
    state->cpuFlags = cpu;
    state->miscFlags = misc;
    state->width = width;
    state->height = height;
    state->depth = depth;
    state->layers = layers;
    // Mapped memory: each subresource's rows at the aligned pitch, the chroma rows after the luma rows.
    const uint32_t rowPitch = AlignedPitch(width * info->planes[0].texelBytes);
    // A two-plane format has half as many chroma rows as luma rows. With a height of 64 and a row
    // pitch of 256, planeRows is 96, depthPitch is 24576, and layer 1 starts at offset 24576.
    const uint32_t planeRows = info->planeCount == 2 ? height + height / 2 : height;
    const uint32_t depthPitch = rowPitch * planeRows;
    VkDeviceSize at = 0;
    for (uint32_t layer = 0; layer < layers; ++layer) {
        state->layout.push_back({at, rowPitch, depthPitch});
        at += VkDeviceSize(depthPitch) * depth;
    }
    state->hostSize = at;
    // With one mip level the subresource index equals the layer index, so one flag for each layer
    // is enough.
    state->mapped.assign(layers, false);

    // A dynamic texture takes upload memory from the device's pool when it is mapped.
    if (usage == D3D11_USAGE_STAGING)
        if (HRESULT hr = BufferStore::Create(gpu_, at, 0, true, &state->host); FAILED(hr)) return hr;

    // Kept until the function returns, because UploadTexture at the end needs it as much as the
    // recording in between.
    std::lock_guard hold(gpu_->lock());
    // A staging texture lives in host memory alone and gets no image.
    if (usage != D3D11_USAGE_STAGING) {
        auto image = std::make_shared<ImageStore>();
        image->gpu = gpu_;
        image->planeCount = info->planeCount;
        image->type = is3D ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
        image->depth = depth;
        image->layers = layers;
        for (uint32_t p = 0; p < info->planeCount; ++p) {
            ImagePlane& plane = image->planes[p];
            plane.format = info->planes[p];
            // Each plane is an image of its own, scaled by its divisors: 1920 by 1080 with
            // divisors of 2 gives 960 by 540. The check for even sizes keeps that division exact.
            plane.width = width / plane.format.widthDivisor;
            plane.height = height / plane.format.heightDivisor;
            auto create = Vk<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
            create.imageType = image->type;
            create.format = plane.format.format;
            create.extent = {plane.width, plane.height, depth};
            create.mipLevels = 1;
            create.arrayLayers = layers;
            create.samples = VK_SAMPLE_COUNT_1_BIT;
            create.tiling = VK_IMAGE_TILING_OPTIMAL;
            // The transfer uses are set whatever the bind flags say; the clear below already needs
            // the image as a transfer destination.
            create.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
            if (bind & D3D11_BIND_SHADER_RESOURCE) create.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
            if (bind & D3D11_BIND_UNORDERED_ACCESS) create.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
            if (bind & D3D11_BIND_RENDER_TARGET) create.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
            // A typeless texture gets its real format from a view, and Vulkan lets a view differ
            // from the image's format only when this flag is set.
            if (format == DXGI_FORMAT_R8G8B8A8_TYPELESS || format == DXGI_FORMAT_R16G16B16A16_TYPELESS ||
                format == DXGI_FORMAT_R32G32B32A32_TYPELESS || format == DXGI_FORMAT_R10G10B10A2_TYPELESS ||
                format == DXGI_FORMAT_R32_TYPELESS)
                create.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
            create.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
            // Asked beforehand, since Vulkan does not allow creating an image with parameters that
            // the driver does not support.
            if (!gpu_->ImageSupported(create)) return E_INVALIDARG;
            if (vkCreateImage(gpu_->device(), &create, nullptr, &plane.image) != VK_SUCCESS) {
                // Leaves no stale handle behind in the image store, which is dropped on return.
                plane.image = VK_NULL_HANDLE;
                return E_OUTOFMEMORY;
            }
            CountMade(Made::Image);
            VkMemoryRequirements needs;
            vkGetImageMemoryRequirements(gpu_->device(), plane.image, &needs);
            if (HRESULT hr = gpu_->Allocate(needs, false, &plane.memory); FAILED(hr)) return hr;
            vkBindImageMemory(gpu_->device(), plane.image, plane.memory.memory, 0);
            // Every image stays in the general layout, with a full barrier between the commands that use it.
            auto barrier = Vk<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
            // A new image has no earlier work to wait for, hence no source stage. This step must
            // precede the clear, which expects the image in the general layout already.
            barrier.srcStageMask = VK_PIPELINE_STAGE_2_NONE;
            barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
            barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
            barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
            barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
            barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.image = plane.image;
            barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, layers};
            auto dependency = Vk<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
            dependency.imageMemoryBarrierCount = 1;
            dependency.pImageMemoryBarriers = &barrier;
            vkCmdPipelineBarrier2(gpu_->Record(), &dependency);
            // Direct3D clears new textures; so does the layer, so that no earlier content shows.
            VkClearColorValue zero{};
            VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, layers};
            vkCmdClearColorImage(gpu_->Record(), plane.image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
        }
        state->image = std::move(image);
        // Orders the clears before the upload below and before later commands that use the image.
        gpu_->Barrier(gpu_->Record());
    }

    if (data) {
        // The caller's array needs one entry for each layer; a 3D texture has a single entry that
        // covers all its slices.
        for (uint32_t layer = 0; layer < layers; ++layer) {
            const D3D11_SUBRESOURCE_DATA& sub = data[layer];
            // Serves the chroma rows too: in a format such as NV12, a chroma row has half the
            // texels at twice the size, so its length in bytes is the same.
            const uint32_t rowBytes = width * info->planes[0].texelBytes;
            if (!sub.pSysMem || sub.SysMemPitch < rowBytes || (is3D && sub.SysMemSlicePitch < sub.SysMemPitch * height))
                return E_INVALIDARG;
            if (state->host && usage == D3D11_USAGE_STAGING) {
                const auto* source = static_cast<const uint8_t*>(sub.pSysMem);
                auto* target = static_cast<uint8_t*>(state->host->memory.mapped) + state->layout[layer].offset;
                // Rows are copied one by one because the two pitches can differ: 100 texels of 4
                // bytes fill 400 bytes, while the aligned target row may be longer. Chroma rows
                // count as further values of y, so the source must hold them right after the luma
                // rows at the same pitch.
                for (uint32_t z = 0; z < depth; ++z)
                    for (uint32_t y = 0; y < planeRows; ++y)
                        std::memcpy(target + size_t(z) * depthPitch + size_t(y) * rowPitch,
                                    source + size_t(z) * sub.SysMemSlicePitch + size_t(y) * sub.SysMemPitch, rowBytes);
            } else {
                // The box covers the texture at luma size; the upload works out the other plane
                // from it.
                D3D11_BOX box{0, 0, 0, width, height, depth};
                if (HRESULT hr = UploadTexture(*gpu_, *state, layer, box, sub.pSysMem, sub.SysMemPitch,
                                               sub.SysMemSlicePitch, Staging::Release);
                    FAILED(hr))
                    return hr;
            }
        }
    }
    *out = std::move(state);
    return S_OK;
}

HRESULT Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                ID3D11Texture2D** texture) {
    if (texture) *texture = nullptr;
    if (!desc) return E_INVALIDARG;
    // Multisampled textures are turned away before any state or image is made.
    if (desc->SampleDesc.Count != 1 || desc->SampleDesc.Quality != 0) return E_NOTIMPL;
    std::shared_ptr<TextureState> state;
    if (HRESULT hr = CreateTexture(D3D11_RESOURCE_DIMENSION_TEXTURE2D, desc->Width, desc->Height, 1, desc->ArraySize,
                                   desc->MipLevels, desc->Format, desc->Usage, desc->BindFlags, desc->CPUAccessFlags,
                                   desc->MiscFlags, data, &state);
        FAILED(hr))
        return hr;
    return Hand<ID3D11Texture2D>(new Texture2D(self(), *desc, std::move(state)), texture);
}

HRESULT Device::CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                ID3D11Texture3D** texture) {
    if (texture) *texture = nullptr;
    if (!desc) return E_INVALIDARG;
    std::shared_ptr<TextureState> state;
    // The 1 after the depth is the layer count, as Direct3D has no arrays of 3D textures.
    if (HRESULT hr = CreateTexture(D3D11_RESOURCE_DIMENSION_TEXTURE3D, desc->Width, desc->Height, desc->Depth, 1,
                                   desc->MipLevels, desc->Format, desc->Usage, desc->BindFlags, desc->CPUAccessFlags,
                                   desc->MiscFlags, data, &state);
        FAILED(hr))
        return hr;
    return Hand<ID3D11Texture3D>(new Texture3D(self(), *desc, std::move(state)), texture);
}

HRESULT Device::CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query) {
    if (query) *query = nullptr;
    if (HRESULT hr = InjectedFailure(GraphicsCall::CreateQuery); FAILED(hr)) return hr;
    if (!desc) return E_INVALIDARG;
    if (desc->Query != D3D11_QUERY_EVENT) return E_NOTIMPL; // the product waits on events only
    // No storage is made here; the query starts with just its device and description.
    return Hand<ID3D11Query>(new Query(self(), *desc), query);
}

} // namespace platform::d3d11
