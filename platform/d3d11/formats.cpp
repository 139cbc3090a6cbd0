/*
 * Maps DXGI formats to the Vulkan formats that store them, through one constant table that
 * FindFormat searches and the other functions read by way of it. PlaneForView decides whether a
 * view fits a resource and which plane it shows, with SameFamily settling the one-plane case. A
 * format absent from the table ends as null, -1 or 0, so a caller has to test the result. Nothing
 * here changes at run time, so lookups need no lock.
 */
#include "platform/d3d11/formats.h"

namespace platform::d3d11 {

namespace {

// After the DXGI format come the planes (Vulkan format, texel bytes, width and height divisors),
// then their count. One-plane rows leave planes[1] zeroed, divisors included, so readers must stop
// at planeCount. For NV12 at 1920x1080 the second plane is 960x540 at 2 bytes, so both planes fill
// 1920 bytes a row.
constexpr FormatInfo kFormats[] = {
    {DXGI_FORMAT_R32G32B32A32_TYPELESS, {{VK_FORMAT_R32G32B32A32_SFLOAT, 16, 1, 1}}, 1},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, {{VK_FORMAT_R32G32B32A32_SFLOAT, 16, 1, 1}}, 1},
    {DXGI_FORMAT_R32G32B32A32_UINT, {{VK_FORMAT_R32G32B32A32_UINT, 16, 1, 1}}, 1},
    {DXGI_FORMAT_R32G32B32A32_SINT, {{VK_FORMAT_R32G32B32A32_SINT, 16, 1, 1}}, 1},
    {DXGI_FORMAT_R16G16B16A16_TYPELESS, {{VK_FORMAT_R16G16B16A16_UNORM, 8, 1, 1}}, 1},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, {{VK_FORMAT_R16G16B16A16_SFLOAT, 8, 1, 1}}, 1},
    {DXGI_FORMAT_R16G16B16A16_UNORM, {{VK_FORMAT_R16G16B16A16_UNORM, 8, 1, 1}}, 1},
    {DXGI_FORMAT_R16G16B16A16_UINT, {{VK_FORMAT_R16G16B16A16_UINT, 8, 1, 1}}, 1},
    {DXGI_FORMAT_R16G16B16A16_SNORM, {{VK_FORMAT_R16G16B16A16_SNORM, 8, 1, 1}}, 1},
    {DXGI_FORMAT_R16G16B16A16_SINT, {{VK_FORMAT_R16G16B16A16_SINT, 8, 1, 1}}, 1},
    {DXGI_FORMAT_R32G32_FLOAT, {{VK_FORMAT_R32G32_SFLOAT, 8, 1, 1}}, 1},
    // DXGI packs red into the low bits, as Vulkan's A2B10G10R10 does.
    {DXGI_FORMAT_R10G10B10A2_TYPELESS, {{VK_FORMAT_A2B10G10R10_UNORM_PACK32, 4, 1, 1}}, 1},
    {DXGI_FORMAT_R10G10B10A2_UNORM, {{VK_FORMAT_A2B10G10R10_UNORM_PACK32, 4, 1, 1}}, 1},
    {DXGI_FORMAT_R10G10B10A2_UINT, {{VK_FORMAT_A2B10G10R10_UINT_PACK32, 4, 1, 1}}, 1},
    {DXGI_FORMAT_R8G8B8A8_TYPELESS, {{VK_FORMAT_R8G8B8A8_UNORM, 4, 1, 1}}, 1},
    {DXGI_FORMAT_R8G8B8A8_UNORM, {{VK_FORMAT_R8G8B8A8_UNORM, 4, 1, 1}}, 1},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, {{VK_FORMAT_R8G8B8A8_SRGB, 4, 1, 1}}, 1},
    {DXGI_FORMAT_R8G8B8A8_UINT, {{VK_FORMAT_R8G8B8A8_UINT, 4, 1, 1}}, 1},
    {DXGI_FORMAT_R16G16_FLOAT, {{VK_FORMAT_R16G16_SFLOAT, 4, 1, 1}}, 1},
    {DXGI_FORMAT_R16G16_UNORM, {{VK_FORMAT_R16G16_UNORM, 4, 1, 1}}, 1},
    {DXGI_FORMAT_R32_TYPELESS, {{VK_FORMAT_R32_UINT, 4, 1, 1}}, 1},
    {DXGI_FORMAT_R32_FLOAT, {{VK_FORMAT_R32_SFLOAT, 4, 1, 1}}, 1},
    {DXGI_FORMAT_R32_UINT, {{VK_FORMAT_R32_UINT, 4, 1, 1}}, 1},
    {DXGI_FORMAT_R32_SINT, {{VK_FORMAT_R32_SINT, 4, 1, 1}}, 1},
    {DXGI_FORMAT_R8G8_UNORM, {{VK_FORMAT_R8G8_UNORM, 2, 1, 1}}, 1},
    {DXGI_FORMAT_R16_FLOAT, {{VK_FORMAT_R16_SFLOAT, 2, 1, 1}}, 1},
    {DXGI_FORMAT_R16_UNORM, {{VK_FORMAT_R16_UNORM, 2, 1, 1}}, 1},
    {DXGI_FORMAT_R16_UINT, {{VK_FORMAT_R16_UINT, 2, 1, 1}}, 1},
    {DXGI_FORMAT_R8_UNORM, {{VK_FORMAT_R8_UNORM, 1, 1, 1}}, 1},
    {DXGI_FORMAT_R8_UINT, {{VK_FORMAT_R8_UINT, 1, 1, 1}}, 1},
    {DXGI_FORMAT_B8G8R8A8_UNORM, {{VK_FORMAT_B8G8R8A8_UNORM, 4, 1, 1}}, 1},
    {DXGI_FORMAT_B8G8R8X8_UNORM, {{VK_FORMAT_B8G8R8A8_UNORM, 4, 1, 1}}, 1},
    {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, {{VK_FORMAT_B8G8R8A8_SRGB, 4, 1, 1}}, 1},
    {DXGI_FORMAT_NV12, {{VK_FORMAT_R8_UNORM, 1, 1, 1}, {VK_FORMAT_R8G8_UNORM, 2, 2, 2}}, 2},
    // P010 keeps its ten bits in the high end of each 16-bit word, so UNORM16 reads it as Direct3D does.
    {DXGI_FORMAT_P010, {{VK_FORMAT_R16_UNORM, 2, 1, 1}, {VK_FORMAT_R16G16_UNORM, 4, 2, 2}}, 2},
    {DXGI_FORMAT_P016, {{VK_FORMAT_R16_UNORM, 2, 1, 1}, {VK_FORMAT_R16G16_UNORM, 4, 2, 2}}, 2},
};

// Formats that view each other's bits: a typeless resource and its typed views.
bool SameFamily(DXGI_FORMAT a, DXGI_FORMAT b) {
    // Texel size decides: R32_TYPELESS and R32_FLOAT match at 4 bytes each, while R16_UNORM at 2
    // matches neither. An unlisted or two-plane format gives false.
    const FormatInfo* fa = FindFormat(a);
    const FormatInfo* fb = FindFormat(b);
    return fa && fb && fa->planeCount == 1 && fb->planeCount == 1 &&
           fa->planes[0].texelBytes == fb->planes[0].texelBytes;
}

} // namespace

const FormatInfo* FindFormat(DXGI_FORMAT format) {
    // The pointer leads into the constant table, so it stays valid for the whole run and is not
    // the caller's to free.
    for (const auto& info : kFormats)
        if (info.dxgi == format) return &info;
    return nullptr;
}

int PlaneForView(const FormatInfo& resource, DXGI_FORMAT viewFormat) {
    if (resource.planeCount == 1) return viewFormat == resource.dxgi || SameFamily(resource.dxgi, viewFormat) ? 0 : -1;
    const FormatInfo* view = FindFormat(viewFormat);
    if (!view || view->planeCount != 1) return -1;
    // Planes match by exact Vulkan format, not by size: on NV12, R8G8_UNORM finds plane 1, while
    // R8_UINT finds none although its texel is as large as luma's.
    for (uint32_t plane = 0; plane < resource.planeCount; ++plane)
        if (resource.planes[plane].format == view->planes[0].format) return int(plane);
    return -1;
}

uint32_t ElementBytes(DXGI_FORMAT format) {
    const FormatInfo* info = FindFormat(format);
    // Two-plane formats have no single element size and give 0 like unlisted ones, so test before
    // dividing by the result.
    return info && info->planeCount == 1 ? info->planes[0].texelBytes : 0;
}

} // namespace platform::d3d11
