#pragma once

// How the transform describes a stream: the media subtypes it knows with the DXGI format, bytes per pixel and
// frame-size factor of each, and ImageFormat, the record that a media type is turned into.
#include <cstdint>

#include <dxgiformat.h>
#include <mfapi.h>

struct ImageFormat {
    uint32_t format;          // DXGI_FORMAT; 0 when the subtype is not known
    uint32_t width;           // pixels
    uint32_t height;          // rows
    uint32_t frameBytes;      // the whole frame, every plane
    uint32_t rowBytes;        // first plane
    uint32_t primary;         // MFVideoPrimaries
    uint32_t eotf;            // MFVideoTransferFunction
    uint32_t range;           // MFNominalRange
    float maxLum;             // cd/m2
    float minLum;             // cd/m2
    float customPrimaries[8]; // red x, y, green x, y, blue x, y, white x, y
    uint32_t protect;         // non-zero for protected content
};
static_assert(sizeof(ImageFormat) == 19 * 4, "nineteen 32-bit fields");

struct MediaSubtypeFormat {
    GUID subtype;
    DXGI_FORMAT format;
    uint32_t bytesPerPixel; // of the first plane
    float sizeFactor;       // frame bytes over first-plane bytes
};

// Searched from the top.
extern const MediaSubtypeFormat kMediaSubtypeFormats[17];

// The row of the subtype, or null.
const MediaSubtypeFormat* FindMediaSubtypeFormat(REFGUID subtype);

// The rows of each plane of a frame: 4:2:0 formats carry a half-height chroma plane of the same row width.
struct PlaneRows {
    uint32_t luma;
    uint32_t chroma;
};
PlaneRows RowsOf(DXGI_FORMAT format, uint32_t height);

// The bytes a buffer must hold for a frame to be copied between it and a texture at the narrowest pitch: the
// frame size, and every row of every plane. The frame size goes through a float and falls a few bytes short of
// the rows for some frames of more than 2^24 bytes, so it alone does not bound the copy.
uint32_t BufferBytesOf(const ImageFormat& format);

// The engine's output sample format code of a DXGI format: 4 half float, 1 ten-bit, 0 eight-bit.
int32_t GetSpxFormat(uint32_t format);

// Direct3D 11 textures are at most this many texels wide and high.
constexpr uint32_t kMaxTextureDimension = 16384;
