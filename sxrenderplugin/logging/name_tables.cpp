// The diagnostic name tables: platform values as the names that log lines show.
#include "sxrenderplugin/logging/name_tables.h"

#include <combaseapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iterator>

namespace Util {
namespace {

// One row of the attribute table, kept as plain constant data so that the rows need no code at
// load; Fill turns them into the searchable table.
struct GuidName {
    GUID key;
    const wchar_t* name;
};

// The same for enumerations. Fill relies on both row types calling their members key and name, so
// a rename has to be made in both.
struct ValueName {
    // Signed, so an enumerator of 0xFFFFFFFF has to be written as -1, as the last pixel format row
    // is; the unsigned literal would be a narrowing error in the braces.
    int32_t key;
    // Points to a string literal, which lives as long as the library is loaded, so no row owns or
    // frees anything.
    const wchar_t* name;
};

// Attribute keys under the names that log lines show. The order of the rows has no meaning,
// because lookups go through the table built from them. An attribute without a row is still
// logged, as its GUID in braces, so naming another one takes just a new row here.
constexpr GuidName kAttributeRows[] = {
    {{0x39570660, 0x4F1C, 0x45D8, {0x9B, 0x0D, 0x0E, 0xF6, 0x74, 0x85, 0x3F, 0x3A}}, L"CURRENT_DISPLAY_PATH_GUID"},
    {{0xEAA35C29, 0x775E, 0x488E, {0x9B, 0x61, 0xB3, 0x28, 0x3E, 0x49, 0x58, 0x3B}}, L"MF_SA_D3D_AWARE"},
    {{0x206B4FC8, 0xFCF9, 0x4C51, {0xAF, 0xE3, 0x97, 0x64, 0x36, 0x9E, 0x33, 0xA0}}, L"MF_SA_D3D11_AWARE"},
    {{0xC6052A80, 0x6D9C, 0x40A3, {0x9D, 0xB8, 0xF0, 0x27, 0xA2, 0x5C, 0x9A, 0xB9}},
     L"MF_VIDEO_RENDERER_EFFECT_APP_SERVICE_NAME"},
    {{0xC6376A1E, 0x8D0A, 0x4027, {0xBE, 0x45, 0x6D, 0x9A, 0x0A, 0xD3, 0x9B, 0xB6}}, L"MF_MT_PIXEL_ASPECT_RATIO"},
    {{0xC380465D, 0x2271, 0x428C, {0x9B, 0x83, 0xEC, 0xEA, 0x3B, 0x4A, 0x85, 0xC1}}, L"MF_MT_VIDEO_ROTATION"},
    {{0x68ACA3CC, 0x22D0, 0x44E6, {0x85, 0xF8, 0x28, 0x16, 0x71, 0x97, 0xFA, 0x38}}, L"MF_MT_SOURCE_CONTENT_HINT"},
    {{0x4D0E73E5, 0x80EA, 0x4354, {0xA9, 0xD0, 0x11, 0x76, 0xCE, 0xB0, 0x28, 0xEA}}, L"MF_MT_PAD_CONTROL_FLAGS"},
    {{0xC459A2E8, 0x3D2C, 0x4E44, {0xB1, 0x32, 0xFE, 0xE5, 0x15, 0x6C, 0x7B, 0xB0}}, L"MF_MT_FRAME_RATE"},
    {{0xDBFBE4D7, 0x0740, 0x4EE0, {0x81, 0x92, 0x85, 0x0A, 0xB0, 0xE2, 0x19, 0x35}}, L"MF_MT_VIDEO_PRIMARIES"},
    {{0xC21B8EE5, 0xB956, 0x4071, {0x8D, 0xAF, 0x32, 0x5E, 0xDF, 0x5C, 0xAB, 0x11}}, L"MF_MT_VIDEO_NOMINAL_RANGE"},
    {{0x5FB0FCE9, 0xBE5C, 0x4935, {0xA8, 0x11, 0xEC, 0x83, 0x8F, 0x8E, 0xED, 0x93}}, L"MF_MT_TRANSFER_FUNCTION"},
};

// The complete DXGI_FORMAT enumeration.
constexpr ValueName kPixelFormatRows[] = {
    {0, L"DXGI_FORMAT_UNKNOWN"},
    {1, L"DXGI_FORMAT_R32G32B32A32_TYPELESS"},
    {2, L"DXGI_FORMAT_R32G32B32A32_FLOAT"},
    {3, L"DXGI_FORMAT_R32G32B32A32_UINT"},
    {4, L"DXGI_FORMAT_R32G32B32A32_SINT"},
    {5, L"DXGI_FORMAT_R32G32B32_TYPELESS"},
    {6, L"DXGI_FORMAT_R32G32B32_FLOAT"},
    {7, L"DXGI_FORMAT_R32G32B32_UINT"},
    {8, L"DXGI_FORMAT_R32G32B32_SINT"},
    {9, L"DXGI_FORMAT_R16G16B16A16_TYPELESS"},
    {10, L"DXGI_FORMAT_R16G16B16A16_FLOAT"},
    {11, L"DXGI_FORMAT_R16G16B16A16_UNORM"},
    {12, L"DXGI_FORMAT_R16G16B16A16_UINT"},
    {13, L"DXGI_FORMAT_R16G16B16A16_SNORM"},
    {14, L"DXGI_FORMAT_R16G16B16A16_SINT"},
    {15, L"DXGI_FORMAT_R32G32_TYPELESS"},
    {16, L"DXGI_FORMAT_R32G32_FLOAT"},
    {17, L"DXGI_FORMAT_R32G32_UINT"},
    {18, L"DXGI_FORMAT_R32G32_SINT"},
    {19, L"DXGI_FORMAT_R32G8X24_TYPELESS"},
    {20, L"DXGI_FORMAT_D32_FLOAT_S8X24_UINT"},
    {21, L"DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS"},
    {22, L"DXGI_FORMAT_X32_TYPELESS_G8X24_UINT"},
    {23, L"DXGI_FORMAT_R10G10B10A2_TYPELESS"},
    {24, L"DXGI_FORMAT_R10G10B10A2_UNORM"},
    {25, L"DXGI_FORMAT_R10G10B10A2_UINT"},
    {26, L"DXGI_FORMAT_R11G11B10_FLOAT"},
    {27, L"DXGI_FORMAT_R8G8B8A8_TYPELESS"},
    {28, L"DXGI_FORMAT_R8G8B8A8_UNORM"},
    {29, L"DXGI_FORMAT_R8G8B8A8_UNORM_SRGB"},
    {30, L"DXGI_FORMAT_R8G8B8A8_UINT"},
    {31, L"DXGI_FORMAT_R8G8B8A8_SNORM"},
    {32, L"DXGI_FORMAT_R8G8B8A8_SINT"},
    {33, L"DXGI_FORMAT_R16G16_TYPELESS"},
    {34, L"DXGI_FORMAT_R16G16_FLOAT"},
    {35, L"DXGI_FORMAT_R16G16_UNORM"},
    {36, L"DXGI_FORMAT_R16G16_UINT"},
    {37, L"DXGI_FORMAT_R16G16_SNORM"},
    {38, L"DXGI_FORMAT_R16G16_SINT"},
    {39, L"DXGI_FORMAT_R32_TYPELESS"},
    {40, L"DXGI_FORMAT_D32_FLOAT"},
    {41, L"DXGI_FORMAT_R32_FLOAT"},
    {42, L"DXGI_FORMAT_R32_UINT"},
    {43, L"DXGI_FORMAT_R32_SINT"},
    {44, L"DXGI_FORMAT_R24G8_TYPELESS"},
    {45, L"DXGI_FORMAT_D24_UNORM_S8_UINT"},
    {46, L"DXGI_FORMAT_R24_UNORM_X8_TYPELESS"},
    {47, L"DXGI_FORMAT_X24_TYPELESS_G8_UINT"},
    {48, L"DXGI_FORMAT_R8G8_TYPELESS"},
    {49, L"DXGI_FORMAT_R8G8_UNORM"},
    {50, L"DXGI_FORMAT_R8G8_UINT"},
    {51, L"DXGI_FORMAT_R8G8_SNORM"},
    {52, L"DXGI_FORMAT_R8G8_SINT"},
    {53, L"DXGI_FORMAT_R16_TYPELESS"},
    {54, L"DXGI_FORMAT_R16_FLOAT"},
    {55, L"DXGI_FORMAT_D16_UNORM"},
    {56, L"DXGI_FORMAT_R16_UNORM"},
    {57, L"DXGI_FORMAT_R16_UINT"},
    {58, L"DXGI_FORMAT_R16_SNORM"},
    {59, L"DXGI_FORMAT_R16_SINT"},
    {60, L"DXGI_FORMAT_R8_TYPELESS"},
    {61, L"DXGI_FORMAT_R8_UNORM"},
    {62, L"DXGI_FORMAT_R8_UINT"},
    {63, L"DXGI_FORMAT_R8_SNORM"},
    {64, L"DXGI_FORMAT_R8_SINT"},
    {65, L"DXGI_FORMAT_A8_UNORM"},
    {66, L"DXGI_FORMAT_R1_UNORM"},
    {67, L"DXGI_FORMAT_R9G9B9E5_SHAREDEXP"},
    {68, L"DXGI_FORMAT_R8G8_B8G8_UNORM"},
    {69, L"DXGI_FORMAT_G8R8_G8B8_UNORM"},
    {70, L"DXGI_FORMAT_BC1_TYPELESS"},
    {71, L"DXGI_FORMAT_BC1_UNORM"},
    {72, L"DXGI_FORMAT_BC1_UNORM_SRGB"},
    {73, L"DXGI_FORMAT_BC2_TYPELESS"},
    {74, L"DXGI_FORMAT_BC2_UNORM"},
    {75, L"DXGI_FORMAT_BC2_UNORM_SRGB"},
    {76, L"DXGI_FORMAT_BC3_TYPELESS"},
    {77, L"DXGI_FORMAT_BC3_UNORM"},
    {78, L"DXGI_FORMAT_BC3_UNORM_SRGB"},
    {79, L"DXGI_FORMAT_BC4_TYPELESS"},
    {80, L"DXGI_FORMAT_BC4_UNORM"},
    {81, L"DXGI_FORMAT_BC4_SNORM"},
    {82, L"DXGI_FORMAT_BC5_TYPELESS"},
    {83, L"DXGI_FORMAT_BC5_UNORM"},
    {84, L"DXGI_FORMAT_BC5_SNORM"},
    {85, L"DXGI_FORMAT_B5G6R5_UNORM"},
    {86, L"DXGI_FORMAT_B5G5R5A1_UNORM"},
    {87, L"DXGI_FORMAT_B8G8R8A8_UNORM"},
    {88, L"DXGI_FORMAT_B8G8R8X8_UNORM"},
    {89, L"DXGI_FORMAT_R10G10B10_XR_BIAS_A2_UNORM"},
    {90, L"DXGI_FORMAT_B8G8R8A8_TYPELESS"},
    {91, L"DXGI_FORMAT_B8G8R8A8_UNORM_SRGB"},
    {92, L"DXGI_FORMAT_B8G8R8X8_TYPELESS"},
    {93, L"DXGI_FORMAT_B8G8R8X8_UNORM_SRGB"},
    {94, L"DXGI_FORMAT_BC6H_TYPELESS"},
    {95, L"DXGI_FORMAT_BC6H_UF16"},
    {96, L"DXGI_FORMAT_BC6H_SF16"},
    {97, L"DXGI_FORMAT_BC7_TYPELESS"},
    {98, L"DXGI_FORMAT_BC7_UNORM"},
    {99, L"DXGI_FORMAT_BC7_UNORM_SRGB"},
    {100, L"DXGI_FORMAT_AYUV"},
    {101, L"DXGI_FORMAT_Y410"},
    {102, L"DXGI_FORMAT_Y416"},
    {103, L"DXGI_FORMAT_NV12"},
    {104, L"DXGI_FORMAT_P010"},
    {105, L"DXGI_FORMAT_P016"},
    {106, L"DXGI_FORMAT_420_OPAQUE"},
    {107, L"DXGI_FORMAT_YUY2"},
    {108, L"DXGI_FORMAT_Y210"},
    {109, L"DXGI_FORMAT_Y216"},
    {110, L"DXGI_FORMAT_NV11"},
    {111, L"DXGI_FORMAT_AI44"},
    {112, L"DXGI_FORMAT_IA44"},
    {113, L"DXGI_FORMAT_P8"},
    {114, L"DXGI_FORMAT_A8P8"},
    {115, L"DXGI_FORMAT_B4G4R4A4_UNORM"},
    {130, L"DXGI_FORMAT_P208"},
    {131, L"DXGI_FORMAT_V208"},
    {132, L"DXGI_FORMAT_V408"},
    {189, L"DXGI_FORMAT_SAMPLER_FEEDBACK_MIN_MIP_OPAQUE"},
    {190, L"DXGI_FORMAT_SAMPLER_FEEDBACK_MIP_REGION_USED_OPAQUE"},
    {-1, L"DXGI_FORMAT_FORCE_UINT"}, // 0xFFFFFFFF
};
// 116 rows for 0 to 115, three for 130 to 132, two for 189 and 190, and the one for -1. A row
// added or dropped stops the build until this count is changed with it.
static_assert(std::size(kPixelFormatRows) == 122);
// The row index equals the key in this stretch. If a row below 115 were lost, index 115 would hold
// key 130 and the build would stop, even if the total had been adjusted.
static_assert(kPixelFormatRows[115].key == 115); // the enumeration runs without a gap up to B4G4R4A4_UNORM

// Covers 0 to 18 without a gap, plus the enumeration's two bookkeeping members, Last and
// ForceDWORD, so that these also show by name. A value such as 19 has no row and is logged as
// "19".
constexpr ValueName kTransferFunctionRows[] = {
    {0, L"MFVideoTransFunc_Unknown"},     {1, L"MFVideoTransFunc_10"},
    {2, L"MFVideoTransFunc_18"},          {3, L"MFVideoTransFunc_20"},
    {4, L"MFVideoTransFunc_22"},          {5, L"MFVideoTransFunc_709"},
    {6, L"MFVideoTransFunc_240M"},        {7, L"MFVideoTransFunc_sRGB"},
    {8, L"MFVideoTransFunc_28"},          {9, L"MFVideoTransFunc_Log_100"},
    {10, L"MFVideoTransFunc_Log_316"},    {11, L"MFVideoTransFunc_709_sym"},
    {12, L"MFVideoTransFunc_2020_const"}, {13, L"MFVideoTransFunc_2020"},
    {14, L"MFVideoTransFunc_26"},         {15, L"MFVideoTransFunc_2084"},
    {16, L"MFVideoTransFunc_HLG"},        {17, L"MFVideoTransFunc_10_rel"},
    {18, L"MFVideoTransFunc_Last"},       {0x7FFFFFFF, L"MFVideoTransFunc_ForceDWORD"},
};

// The values of the output transfer parameter "petf".
constexpr ValueName kOutputEotfRows[] = {
    {0, L"BT1886"}, {1, L"POWER"}, {2, L"PQ"}, {3, L"SRGB"}, {4, L"EOTF_LUT"}, {5, L"EOTF_TYPE_INVALID"},
};

// Keys are the numeric values of the Windows display API's AdvancedColorKind; anything beyond 2 is
// logged as a number.
constexpr ValueName kAdvancedColorKindRows[] = {
    {0, L"AdvancedColorKind_StandardDynamicRange"},
    {1, L"AdvancedColorKind_WideColorGamut"},
    {2, L"AdvancedColorKind_HighDynamicRange"},
};

// Numbered independently of the transfer functions: 9 is BT2020 here but Log_100 there, so a value
// has to be looked up in the table of its own enumeration.
constexpr ValueName kPrimariesRows[] = {
    {0, L"MFVideoPrimaries_Unknown"},
    {1, L"MFVideoPrimaries_reserved"},
    {2, L"MFVideoPrimaries_BT709"},
    {3, L"MFVideoPrimaries_BT470_2_SysM"},
    {4, L"MFVideoPrimaries_BT470_2_SysBG"},
    {5, L"MFVideoPrimaries_SMPTE170M"},
    {6, L"MFVideoPrimaries_SMPTE240M"},
    {7, L"MFVideoPrimaries_EBU3213"},
    {8, L"MFVideoPrimaries_SMPTE_C"},
    {9, L"MFVideoPrimaries_BT2020"},
    {10, L"MFVideoPrimaries_XYZ"},
    {11, L"MFVideoPrimaries_DCI_P3"},
    {12, L"MFVideoPrimaries_ACES"},
    {13, L"MFVideoPrimaries_Last"},
    {0x7FFFFFFF, L"MFVideoPrimaries_ForceDWORD"},
};

// The digits in a name are the range's lowest and highest luma code for 8-bit video, not the key:
// key 2 stands for 16 to 235.
constexpr ValueName kNominalRangeRows[] = {
    {0, L"MFNominalRange_Unknown"},
    {1, L"MFNominalRange_0_255"},
    {2, L"MFNominalRange_16_235"},
    {3, L"MFNominalRange_48_208"},
    {4, L"MFNominalRange_64_127"},
    {5, L"MFNominalRange_Last"},
    {0x7FFFFFFF, L"MFNominalRange_ForceDWORD"},
};

// A key that appears twice keeps its first name, as map insertion does.
template <class Table, class Row, size_t N>
Table Fill(const Row (&rows)[N]) {
    // The caller names the table type; the row type and the row count are deduced from the array,
    // so a longer array needs no other change.
    Table table;
    // emplace leaves an existing entry alone, so for a repeated key the earlier row in the array
    // decides the name.
    for (const Row& row : rows) table.emplace(row.key, row.name);
    return table;
}

// The fallback of LookupName for a value without a row, so that the log still shows which value it
// was.
std::wstring DecimalText(int32_t value) {
    // The longest result, "-2147483648", takes 11 characters and the terminator, so 16 are enough
    // for every int32_t.
    wchar_t text[16];
    std::swprintf(text, std::size(text), L"%d", value);
    return text;
}

} // namespace

// Strict ordering for GUID keys, which have no operator< of their own. Two keys count as equal
// when neither is less, which here means that all 16 bytes match.
bool GuidBytesLess::operator()(const GUID& a, const GUID& b) const {
    // The fields of a GUID fill its 16 bytes without padding, so comparing the raw memory is well
    // defined. On little-endian Windows this is not the order of the printed text: 0xEAA35C29
    // starts with byte 0x29 and sorts before 0x39570660, which starts with 0x60. Lookups need a
    // consistent order, not a readable one.
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

// Filled at load, in this order, before any transform exists; read-only afterwards.
const GuidNameTable g_attributeNames = Fill<GuidNameTable>(kAttributeRows);
// Built during static initialization. The order relative to other source files' initializers is
// not fixed, so an initializer elsewhere must not rely on these tables being filled.
const NameTable g_pixelFormatNames = Fill<NameTable>(kPixelFormatRows);
const NameTable g_transferFunctionNames = Fill<NameTable>(kTransferFunctionRows);
// Its names carry no enumeration prefix, so a log line has to say itself that "PQ" is the output
// transfer.
const NameTable g_outputEotfNames = Fill<NameTable>(kOutputEotfRows);
const NameTable g_advancedColorKindNames = Fill<NameTable>(kAdvancedColorKindRows);
const NameTable g_primariesNames = Fill<NameTable>(kPrimariesRows);
const NameTable g_nominalRangeNames = Fill<NameTable>(kNominalRangeRows);

// Never fails: the pixel format table gives "DXGI_FORMAT_B8G8R8A8_UNORM" for 87 and, having no row
// for 116, the text "116". It cannot notice a table that does not belong to the value; 2 would
// simply come back under the other enumeration's name.
std::wstring LookupName(const NameTable& table, int32_t value) {
    // find leaves the table unchanged on a miss, which keeps lookups from several threads free of
    // a lock.
    const auto found = table.find(value);
    return found != table.end() ? found->second : DecimalText(value);
}

// The attribute counterpart: a key without a row comes back in registry form, in braces with
// hexadecimal digits, which can be searched for in the platform headers.
std::wstring LookupName(const GuidNameTable& table, REFGUID key) {
    const auto found = table.find(key);
    if (found != table.end()) return found->second;
    // The braced form takes 38 characters and the terminator, so 48 leave room to spare.
    wchar_t text[48];
    // StringFromGUID2 returns 0 when the buffer is too small; the result is then an empty string,
    // and the unfilled buffer is not read.
    return StringFromGUID2(key, text, int(std::size(text))) ? std::wstring(text) : std::wstring();
}

} // namespace Util
