/*
 * Moves data between the CPU and resources: mapping, copies and updates. Each buffer memory and
 * each host memory of a texture carries the serial of its last GPU use, and mapping compares it
 * with the GPU's progress to decide whether to hand out the memory, wait or take other memory.
 * Copies are recorded into the same command buffer as draws, so they keep their place among them,
 * and they stamp the memory they use. A dynamic texture borrows host memory from the device's pool
 * at Map, and Unmap records the upload and gives the memory back.
 */
#include <algorithm>
#include <cstring>

#include "platform/d3d11/device.h"

namespace platform::d3d11 {

using machine::GraphicsCall;

namespace {

// Waits for the GPU to pass serial, or reports that it has not when the caller may not wait.
HRESULT WaitFor(Gpu& gpu, uint64_t serial, UINT flags) {
    // Also covers memory that the GPU has finished with long ago, so an idle resource is mapped
    // without a submission.
    if (gpu.Completed(serial)) return S_OK;
    if (flags & D3D11_MAP_FLAG_DO_NOT_WAIT) {
        // A serial that is still being recorded cannot complete before it is submitted. Without
        // this, a caller that polls with the flag could be told that the GPU is still drawing for
        // as long as nothing else submits.
        if (serial >= gpu.RecordingSerial()) gpu.Submit();
        return DXGI_ERROR_WAS_STILL_DRAWING;
    }
    gpu.Wait(serial);
    return S_OK;
}

// Memory for a discarding map while the GPU still reads the current memory: a spare that the GPU is done
// with, else new memory while there are fewer than kSpares spares, else the spare that the GPU took first,
// once it is done with it. The replaced memory becomes a spare, so that a map per frame settles on a few
// buffers and makes none after that, however far the GPU falls behind.
constexpr size_t kSpares = 3;
HRESULT Rename(Gpu& gpu, std::shared_ptr<BufferStore>& current, std::vector<std::shared_ptr<BufferStore>>& spares,
               VkBufferUsageFlags usage) {
    // The swap puts the replaced memory in the slot of the spare, so the number of spares stays
    // the same. It keeps its lastUse and is taken again only once the GPU has passed that.
    for (auto& spare : spares)
        if (gpu.Completed(spare->lastUse)) {
            std::swap(current, spare);
            return S_OK;
        }
    if (spares.size() < kSpares) {
        std::shared_ptr<BufferStore> fresh;
        // Created before anything is changed, so on failure the buffer keeps its current memory
        // and its spares. The new memory has the size of the old, because views of the description
        // and the mapped pitch rely on it.
        if (HRESULT hr = BufferStore::Create(current->gpu, current->size, usage, true, &fresh); FAILED(hr)) return hr;
        spares.push_back(std::move(current));
        current = std::move(fresh);
        return S_OK;
    }
    // Serials complete in ascending order, so the lowest lastUse is free first. With spares last
    // used at 7, 5 and 6, this waits for 5 only and leaves 6 and 7 to run on.
    auto oldest = std::min_element(spares.begin(), spares.end(),
                                   [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; });
    gpu.Wait((*oldest)->lastUse);
    std::swap(current, *oldest);
    return S_OK;
}

bool Reads(D3D11_MAP type) {
    return type == D3D11_MAP_READ || type == D3D11_MAP_READ_WRITE;
}
// Every type but a plain read writes, including read-write, which therefore needs both CPU access
// flags on a staging resource.
bool Writes(D3D11_MAP type) {
    return type != D3D11_MAP_READ;
}

// What a map may do depends on the usage. A dynamic buffer can only be written, by discard or
// without overwriting; a staging buffer waits for the GPU and is mapped in place. The caller holds
// the Gpu lock and has checked the type and flags.
HRESULT MapBuffer(Gpu& gpu, BufferState& buffer, D3D11_MAP type, UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped) {
    const D3D11_BUFFER_DESC& desc = buffer.desc;
    // A buffer can be mapped once at a time. A second map would otherwise be able to replace the
    // memory that the first caller still writes to.
    if (buffer.mapped) return E_INVALIDARG;
    if (desc.Usage == D3D11_USAGE_DYNAMIC) {
        if (type != D3D11_MAP_WRITE_DISCARD && type != D3D11_MAP_WRITE_NO_OVERWRITE) return E_INVALIDARG;
        // If the GPU is done with the current memory, a discard reuses it. A map without
        // overwriting never waits or renames: the application promises to leave alone what the GPU
        // may be reading.
        if (type == D3D11_MAP_WRITE_DISCARD && !gpu.Completed(buffer.current->lastUse)) {
            // The GPU still reads the old contents: hand out fresh memory, unless views are tied to this buffer.
            if (desc.BindFlags & (D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS)) {
                // Views keep the old memory and would go on showing it after a rename, so here the
                // contents are discarded only after the GPU has finished.
                gpu.Wait(buffer.current->lastUse);
            } else {
                // New memory needs a Vulkan usage for each way the buffer can be bound. The flags
                // of shader resources and unordered access cannot occur in this branch.
                VkBufferUsageFlags usage = 0;
                if (desc.BindFlags & D3D11_BIND_VERTEX_BUFFER) usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
                if (desc.BindFlags & D3D11_BIND_INDEX_BUFFER) usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
                if (desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER) usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
                if (HRESULT hr = Rename(gpu, buffer.current, buffer.spare, usage); FAILED(hr)) return hr;
            }
        }
    } else if (desc.Usage == D3D11_USAGE_STAGING) {
        if (type == D3D11_MAP_WRITE_DISCARD || type == D3D11_MAP_WRITE_NO_OVERWRITE) return E_INVALIDARG;
        if ((Reads(type) && !(desc.CPUAccessFlags & D3D11_CPU_ACCESS_READ)) ||
            (Writes(type) && !(desc.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE)))
            return E_INVALIDARG;
        // Compared with S_OK and not tested with FAILED, so that anything short of a finished wait
        // ends the map here.
        if (HRESULT hr = WaitFor(gpu, buffer.current->lastUse, flags); hr != S_OK) return hr;
    } else {
        return E_INVALIDARG; // default and immutable buffers have no CPU access
    }
    // Set only after every check has passed, so a failed map leaves the buffer free to be mapped
    // again.
    buffer.mapped = true;
    mapped->pData = buffer.current->memory.mapped;
    // A buffer has no rows, so both pitches are its whole size.
    mapped->RowPitch = mapped->DepthPitch = desc.ByteWidth;
    return S_OK;
}

HRESULT MapTexture(Gpu& gpu, HostPool& pool, TextureState& texture, UINT subresource, D3D11_MAP type, UINT flags,
                   D3D11_MAPPED_SUBRESOURCE* mapped) {
    // The range check has to come first, because it guards the index into the mapped flags. Each
    // subresource has its own flag, so different ones can be mapped at the same time.
    if (subresource >= texture.layout.size() || texture.mapped[subresource]) return E_INVALIDARG;
    if (texture.usage == D3D11_USAGE_DYNAMIC) {
        // A dynamic texture is written by the CPU and read by the GPU only. While one subresource is mapped the
        // texture holds its memory, and another one mapped meanwhile goes into the same.
        if (type != D3D11_MAP_WRITE_DISCARD) return E_INVALIDARG;
        // Memory is taken only for the first mapped subresource. Taking it again for a second one
        // would cut the first caller's pointer off from the upload.
        if (!texture.host)
            if (HRESULT hr = pool.Take(texture.image->gpu, texture.hostSize, &texture.host); FAILED(hr)) return hr;
    } else if (texture.usage == D3D11_USAGE_STAGING) {
        if (type == D3D11_MAP_WRITE_DISCARD || type == D3D11_MAP_WRITE_NO_OVERWRITE) return E_INVALIDARG;
        if ((Reads(type) && !(texture.cpuFlags & D3D11_CPU_ACCESS_READ)) ||
            (Writes(type) && !(texture.cpuFlags & D3D11_CPU_ACCESS_WRITE)))
            return E_INVALIDARG;
        // A staging texture has no image to copy from at this point: its host memory is the
        // texture, so the wait covers the copies that last used it.
        if (HRESULT hr = WaitFor(gpu, texture.host->lastUse, flags); hr != S_OK) return hr;
    } else {
        return E_INVALIDARG;
    }
    texture.mapped[subresource] = true;
    const SubresourceLayout& layout = texture.layout[subresource];
    // All subresources share one block of memory, and the layout gives the start of each. Rows are
    // rowPitch apart, which may be more than their visible bytes.
    mapped->pData = static_cast<uint8_t*>(texture.host->memory.mapped) + layout.offset;
    mapped->RowPitch = layout.rowPitch;
    mapped->DepthPitch = layout.depthPitch;
    return S_OK;
}

// The copy of a region between two textures, each side an image or a staging texture's memory.
struct Region {
    uint32_t x, y, z; // destination
    D3D11_BOX box;    // source
};

// Records one copy for each plane, by one of four ways depending on which sides have an image. The
// caller has checked the box, the bounds, that both formats have as many planes, and that the
// first planes have equal texel sizes. Source and target may be the same texture.
void CopyTextureRegion(Gpu& gpu, TextureState& target, uint32_t targetSub, TextureState& source, uint32_t sourceSub,
                       const Region& region) {
    VkCommandBuffer commands = gpu.Record();
    const uint64_t serial = gpu.RecordingSerial();
    const bool targetIs3D = target.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D;
    const bool sourceIs3D = source.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D;
    for (uint32_t p = 0; p < source.format->planeCount; ++p) {
        const PlaneFormat& plane = source.format->planes[p];
        // The box is in full-size texels, and a subsampled plane covers it with fewer. A box from
        // (64, 32) to (192, 96) on a plane with both divisors 2 gives 64x32 texels starting at
        // (32, 16).
        const uint32_t w = (region.box.right - region.box.left) / plane.widthDivisor;
        const uint32_t h = (region.box.bottom - region.box.top) / plane.heightDivisor;
        const uint32_t d = region.box.back - region.box.front;
        const VkOffset3D from{int32_t(region.box.left / plane.widthDivisor),
                              int32_t(region.box.top / plane.heightDivisor), int32_t(region.box.front)};
        const VkOffset3D to{int32_t(region.x / plane.widthDivisor), int32_t(region.y / plane.heightDivisor),
                            int32_t(region.z)};
        // The mip level is 0 throughout, so a subresource number is simply an array layer:
        // subresource 5 is layer 5. A 3D texture has only layer 0, and its slices are chosen by
        // the z offset.
        const VkImageSubresourceLayers sourceLayers{VK_IMAGE_ASPECT_COLOR_BIT, 0, sourceIs3D ? 0 : sourceSub, 1};
        const VkImageSubresourceLayers targetLayers{VK_IMAGE_ASPECT_COLOR_BIT, 0, targetIs3D ? 0 : targetSub, 1};
        // Describes the region inside a staging texture's memory. The caller fills in the image
        // side, as the subresource and offset of the image belong to the other texture.
        auto hostRegion = [&](const TextureState& texture, uint32_t sub, VkOffset3D at) {
            const SubresourceLayout& layout = texture.layout[sub];
            VkBufferImageCopy copy{};
            // Starts at the plane and steps by slice, row and texel. At (8, 2, 0) with a row pitch
            // of 256 and 4 bytes a texel, 2 * 256 + 8 * 4 adds 544 bytes.
            copy.bufferOffset = texture.PlaneOffset(sub, p) + VkDeviceSize(at.z) * layout.depthPitch +
                                VkDeviceSize(at.y) * layout.rowPitch + VkDeviceSize(at.x) * plane.texelBytes;
            // Vulkan counts the row length in texels and not in bytes: a pitch of 256 at 4 bytes
            // is 64. The image height below is the number of rows from one slice to the next, and
            // includes any padding rows.
            copy.bufferRowLength = layout.rowPitch / plane.texelBytes;
            copy.bufferImageHeight = layout.depthPitch / layout.rowPitch;
            copy.imageExtent = {w, h, d};
            return copy;
        };
        if (source.image && target.image) {
            VkImageCopy copy{sourceLayers, from, targetLayers, to, {w, h, d}};
            vkCmdCopyImage(commands, source.image->planes[p].image, VK_IMAGE_LAYOUT_GENERAL,
                           target.image->planes[p].image, VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
        } else if (source.image) {
            VkBufferImageCopy copy = hostRegion(target, targetSub, to);
            copy.imageSubresource = sourceLayers;
            copy.imageOffset = from;
            vkCmdCopyImageToBuffer(commands, source.image->planes[p].image, VK_IMAGE_LAYOUT_GENERAL,
                                   target.host->buffer, 1, &copy);
        } else if (target.image) {
            VkBufferImageCopy copy = hostRegion(source, sourceSub, from);
            copy.imageSubresource = targetLayers;
            copy.imageOffset = to;
            vkCmdCopyBufferToImage(commands, source.host->buffer, target.image->planes[p].image,
                                   VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
        } else {
            // Between two staging textures only buffer copies are possible, and those know no
            // pitch. Each row becomes its own region, because the two sides may have different
            // pitches; a region of 4 rows and 2 slices makes 8.
            std::vector<VkBufferCopy> rows;
            for (uint32_t z = 0; z < d; ++z)
                for (uint32_t y = 0; y < h; ++y) {
                    VkBufferImageCopy a =
                        hostRegion(source, sourceSub, {from.x, from.y + int32_t(y), from.z + int32_t(z)});
                    VkBufferImageCopy b = hostRegion(target, targetSub, {to.x, to.y + int32_t(y), to.z + int32_t(z)});
                    // Only the offsets of the two descriptions are used. The length is the visible
                    // part of the row, so padding after it is not overwritten.
                    rows.push_back({a.bufferOffset, b.bufferOffset, VkDeviceSize(w) * plane.texelBytes});
                }
            vkCmdCopyBuffer(commands, source.host->buffer, target.host->buffer, uint32_t(rows.size()), rows.data());
        }
    }
    gpu.Barrier(commands);
    // Only a staging side is stamped, since its host memory is what the CPU can map. A read counts
    // as well as a write: mapping for writing must not change data that the copy has yet to read.
    if (!source.image) source.host->lastUse = serial;
    if (!target.image) target.host->lastUse = serial;
}

// Compares the number of planes and the texel size of the first, not the format itself, so
// textures of different formats with equally large texels can be copied; the bits are taken over
// unchanged.
bool SameShape(const TextureState& a, const TextureState& b) {
    return a.dimension == b.dimension && a.width == b.width && a.height == b.height && a.depth == b.depth &&
           a.layers == b.layers && a.format->planeCount == b.format->planeCount &&
           a.format->planes[0].texelBytes == b.format->planes[0].texelBytes;
}

} // namespace

HRESULT Context::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                     D3D11_MAPPED_SUBRESOURCE* mapped) {
    const Device::ContextLock locked(*device_);
    // Cleared before anything can fail, so a caller that ignores the error finds a null pointer
    // and not an old one.
    if (mapped) *mapped = {};
    if (HRESULT hr = InjectedFailure(GraphicsCall::Map); FAILED(hr)) return hr;
    // The range test relies on the map types being consecutive values from read to write without
    // overwriting. Flags other than the one for not waiting are refused.
    if (!resource || !mapped || type < D3D11_MAP_READ || type > D3D11_MAP_WRITE_NO_OVERWRITE ||
        (flags & ~UINT(D3D11_MAP_FLAG_DO_NOT_WAIT)))
        return E_INVALIDARG;
    Gpu& gpu = this->gpu();
    std::lock_guard hold(gpu.lock());
    // A buffer has a single subresource, number 0.
    if (auto buffer = BufferOf(resource))
        return subresource ? E_INVALIDARG : MapBuffer(gpu, *buffer, type, flags, mapped);
    if (auto texture = TextureOf(resource))
        return MapTexture(gpu, device_->hostPool(), *texture, subresource, type, flags, mapped);
    return E_INVALIDARG;
}

// Ends a map. For buffers and staging textures that is only a matter of the flag, since the CPU
// wrote straight into the memory the GPU uses. A dynamic texture has a separate image, so the
// written subresource is copied to it here.
void Context::Unmap(ID3D11Resource* resource, UINT subresource) {
    const Device::ContextLock locked(*device_);
    Gpu& gpu = this->gpu();
    std::lock_guard hold(gpu.lock());
    if (auto buffer = BufferOf(resource)) {
        buffer->mapped = false;
        return;
    }
    auto texture = TextureOf(resource);
    // Unmapping something that is not mapped does nothing. This matters for a dynamic texture,
    // which may have no host memory then.
    if (!texture || subresource >= texture->mapped.size() || !texture->mapped[subresource]) return;
    texture->mapped[subresource] = false;
    if (texture->usage != D3D11_USAGE_DYNAMIC) return;
    // The written memory goes to the texture's images in the order of the other commands.
    VkCommandBuffer commands = gpu.Record();
    const bool is3D = texture->dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D;
    const SubresourceLayout& layout = texture->layout[subresource];
    for (uint32_t p = 0; p < texture->format->planeCount; ++p) {
        const ImagePlane& plane = texture->image->planes[p];
        // The whole plane is copied, because the caller does not say which part it wrote and a
        // discarding map leaves nothing of the old contents to keep.
        VkBufferImageCopy copy{};
        copy.bufferOffset = texture->PlaneOffset(subresource, p);
        copy.bufferRowLength = layout.rowPitch / plane.format.texelBytes;
        copy.bufferImageHeight = plane.height;
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, is3D ? 0 : subresource, 1};
        copy.imageExtent = {plane.width, plane.height, texture->depth};
        vkCmdCopyBufferToImage(commands, texture->host->buffer, plane.image, VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
    }
    gpu.Barrier(commands);
    // Has to come before the memory is given away: the move below leaves the texture without host
    // memory, and the stamp must go along with the block.
    texture->host->lastUse = gpu.RecordingSerial();
    // While another subresource is mapped, its caller still holds a pointer into this memory, so
    // it goes back only with the last one. The next Map then finds no host memory and takes some
    // from the pool.
    if (std::none_of(texture->mapped.begin(), texture->mapped.end(), [](bool on) { return on; }))
        device_->hostPool().Give(std::move(texture->host));
}

void Context::CopyResource(ID3D11Resource* destination, ID3D11Resource* source) {
    const Device::ContextLock locked(*device_);
    if (!destination || !source || destination == source) return;
    Gpu& gpu = this->gpu();
    std::lock_guard hold(gpu.lock());
    auto targetBuffer = BufferOf(destination), sourceBuffer = BufferOf(source);
    if (targetBuffer && sourceBuffer) {
        // Buffers are copied whole, so the sizes must be equal; a mismatch is ignored like one
        // between textures.
        if (targetBuffer->desc.ByteWidth != sourceBuffer->desc.ByteWidth ||
            targetBuffer->desc.Usage == D3D11_USAGE_IMMUTABLE)
            return;
        VkCommandBuffer commands = gpu.Record();
        VkBufferCopy region{0, 0, sourceBuffer->desc.ByteWidth};
        vkCmdCopyBuffer(commands, sourceBuffer->current->buffer, targetBuffer->current->buffer, 1, &region);
        gpu.Barrier(commands);
        // The stamp goes on the memory and not on the buffer, so it stays right when a later
        // discarding map makes other memory current.
        sourceBuffer->current->lastUse = targetBuffer->current->lastUse = gpu.RecordingSerial();
        return;
    }
    auto target = TextureOf(destination), from = TextureOf(source);
    // Direct3D ignores a copy between resources of different shapes or into an immutable one.
    if (!target || !from || !SameShape(*target, *from) || target->usage == D3D11_USAGE_IMMUTABLE) return;
    // Each layer is copied as its own subresource, with a box over the full width, height and
    // depth.
    for (uint32_t layer = 0; layer < from->layers; ++layer)
        CopyTextureRegion(gpu, *target, layer, *from, layer,
                          {0, 0, 0, {0, 0, 0, from->width, from->height, from->depth}});
}

void Context::CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x, UINT y, UINT z,
                                    ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* sourceBox) {
    const Device::ContextLock locked(*device_);
    if (!destination || !source) return;
    Gpu& gpu = this->gpu();
    std::lock_guard hold(gpu.lock());
    auto targetBuffer = BufferOf(destination), sourceBuffer = BufferOf(source);
    if (targetBuffer && sourceBuffer) {
        // For buffers the box counts bytes, and only left and right matter.
        const UINT begin = sourceBox ? sourceBox->left : 0;
        const UINT end = sourceBox ? sourceBox->right : sourceBuffer->desc.ByteWidth;
        // The sum is made in 64 bits: x = 4294967290 with 16 bytes gives 4294967306, where 32 bits
        // would wrap to 10 and pass the test.
        if (destinationSubresource || sourceSubresource || begin >= end || end > sourceBuffer->desc.ByteWidth ||
            uint64_t(x) + (end - begin) > targetBuffer->desc.ByteWidth)
            return;
        VkCommandBuffer commands = gpu.Record();
        VkBufferCopy region{begin, x, end - begin};
        vkCmdCopyBuffer(commands, sourceBuffer->current->buffer, targetBuffer->current->buffer, 1, &region);
        gpu.Barrier(commands);
        sourceBuffer->current->lastUse = targetBuffer->current->lastUse = gpu.RecordingSerial();
        return;
    }
    auto target = TextureOf(destination), from = TextureOf(source);
    if (!target || !from || target->usage == D3D11_USAGE_IMMUTABLE || destinationSubresource >= target->layout.size() ||
        sourceSubresource >= from->layout.size() || target->format->planeCount != from->format->planeCount ||
        target->format->planes[0].texelBytes != from->format->planes[0].texelBytes)
        return;
    D3D11_BOX box = sourceBox ? *sourceBox : D3D11_BOX{0, 0, 0, from->width, from->height, from->depth};
    // A region outside either texture, or one that splits the chroma samples of a video format, is ignored.
    const uint32_t align = from->format->planeCount == 2 ? 2 : 1;
    // Combining the coordinates with OR tests them in one go, since the result is odd as soon as
    // one of them is. With two planes, a box from 0 to 4 copied to x = 3 is ignored. This works
    // because align is 1 or 2.
    if (box.left >= box.right || box.top >= box.bottom || box.front >= box.back || box.right > from->width ||
        box.bottom > from->height || box.back > from->depth || x + (box.right - box.left) > target->width ||
        y + (box.bottom - box.top) > target->height || z + (box.back - box.front) > target->depth ||
        (box.left | box.right | box.top | box.bottom | x | y) % align)
        return;
    CopyTextureRegion(gpu, *target, destinationSubresource, *from, sourceSubresource, {x, y, z, box});
}

void Context::UpdateSubresource(ID3D11Resource* destination, UINT destinationSubresource, const D3D11_BOX* box,
                                const void* data, UINT rowPitch, UINT depthPitch) {
    // The data is copied before the call returns, so the caller may reuse its memory at once,
    // while the change takes effect in the order of the commands.
    const Device::ContextLock locked(*device_);
    if (!destination || !data) return;
    Gpu& gpu = this->gpu();
    std::lock_guard hold(gpu.lock());
    if (auto buffer = BufferOf(destination)) {
        // Only default buffers take updates; a constant buffer only as a whole.
        const bool constants = buffer->desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER;
        // Without a box the whole buffer is replaced. With one, data points at the first byte for
        // begin, so the source offset is 0 and only the destination is shifted.
        const UINT begin = box ? box->left : 0, end = box ? box->right : buffer->desc.ByteWidth;
        if (buffer->desc.Usage != D3D11_USAGE_DEFAULT || destinationSubresource || begin >= end ||
            end > buffer->desc.ByteWidth || (constants && box))
            return;
        std::shared_ptr<BufferStore> staging;
        // Goes through memory of its own because the CPU cannot write a default buffer, and
        // because earlier commands may still have to read the old contents. If there is no memory
        // for it, the update is dropped, as the call has no way to report an error.
        if (FAILED(BufferStore::Create(buffer->current->gpu, end - begin, 0, true, &staging))) return;
        std::memcpy(staging->memory.mapped, data, end - begin);
        VkCommandBuffer commands = gpu.Record();
        VkBufferCopy region{0, begin, end - begin};
        vkCmdCopyBuffer(commands, staging->buffer, buffer->current->buffer, 1, &region);
        gpu.Barrier(commands);
        buffer->current->lastUse = gpu.RecordingSerial();
        return;
    }
    auto texture = TextureOf(destination);
    if (!texture || texture->usage != D3D11_USAGE_DEFAULT || destinationSubresource >= texture->layout.size()) return;
    D3D11_BOX region = box ? *box : D3D11_BOX{0, 0, 0, texture->width, texture->height, texture->depth};
    // An empty or reversed box, or one that reaches past the texture, is ignored before any data
    // is read.
    if (region.left >= region.right || region.top >= region.bottom || region.front >= region.back ||
        region.right > texture->width || region.bottom > texture->height || region.back > texture->depth)
        return;
    UploadTexture(gpu, *texture, destinationSubresource, region, data, rowPitch, depthPitch, Staging::Keep);
}

} // namespace platform::d3d11
