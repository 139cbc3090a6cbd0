/*
 * Creates, recycles and releases the Vulkan memory behind buffers, textures and views, and copies
 * CPU data into textures. Destructors destroy nothing themselves: they pass their handles to
 * Gpu::Retire, so the last reference may go while recorded work still uses them. Reuse follows the
 * same rule through lastUse, the serial that the GPU must have completed before the CPU may write
 * a store again.
 */
#include "platform/d3d11/resources.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace platform::d3d11 {

HRESULT BufferStore::Create(const std::shared_ptr<Gpu>& gpu, VkDeviceSize size, VkBufferUsageFlags usage,
                            bool hostVisible, std::shared_ptr<BufferStore>* out) {
    auto store = std::make_shared<BufferStore>();
    store->gpu = gpu;
    store->size = size;
    auto info = Vk<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = size;
    // Every store can be either end of a copy, so upload memory is created with a usage of 0.
    info.usage = usage | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(gpu->device(), &info, nullptr, &store->buffer) != VK_SUCCESS) {
        // The handle is not to be relied on after a failure, and the destructor retires whatever
        // it finds here.
        store->buffer = VK_NULL_HANDLE;
        return E_OUTOFMEMORY;
    }
    CountMade(Made::Buffer);
    VkMemoryRequirements needs;
    vkGetBufferMemoryRequirements(gpu->device(), store->buffer, &needs);
    // On failure the store goes out of scope and its destructor retires the buffer; out stays
    // untouched.
    if (HRESULT hr = gpu->Allocate(needs, hostVisible, &store->memory); FAILED(hr)) return hr;
    vkBindBufferMemory(gpu->device(), store->buffer, store->memory.memory, 0);
    // Direct3D hands out zeroed memory, and a shader reading past a short constant buffer sees zeros.
    if (store->memory.mapped) std::memset(store->memory.mapped, 0, size);
    *out = std::move(store);
    return S_OK;
}

BufferStore::~BufferStore() {
    if (!gpu) return;
    Retired dead;
    dead.buffer = buffer;
    dead.memory = memory.memory;
    gpu->Retire(dead);
}

HRESULT HostPool::Take(const std::shared_ptr<Gpu>& gpu, VkDeviceSize size, std::shared_ptr<BufferStore>* out) {
    const auto ready = std::find_if(spares_.begin(), spares_.end(), [&](const auto& spare) {
        // The size must match exactly, and the last copy from the store must have run, or writing
        // to it would change what that copy reads. A reused store still holds its earlier bytes.
        return spare->size == size && gpu->Completed(spare->lastUse);
    });
    if (ready == spares_.end()) return BufferStore::Create(gpu, size, 0, true, out);
    *out = std::move(*ready);
    spares_.erase(ready);
    return S_OK;
}

void HostPool::Give(std::shared_ptr<BufferStore> memory) {
    // With four stores waiting, a fifth pushes out the first in the list. Its destructor retires
    // it, so the GPU may still be reading it.
    if (spares_.size() == kKept) spares_.erase(spares_.begin());
    spares_.push_back(std::move(memory));
}

ImageStore::~ImageStore() {
    if (!gpu) return;
    for (const ImagePlane& plane : planes) {
        if (!plane.image && !plane.memory.memory) continue;
        // One record per plane, as a Retired holds a single image and memory.
        Retired dead;
        dead.image = plane.image;
        dead.memory = plane.memory.memory;
        gpu->Retire(dead);
    }
}

ViewState::~ViewState() {
    if (!gpu) return;
    // This runs before the members are released, so the views are retired ahead of an image or
    // buffer whose last reference is held here.
    Retired dead;
    dead.views[0] = imageView;
    dead.views[1] = singleView;
    dead.bufferView = bufferView;
    gpu->Retire(dead);
}

// The cast yields null for a null resource too. The returned reference keeps the state alive after
// the COM object is gone.
std::shared_ptr<TextureState> TextureOf(ID3D11Resource* resource) {
    if (auto* texture = dynamic_cast<Texture2D*>(resource)) return texture->state();
    if (auto* texture = dynamic_cast<Texture3D*>(resource)) return texture->state();
    return nullptr;
}

std::shared_ptr<BufferState> BufferOf(ID3D11Resource* resource) {
    if (auto* buffer = dynamic_cast<Buffer*>(resource)) return buffer->state();
    return nullptr;
}

// Call with the device's lock held. The bytes are copied before it returns, so the caller may free
// data at once, but the image changes only when the recorded commands run.
HRESULT UploadTexture(Gpu& gpu, TextureState& texture, uint32_t subresource, const D3D11_BOX& box, const void* data,
                      uint32_t rowPitch, uint32_t depthPitch, Staging staging) {
    const uint32_t width = box.right - box.left, height = box.bottom - box.top, depth = box.back - box.front;
    // The slices of a 3D texture are reached through the box's front and back, so its layer is 0;
    // otherwise the subresource number is the array layer.
    const uint32_t layer = texture.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D ? 0 : subresource;
    const auto* source = static_cast<const uint8_t*>(data);
    if (!texture.image) return E_INVALIDARG;
    // Repack into rows of the driver's pitch in a buffer of its own, which lives until the copy has run.
    std::array<VkDeviceSize, kMaxPlanes> planeAt{};
    VkDeviceSize total = 0;
    for (uint32_t p = 0; p < texture.format->planeCount; ++p) {
        const PlaneFormat& plane = texture.format->planes[p];
        planeAt[p] = total;
        total += VkDeviceSize(AlignedPitch(width / plane.widthDivisor * plane.texelBytes)) *
                 (height / plane.heightDivisor) * depth;
    }
    std::shared_ptr<BufferStore> memory;
    const std::shared_ptr<BufferStore>& kept = texture.upload;
    // A second upload within the same recording finds the kept memory still in use and gets a new
    // store, which leaves the first copy's bytes intact.
    if (staging == Staging::Keep && kept && kept->size >= total && gpu.Completed(kept->lastUse)) {
        memory = kept;
    } else {
        if (HRESULT hr = BufferStore::Create(texture.image->gpu, total, 0, true, &memory); FAILED(hr)) return hr;
        if (staging == Staging::Keep) texture.upload = memory; // an earlier one goes once the GPU is past it
    }
    memory->lastUse = gpu.RecordingSerial();
    auto* target = static_cast<uint8_t*>(memory->memory.mapped);
    size_t sourcePlaneAt = 0;
    for (uint32_t p = 0; p < texture.format->planeCount; ++p) {
        const PlaneFormat& plane = texture.format->planes[p];
        const uint32_t planeWidth = width / plane.widthDivisor, planeHeight = height / plane.heightDivisor;
        const uint32_t rowBytes = planeWidth * plane.texelBytes, pitch = AlignedPitch(rowBytes);
        for (uint32_t z = 0; z < depth; ++z)
            for (uint32_t y = 0; y < planeHeight; ++y)
                std::memcpy(target + planeAt[p] + (VkDeviceSize(z) * planeHeight + y) * pitch,
                            source + sourcePlaneAt + size_t(z) * depthPitch + size_t(y) * rowPitch, rowBytes);
        // The source holds its planes back to back at the caller's pitch: with a row pitch of 64
        // and a first plane of 32 rows, the second starts at byte 2048.
        sourcePlaneAt += size_t(rowPitch) * planeHeight;
        VkBufferImageCopy region{};
        region.bufferOffset = planeAt[p];
        // Vulkan counts this in texels: a pitch of 256 bytes with 4-byte texels gives 64.
        region.bufferRowLength = pitch / plane.texelBytes;
        region.bufferImageHeight = planeHeight;
        // Each plane is an image of its own, so even chroma is copied as the color aspect.
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, layer, 1};
        region.imageOffset = {int32_t(box.left / plane.widthDivisor), int32_t(box.top / plane.heightDivisor),
                              int32_t(box.front)};
        region.imageExtent = {planeWidth, planeHeight, depth};
        VkCommandBuffer commands = gpu.Record();
        vkCmdCopyBufferToImage(commands, memory->buffer, texture.image->planes[p].image, VK_IMAGE_LAYOUT_GENERAL, 1,
                               &region);
    }
    // One barrier after the last plane covers the copies of all planes.
    gpu.Barrier(gpu.Record());
    return S_OK;
}

} // namespace platform::d3d11
