#pragma once

// How each DXGI format is stored in Vulkan. A video format of two planes (NV12, P010, P016) becomes two
// images, luma at full size and interleaved chroma at half size, laid out in mapped memory as Direct3D lays
// them out: the chroma rows follow the luma rows at the same row pitch.
#include <vulkan/vulkan.h>

#include <cstdint>

#include <dxgiformat.h>

namespace platform::d3d11 {

struct PlaneFormat {
    VkFormat format;
    uint32_t texelBytes;
    uint32_t widthDivisor;
    uint32_t heightDivisor;
};

struct FormatInfo {
    DXGI_FORMAT dxgi;
    PlaneFormat planes[2];
    uint32_t planeCount;
};

// Null for a format that the layer does not store.
const FormatInfo* FindFormat(DXGI_FORMAT format);

// The plane of a two-plane format that a view of viewFormat shows (R8 and R16: luma, R8G8 and R16G16: chroma),
// or 0 for a one-plane format viewed in its own family; -1 when the view format does not fit the resource.
int PlaneForView(const FormatInfo& resource, DXGI_FORMAT viewFormat);

// Bytes per element of a typed buffer view.
uint32_t ElementBytes(DXGI_FORMAT format);

// Row pitch of a mapped texture row: the driver aligns rows, and callers must honour what it reports.
constexpr uint32_t kRowPitchAlignment = 256;
inline uint32_t AlignedPitch(uint32_t bytes) {
    return (bytes + kRowPitchAlignment - 1) / kRowPitchAlignment * kRowPitchAlignment;
}

} // namespace platform::d3d11
