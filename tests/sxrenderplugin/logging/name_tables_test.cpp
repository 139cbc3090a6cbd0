// The diagnostic name tables: a value's name, and the decimal or braced text of a value without a row.
#include <gtest/gtest.h>

#include "sxrenderplugin/logging/name_tables.h"

namespace {

TEST(NameTables, ValuesGiveTheirNamesOrTheirDecimalText) {
    const struct {
        const char* table;
        const Util::NameTable& names;
        int32_t value;
        const wchar_t* expected;
    } kCases[] = {
        {"pixel format", Util::g_pixelFormatNames, 104, L"DXGI_FORMAT_P010"},
        {"pixel format", Util::g_pixelFormatNames, 0, L"DXGI_FORMAT_UNKNOWN"},
        {"pixel format", Util::g_pixelFormatNames, 115, L"DXGI_FORMAT_B4G4R4A4_UNORM"},
        {"pixel format", Util::g_pixelFormatNames, 116, L"116"},
        {"pixel format", Util::g_pixelFormatNames, 130, L"DXGI_FORMAT_P208"},
        {"pixel format", Util::g_pixelFormatNames, 190, L"DXGI_FORMAT_SAMPLER_FEEDBACK_MIP_REGION_USED_OPAQUE"},
        {"pixel format", Util::g_pixelFormatNames, int32_t(0xFFFFFFFFu), L"DXGI_FORMAT_FORCE_UINT"},
        {"transfer function", Util::g_transferFunctionNames, 15, L"MFVideoTransFunc_2084"},
        {"transfer function", Util::g_transferFunctionNames, 0x7FFFFFFF, L"MFVideoTransFunc_ForceDWORD"},
        {"transfer function", Util::g_transferFunctionNames, 999, L"999"},
        {"output EOTF", Util::g_outputEotfNames, 2, L"PQ"},
        {"output EOTF", Util::g_outputEotfNames, -3, L"-3"},
        {"colour kind", Util::g_advancedColorKindNames, 2, L"AdvancedColorKind_HighDynamicRange"},
        {"primaries", Util::g_primariesNames, 9, L"MFVideoPrimaries_BT2020"},
        {"nominal range", Util::g_nominalRangeNames, 2, L"MFNominalRange_16_235"},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.table);
        EXPECT_EQ(Util::LookupName(row.names, row.value), row.expected);
    }
}

TEST(NameTables, HoldEveryListedRow) {
    EXPECT_EQ(Util::g_attributeNames.size(), 12u);
    EXPECT_EQ(Util::g_pixelFormatNames.size(), 122u);
    EXPECT_EQ(Util::g_transferFunctionNames.size(), 20u);
    EXPECT_EQ(Util::g_outputEotfNames.size(), 6u);
    EXPECT_EQ(Util::g_advancedColorKindNames.size(), 3u);
    EXPECT_EQ(Util::g_primariesNames.size(), 15u);
    EXPECT_EQ(Util::g_nominalRangeNames.size(), 7u);
}

TEST(NameTables, AttributeKeysGiveTheirNamesOrTheirBracedText) {
    const GUID frameRate = platform_guid::Parse("C459A2E8-3D2C-4E44-B132-FEE5156C7BB0");
    EXPECT_EQ(Util::LookupName(Util::g_attributeNames, frameRate), L"MF_MT_FRAME_RATE");
    const GUID appService = platform_guid::Parse("C6052A80-6D9C-40A3-9DB8-F027A25C9AB9");
    EXPECT_EQ(Util::LookupName(Util::g_attributeNames, appService), L"MF_VIDEO_RENDERER_EFFECT_APP_SERVICE_NAME");
    // The frame size key has no row.
    const GUID frameSize = platform_guid::Parse("1652c33d-d6b2-4012-b834-72030849a37d");
    EXPECT_EQ(Util::LookupName(Util::g_attributeNames, frameSize), L"{1652C33D-D6B2-4012-B834-72030849A37D}");
}

} // namespace
