#include "sxrenderplugin/effect/image_format.h"

#include <algorithm>
#include <limits>

#include "sxrenderplugin/logging/logger.h"
#include "sxrenderplugin/logging/name_tables.h"

namespace {

// Packed and planar video formats that the layer's format list does not name.
constexpr DXGI_FORMAT kFormatY410 = static_cast<DXGI_FORMAT>(101);
constexpr DXGI_FORMAT kFormatY416 = static_cast<DXGI_FORMAT>(102);
constexpr DXGI_FORMAT kFormatY210 = static_cast<DXGI_FORMAT>(108);
constexpr DXGI_FORMAT kFormatY216 = static_cast<DXGI_FORMAT>(109);
constexpr DXGI_FORMAT kFormatNV11 = static_cast<DXGI_FORMAT>(110);
constexpr DXGI_FORMAT kFormatAI44 = static_cast<DXGI_FORMAT>(111);

} // namespace

const MediaSubtypeFormat kMediaSubtypeFormats[17] = {
    {MFVideoFormat_NV12, DXGI_FORMAT_NV12, 1, 1.5f},
    {MFVideoFormat_ARGB32, DXGI_FORMAT_B8G8R8A8_UNORM, 4, 1.0f},
    {MFVideoFormat_RGB32, DXGI_FORMAT_B8G8R8X8_UNORM, 4, 1.0f},
    {MFVideoFormat_AYUV, DXGI_FORMAT_AYUV, 4, 1.0f},
    {MFVideoFormat_YUY2, DXGI_FORMAT_YUY2, 2, 1.0f},
    {MFVideoFormat_NV11, kFormatNV11, 1, 1.5f},
    {MFVideoFormat_AI44, kFormatAI44, 1, 1.0f},
    {MFVideoFormat_Y410, kFormatY410, 4, 1.0f},
    {MFVideoFormat_Y416, kFormatY416, 8, 1.0f},
    {MFVideoFormat_P010, DXGI_FORMAT_P010, 2, 1.5f},
    {MFVideoFormat_P016, DXGI_FORMAT_P016, 2, 1.5f},
    {MFVideoFormat_Y210, kFormatY210, 4, 1.0f},
    {MFVideoFormat_Y216, kFormatY216, 4, 1.0f},
    {MFVideoFormat_A2R10G10B10, DXGI_FORMAT_R10G10B10A2_UNORM, 4, 1.0f},
    {MFVideoFormat_A16B16G16R16F, DXGI_FORMAT_R16G16B16A16_FLOAT, 8, 1.0f},
    {MFVideoFormat_L16, DXGI_FORMAT_R16_UNORM, 2, 1.0f},
    {MFVideoFormat_L8, DXGI_FORMAT_R8_UNORM, 1, 1.0f},
};

const MediaSubtypeFormat* FindMediaSubtypeFormat(REFGUID subtype) {
    for (const MediaSubtypeFormat& row : kMediaSubtypeFormats) {
        if (row.subtype == subtype) return &row;
    }
    return nullptr;
}

int32_t GetSpxFormat(uint32_t format) {
    switch (format) {
    case DXGI_FORMAT_R16G16B16A16_FLOAT: return 4;
    case DXGI_FORMAT_R10G10B10A2_UNORM: return 1;
    case DXGI_FORMAT_B8G8R8A8_UNORM: return 0;
    default: {
        std::wstring name = Util::LookupName(Util::g_pixelFormatNames, static_cast<int32_t>(format));
        SPX_LOG(spx::LogLevel::Error, L"Unexpected output image format=%s", name.c_str());
        return 0;
    }
    }
}

PlaneRows RowsOf(DXGI_FORMAT format, uint32_t height) {
    const bool biPlanar = format == DXGI_FORMAT_NV12 || format == DXGI_FORMAT_P010;
    return {height, biPlanar ? height / 2 : 0};
}

uint32_t BufferBytesOf(const ImageFormat& format) {
    const PlaneRows rows = RowsOf(static_cast<DXGI_FORMAT>(format.format), format.height);
    const uint64_t copied = uint64_t{format.rowBytes} * (uint64_t{rows.luma} + rows.chroma);
    const uint64_t bytes = std::max<uint64_t>(format.frameBytes, copied);
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max()));
}
