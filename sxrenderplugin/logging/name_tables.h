#pragma once

// The names under which log lines show platform values: media-type attribute keys, DXGI pixel formats,
// transfer functions, output transfer codes, advanced-colour kinds, primaries and nominal ranges. The tables
// serve log text only; nothing decides by them.
#include <cstdint>
#include <map>
#include <string>

#include <guiddef.h>

namespace Util {

// Attribute keys are ordered by their 16 bytes.
struct GuidBytesLess {
    bool operator()(const GUID& a, const GUID& b) const;
};

using NameTable = std::map<int32_t, std::wstring>;
using GuidNameTable = std::map<GUID, std::wstring, GuidBytesLess>;

extern const GuidNameTable g_attributeNames;
extern const NameTable g_pixelFormatNames;       // DXGI_FORMAT values; 0xFFFFFFFF is key -1
extern const NameTable g_transferFunctionNames;  // MFVideoTransferFunction
extern const NameTable g_outputEotfNames;        // the output transfer parameter's codes
extern const NameTable g_advancedColorKindNames; // AdvancedColorKind
extern const NameTable g_primariesNames;         // MFVideoPrimaries
extern const NameTable g_nominalRangeNames;      // MFNominalRange

// The table's name for the value, or the value in decimal ("%d") when the table has no row for it.
std::wstring LookupName(const NameTable& table, int32_t value);
// The table's name for the key, or the key's registry text in braces, upper case.
std::wstring LookupName(const GuidNameTable& table, REFGUID key);

} // namespace Util
