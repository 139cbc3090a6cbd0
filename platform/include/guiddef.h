#pragma once

// GUIDs, and the compile-time binding of an interface to its identifier that __uuidof reads.
#include <cstring>
#include <type_traits>

#include <windef.h>

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using LPCGUID = const GUID*;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool operator==(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool operator!=(const GUID& a, const GUID& b) {
    return !(a == b);
}
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
    return a == b;
}

constexpr GUID GUID_NULL{};

namespace platform_guid {

constexpr uint32_t HexDigit(char c) {
    return c >= '0' && c <= '9'   ? uint32_t(c - '0')
           : c >= 'a' && c <= 'f' ? uint32_t(c - 'a' + 10)
                                  : uint32_t(c - 'A' + 10);
}

constexpr uint32_t Hex(const char* text, int first, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 4 | HexDigit(text[first + i]);
    return value;
}

// Parses the registry form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
constexpr GUID Parse(const char (&text)[37]) {
    GUID g{Hex(text, 0, 8), uint16_t(Hex(text, 9, 4)), uint16_t(Hex(text, 14, 4)), {}};
    constexpr int kByteAt[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) g.Data4[i] = uint8_t(Hex(text, kByteAt[i], 2));
    return g;
}

// The identifier of T, found by argument-dependent lookup of the function that SPX_DEFINE_UUID writes beside
// T. The tag matches T exactly, so an interface without an identifier never takes its base's.
template <class T>
constexpr GUID Of() {
    return SpxUuidOf(std::type_identity<T>{});
}

} // namespace platform_guid

// Binds an interface or class to its identifier; written once, in the type's namespace, after its declaration.
#define SPX_DEFINE_UUID(Type, text)                                                                                    \
    [[maybe_unused]] constexpr GUID SpxUuidOf(std::type_identity<Type>) {                                              \
        return ::platform_guid::Parse(text);                                                                           \
    }

#define __uuidof(Type) (::platform_guid::Of<std::remove_cv_t<std::remove_reference_t<Type>>>())
