#pragma once

// The uncompressed picture formats that buffers and the sample allocator lay out: how a subtype maps to a
// DXGI format, and how many bytes and rows a picture of it takes.
#include <optional>

#include <dxgiformat.h>
#include <mfapi.h>

namespace platform::media {

struct PictureFormat {
    DWORD code; // the subtype's four-character code or Direct3D 9 format number
    DXGI_FORMAT dxgi;
    UINT bytesPerPixel; // of the first plane
    bool chromaPlane;   // 4:2:0: a second plane of interleaved chroma, half the rows, the same bytes per row
};

inline constexpr PictureFormat kPictureFormats[] = {
    {MAKEFOURCC('N', 'V', '1', '2'), DXGI_FORMAT_NV12, 1, true},
    {MAKEFOURCC('P', '0', '1', '0'), DXGI_FORMAT_P010, 2, true},
    {MAKEFOURCC('P', '0', '1', '6'), DXGI_FORMAT_P016, 2, true},
    {platform_media::kD3DFormatA8R8G8B8, DXGI_FORMAT_B8G8R8A8_UNORM, 4, false},
    {platform_media::kD3DFormatX8R8G8B8, DXGI_FORMAT_B8G8R8X8_UNORM, 4, false},
    {platform_media::kD3DFormatA2B10G10R10, DXGI_FORMAT_R10G10B10A2_UNORM, 4, false},
    {platform_media::kD3DFormatA16B16G16R16F, DXGI_FORMAT_R16G16B16A16_FLOAT, 8, false},
    {platform_media::kD3DFormatL8, DXGI_FORMAT_R8_UNORM, 1, false},
    {platform_media::kD3DFormatL16, DXGI_FORMAT_R16_UNORM, 2, false},
};

inline const PictureFormat* FindPictureFormat(DWORD code) {
    for (const PictureFormat& format : kPictureFormats)
        if (format.code == code) return &format;
    return nullptr;
}
inline const PictureFormat* FindPictureFormat(DXGI_FORMAT dxgi) {
    for (const PictureFormat& format : kPictureFormats)
        if (format.dxgi == dxgi) return &format;
    return nullptr;
}
// A video subtype GUID carries its code in its first field.
inline const PictureFormat* FindPictureFormat(REFGUID subtype) {
    const PictureFormat* format = FindPictureFormat(subtype.Data1);
    return format && platform_media::MediaTypeGuid(subtype.Data1) == subtype ? format : nullptr;
}

// Rows of all planes, one after the other; 4:2:0 pictures need even sizes.
struct PictureLayout {
    UINT rowBytes = 0;
    UINT rows = 0;
    DWORD ContiguousLength() const { return DWORD(rowBytes) * rows; }
};

inline std::optional<PictureLayout> LayOut(const PictureFormat& format, UINT width, UINT height) {
    if (width == 0 || height == 0) return std::nullopt;
    if (format.chromaPlane && (width % 2 || height % 2)) return std::nullopt;
    const UINT64 rowBytes = UINT64(width) * format.bytesPerPixel;
    const UINT64 rows = format.chromaPlane ? UINT64(height) * 3 / 2 : height;
    if (rowBytes * rows > 0x7FFFFFFF) return std::nullopt;
    return PictureLayout{UINT(rowBytes), UINT(rows)};
}

} // namespace platform::media
