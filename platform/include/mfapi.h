/*
 * Builds the GUIDs that name stream attributes, major types and subtypes as compile-time
 * constants, and declares the functions that create Media Foundation objects. Attribute keys are
 * parsed from text, while type GUIDs come from MediaTypeGuid, so the first field of a subtype can
 * be read back as its format code. Frame sizes and ratios sit in an attribute store as one 64-bit
 * value: the MFSetAttribute helpers pack two numbers and the MFGetAttribute helpers split them
 * again. These helpers call straight through the store pointer, which must not be null.
 */
#pragma once

// Media Foundation's functions and the attribute keys, major types and subtypes of video streams.
#include <combaseapi.h>
#include <mfobjects.h>

namespace platform_media {

// Subtypes are a four-character code (or a Direct3D 9 format number) in the first field of the media-type
// base GUID {XXXXXXXX-0000-0010-8000-00AA00389B71}.
constexpr GUID MediaTypeGuid(DWORD code) {
    // Only the first field varies, so two of these GUIDs are equal exactly when their codes are.
    // Code 21 gives {00000015-0000-0010-8000-00AA00389B71}; the byte array holds the last two
    // groups of that text in reading order.
    return GUID{code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// The first character lands in the lowest byte, so the code reads in order in little-endian
// memory. 'N', 'V', '1', '2' are 0x4E, 0x56, 0x31, 0x32 and give 0x3231564E.
constexpr DWORD FourCC(char a, char b, char c, char d) {
    // The uint8_t cast comes first because a signed char above 0x7F would otherwise sign-extend
    // into the higher bytes. Widening to DWORD before the shift keeps the 24-bit shift in unsigned
    // arithmetic.
    return DWORD(uint8_t(a)) | DWORD(uint8_t(b)) << 8 | DWORD(uint8_t(c)) << 16 | DWORD(uint8_t(d)) << 24;
}

} // namespace platform_media

#ifndef MAKEFOURCC
// The leading :: lets the macro expand inside any namespace. An earlier definition wins over this
// one, and the subtypes below are then built with it.
#define MAKEFOURCC(a, b, c, d) (::platform_media::FourCC(a, b, c, d))
#endif

// Media-type keys.
inline constexpr GUID MF_MT_MAJOR_TYPE = platform_guid::Parse("48EBA18E-F8C9-4687-BF11-0A74C9F96A8F");
// The value is itself a GUID, one of the MFVideoFormat constants below for video, so it is read
// with GetGUID and compared whole.
inline constexpr GUID MF_MT_SUBTYPE = platform_guid::Parse("F7E34C9A-42E8-4714-B74B-CB29D72C35E5");
inline constexpr GUID MF_MT_USER_DATA = platform_guid::Parse("B6BC765F-4C3B-40A4-BD51-2535B66FE09D");
// A packed pair with the width in the high half; MFGetAttributeSize and MFSetAttributeSize keep
// that order.
inline constexpr GUID MF_MT_FRAME_SIZE = platform_guid::Parse("1652C33D-D6B2-4012-B834-72030849A37D");
// Frames per second as a packed ratio, which keeps rates such as 30000/1001 exact where a rounded
// number would drift.
inline constexpr GUID MF_MT_FRAME_RATE = platform_guid::Parse("C459A2E8-3D2C-4E44-B132-FEE5156C7BB0");
inline constexpr GUID MF_MT_PIXEL_ASPECT_RATIO = platform_guid::Parse("C6376A1E-8D0A-4027-BE45-6D9A0AD39BB6");
inline constexpr GUID MF_MT_INTERLACE_MODE = platform_guid::Parse("E2724BB8-E676-4806-B4B2-A8D6EFB44CCD");
// A signed stride kept in an unsigned 32-bit attribute, so a reader must cast it back to LONG. A
// bottom-up picture with rows of 7680 bytes has -7680, stored as 0xFFFFE200.
inline constexpr GUID MF_MT_DEFAULT_STRIDE = platform_guid::Parse("644B4E48-1E02-4516-B0EB-C01CA9D49AC6");
inline constexpr GUID MF_MT_VIDEO_PRIMARIES = platform_guid::Parse("DBFBE4D7-0740-4EE0-8192-850AB0E21935");
inline constexpr GUID MF_MT_TRANSFER_FUNCTION = platform_guid::Parse("5FB0FCE9-BE5C-4935-A811-EC838F8EED93");
// Holds an MFNominalRange value, which decides how luma levels are stretched when YUV is converted
// to RGB.
inline constexpr GUID MF_MT_VIDEO_NOMINAL_RANGE = platform_guid::Parse("C21B8EE5-B956-4071-8DAF-325EDF5CAB11");
inline constexpr GUID MF_MT_VIDEO_ROTATION = platform_guid::Parse("C380465D-2271-428C-9B83-ECEA3B4A85C1");
inline constexpr GUID MF_MT_SOURCE_CONTENT_HINT = platform_guid::Parse("68ACA3CC-22D0-44E6-85F8-28167197FA38");
inline constexpr GUID MF_MT_PAD_CONTROL_FLAGS = platform_guid::Parse("4D0E73E5-80EA-4354-A9D0-1176CEB028EA");
inline constexpr GUID MF_MT_CUSTOM_VIDEO_PRIMARIES = platform_guid::Parse("47537213-8CFB-4722-AA34-FBC9E24D77B8");
inline constexpr GUID MF_MT_MAX_MASTERING_LUMINANCE = platform_guid::Parse("D6C6B997-272F-4CA1-8D00-8042111A0FF6");
inline constexpr GUID MF_MT_MIN_MASTERING_LUMINANCE = platform_guid::Parse("839A4460-4E7E-4B4F-AE79-CC08905C7B27");
inline constexpr GUID MF_MT_SECURE = platform_guid::Parse("C5ACC4FD-0304-4ECF-809F-47BC97FF63BD");

// Sample-allocator keys, read from the attributes handed to InitializeSampleAllocatorEx.
inline constexpr GUID MF_SA_D3D11_BINDFLAGS = platform_guid::Parse("EACF97AD-065C-4408-BEE3-FDCBFD128BE2");
// A 32-bit attribute that holds a D3D11_USAGE value, beside the bind flags above.
inline constexpr GUID MF_SA_D3D11_USAGE = platform_guid::Parse("E85FE442-2CA3-486E-A9C7-109DDA609880");
inline constexpr GUID MF_SA_BUFFERS_PER_SAMPLE = platform_guid::Parse("873C5171-1E3D-4E25-988D-B433CE041983");

// Major types and video subtypes.
inline constexpr GUID MFMediaType_Video = platform_media::MediaTypeGuid(MAKEFOURCC('v', 'i', 'd', 's'));
// From here to Y216 the code is made of the format's own letters, so a subtype's first field can
// serve directly as a fourCC argument.
inline constexpr GUID MFVideoFormat_NV12 = platform_media::MediaTypeGuid(MAKEFOURCC('N', 'V', '1', '2'));
// P010 and P016 share one layout of 16-bit samples; P010 keeps its ten significant bits at the top
// of each, so the low six carry no picture data.
inline constexpr GUID MFVideoFormat_P010 = platform_media::MediaTypeGuid(MAKEFOURCC('P', '0', '1', '0'));
inline constexpr GUID MFVideoFormat_P016 = platform_media::MediaTypeGuid(MAKEFOURCC('P', '0', '1', '6'));
inline constexpr GUID MFVideoFormat_AYUV = platform_media::MediaTypeGuid(MAKEFOURCC('A', 'Y', 'U', 'V'));
inline constexpr GUID MFVideoFormat_YUY2 = platform_media::MediaTypeGuid(MAKEFOURCC('Y', 'U', 'Y', '2'));
inline constexpr GUID MFVideoFormat_NV11 = platform_media::MediaTypeGuid(MAKEFOURCC('N', 'V', '1', '1'));
inline constexpr GUID MFVideoFormat_AI44 = platform_media::MediaTypeGuid(MAKEFOURCC('A', 'I', '4', '4'));
inline constexpr GUID MFVideoFormat_Y410 = platform_media::MediaTypeGuid(MAKEFOURCC('Y', '4', '1', '0'));
inline constexpr GUID MFVideoFormat_Y416 = platform_media::MediaTypeGuid(MAKEFOURCC('Y', '4', '1', '6'));
inline constexpr GUID MFVideoFormat_Y210 = platform_media::MediaTypeGuid(MAKEFOURCC('Y', '2', '1', '0'));
inline constexpr GUID MFVideoFormat_Y216 = platform_media::MediaTypeGuid(MAKEFOURCC('Y', '2', '1', '6'));
// The RGB subtypes carry Direct3D 9 format numbers.
namespace platform_media {
// Numbers this small cannot collide with a code made of four printable characters, whose top byte
// is at least 0x20. That lets both kinds share the first field of the GUID.
inline constexpr DWORD kD3DFormatA8R8G8B8 = 21, kD3DFormatX8R8G8B8 = 22, kD3DFormatA2B10G10R10 = 31, kD3DFormatL8 = 50,
                       kD3DFormatL16 = 81, kD3DFormatA16B16G16R16F = 113;
} // namespace platform_media
inline constexpr GUID MFVideoFormat_ARGB32 = platform_media::MediaTypeGuid(platform_media::kD3DFormatA8R8G8B8);
// Same byte layout as ARGB32, but the fourth byte carries no alpha and must not be used for
// blending.
inline constexpr GUID MFVideoFormat_RGB32 = platform_media::MediaTypeGuid(platform_media::kD3DFormatX8R8G8B8);
// The subtype's name and its Direct3D 9 format name list red and blue in opposite orders, and
// Windows pairs them the same way. Match on the number 31, since going by the letters in the name
// would swap the two channels.
inline constexpr GUID MFVideoFormat_A2R10G10B10 = platform_media::MediaTypeGuid(platform_media::kD3DFormatA2B10G10R10);
inline constexpr GUID MFVideoFormat_A16B16G16R16F =
    platform_media::MediaTypeGuid(platform_media::kD3DFormatA16B16G16R16F);
inline constexpr GUID MFVideoFormat_L8 = platform_media::MediaTypeGuid(platform_media::kD3DFormatL8);
inline constexpr GUID MFVideoFormat_L16 = platform_media::MediaTypeGuid(platform_media::kD3DFormatL16);

// Values for MF_MT_INTERLACE_MODE. The value 1 is unassigned, so being below the largest value
// does not make a number valid.
enum MFVideoInterlaceMode : UINT32 {
    MFVideoInterlace_Unknown = 0,
    MFVideoInterlace_Progressive = 2,
    MFVideoInterlace_FieldInterleavedUpperFirst = 3,
    MFVideoInterlace_FieldInterleavedLowerFirst = 4,
    // The two FieldSingle modes carry one field in each sample, while the FieldInterleaved modes
    // above weave both fields into one frame.
    MFVideoInterlace_FieldSingleUpper = 5,
    MFVideoInterlace_FieldSingleLower = 6,
    MFVideoInterlace_MixedInterlaceOrProgressive = 7,
};

// Values for MF_MT_TRANSFER_FUNCTION, in Media Foundation's own numbering. BT.709 is 5 here but 1
// in the H.273 codes found in video streams, so a stream's value has to be mapped and not cast.
enum MFVideoTransferFunction : UINT32 {
    MFVideoTransFunc_Unknown = 0,
    MFVideoTransFunc_10 = 1,
    MFVideoTransFunc_18 = 2,
    MFVideoTransFunc_20 = 3,
    MFVideoTransFunc_22 = 4,
    MFVideoTransFunc_709 = 5,
    MFVideoTransFunc_240M = 6,
    MFVideoTransFunc_sRGB = 7,
    MFVideoTransFunc_28 = 8,
    MFVideoTransFunc_Log_100 = 9,
    MFVideoTransFunc_Log_316 = 10,
    MFVideoTransFunc_709_sym = 11,
    MFVideoTransFunc_2020_const = 12,
    MFVideoTransFunc_2020 = 13,
    MFVideoTransFunc_26 = 14,
    // The PQ curve of HDR10, which encodes absolute luminance; the HLG curve after it is relative
    // to the display.
    MFVideoTransFunc_2084 = 15,
    MFVideoTransFunc_HLG = 16,
    MFVideoTransFunc_10_rel = 17,
    // One past the highest curve, 17 + 1, so a new entry has to move it. It marks the end of the
    // range and is not a curve.
    MFVideoTransFunc_Last = 18,
    MFVideoTransFunc_ForceDWORD = 0x7FFFFFFF,
};

// Values for MF_MT_VIDEO_PRIMARIES. As with the transfer functions, the numbers differ from H.273,
// where BT.709 is 1 and not 2.
enum MFVideoPrimaries : UINT32 {
    MFVideoPrimaries_Unknown = 0,
    MFVideoPrimaries_reserved = 1,
    MFVideoPrimaries_BT709 = 2,
    MFVideoPrimaries_BT470_2_SysM = 3,
    MFVideoPrimaries_BT470_2_SysBG = 4,
    MFVideoPrimaries_SMPTE170M = 5,
    MFVideoPrimaries_SMPTE240M = 6,
    MFVideoPrimaries_EBU3213 = 7,
    MFVideoPrimaries_SMPTE_C = 8,
    MFVideoPrimaries_BT2020 = 9,
    MFVideoPrimaries_XYZ = 10,
    MFVideoPrimaries_DCI_P3 = 11,
    MFVideoPrimaries_ACES = 12,
    MFVideoPrimaries_Last = 13,
    MFVideoPrimaries_ForceDWORD = 0x7FFFFFFF,
};

// Two names share a value twice: Normal and 0_255 are both 1, Wide and 16_235 are both 2. A switch
// can list only one name of each pair, or the duplicate case labels fail to compile.
enum MFNominalRange : UINT32 {
    MFNominalRange_Unknown = 0,
    MFNominalRange_Normal = 1,
    MFNominalRange_Wide = 2,
    MFNominalRange_0_255 = 1,
    MFNominalRange_16_235 = 2,
    MFNominalRange_48_208 = 3,
    MFNominalRange_64_127 = 4,
    MFNominalRange_Last = 5,
    MFNominalRange_ForceDWORD = 0x7FFFFFFF,
};

// Two 32-bit values in one 64-bit attribute: the high half first (width, numerator), the low half second.
inline UINT64 Pack2UINT32AsUINT64(UINT32 high, UINT32 low) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // 1920 and 1080 give 0x0000078000000438.
    return UINT64(high) << 32 | low;
}
// The inverse of Pack2UINT32AsUINT64: 0x0000078000000438 gives 1920 and 1080. Both pointers are
// written unconditionally, so neither may be null.
inline void Unpack2UINT32AsUINT64(UINT64 packed, UINT32* high, UINT32* low) {
    *high = UINT32(packed >> 32);
    *low = UINT32(packed);
}
// When the key can't be read, the store's error is returned and both outputs keep what they held,
// so a caller must check the result or preset them.
inline HRESULT MFGetAttribute2UINT32asUINT64(IMFAttributes* attributes, REFGUID key, UINT32* high, UINT32* low) {
    UINT64 packed = 0;
    const HRESULT hr = attributes->GetUINT64(key, &packed);
    if (SUCCEEDED(hr)) Unpack2UINT32AsUINT64(packed, high, low);
    return hr;
}
inline HRESULT MFSetAttribute2UINT32asUINT64(IMFAttributes* attributes, REFGUID key, UINT32 high, UINT32 low) {
    return attributes->SetUINT64(key, Pack2UINT32AsUINT64(high, low));
}
inline HRESULT MFGetAttributeSize(IMFAttributes* attributes, REFGUID key, UINT32* width, UINT32* height) {
    return MFGetAttribute2UINT32asUINT64(attributes, key, width, height);
}
inline HRESULT MFSetAttributeSize(IMFAttributes* attributes, REFGUID key, UINT32 width, UINT32 height) {
    return MFSetAttribute2UINT32asUINT64(attributes, key, width, height);
}
// The terms come back as stored, not reduced: 60/2 stays 60/2. Nothing here rejects a zero
// denominator, so test it before dividing.
inline HRESULT MFGetAttributeRatio(IMFAttributes* attributes, REFGUID key, UINT32* numerator, UINT32* denominator) {
    return MFGetAttribute2UINT32asUINT64(attributes, key, numerator, denominator);
}
inline HRESULT MFSetAttributeRatio(IMFAttributes* attributes, REFGUID key, UINT32 numerator, UINT32 denominator) {
    return MFSetAttribute2UINT32asUINT64(attributes, key, numerator, denominator);
}
// The value of a 32-bit attribute, or the default when it is absent or of another type.
inline UINT32 MFGetAttributeUINT32(IMFAttributes* attributes, REFGUID key, UINT32 fallback) {
    UINT32 value = fallback;
    // The fallback is assigned again because a failing GetUINT32 might already have written to
    // value.
    if (FAILED(attributes->GetUINT32(key, &value))) value = fallback;
    return value;
}

extern "C" {
// Each creation function hands back its object through the last parameter, with a reference that
// the caller must release.
HRESULT WINAPI MFCreateAttributes(IMFAttributes** attributes, UINT32 initialSize);
HRESULT WINAPI MFCreateMediaType(IMFMediaType** mediaType);
HRESULT WINAPI MFCreateSample(IMFSample** sample);
HRESULT WINAPI MFCreateCollection(IMFCollection** collection);
HRESULT WINAPI MFCreateMemoryBuffer(DWORD maxLength, IMFMediaBuffer** buffer);
// A picture of the given size in a subtype's four-character code or Direct3D 9 format number (NV12, P010,
// and the RGB formats above). Rows are padded to a multiple of 64 bytes.
HRESULT WINAPI MFCreate2DMediaBuffer(DWORD width, DWORD height, DWORD fourCC, BOOL bottomUp, IMFMediaBuffer** buffer);
// A buffer over one subresource of a texture; riid must name ID3D11Texture2D.
HRESULT WINAPI MFCreateDXGISurfaceBuffer(REFIID riid, IUnknown* surface, UINT subresourceIndex, BOOL bottomUpWhenLinear,
                                         IMFMediaBuffer** buffer);
// The token written here must be passed to IMFDXGIDeviceManager::ResetDevice, which ties the right
// to set the device to whoever holds the token.
HRESULT WINAPI MFCreateDXGIDeviceManager(UINT* resetToken, IMFDXGIDeviceManager** deviceManager);
// riid selects the interface written to allocator, so the pointer passed must be of that same
// interface type.
HRESULT WINAPI MFCreateVideoSampleAllocatorEx(REFIID riid, void** allocator);
// Copies lines rows of widthInBytes bytes between pictures of any pitch, negative ones included.
HRESULT WINAPI MFCopyImage(BYTE* destination, LONG destinationStride, const BYTE* source, LONG sourceStride,
                           DWORD widthInBytes, DWORD lines);
}
