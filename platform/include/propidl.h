#pragma once

// The tagged value that attribute stores pass whole: PROPVARIANT, with the kinds Media Foundation stores.
#include <guiddef.h>
#include <unknwn.h>
#include <windef.h>
#include <winerror.h>

using VARTYPE = uint16_t;

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_R8 = 5,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_UI4 = 19,
    VT_UI8 = 21,
    VT_LPWSTR = 31,
    VT_CLSID = 72,
    VT_VECTOR = 0x1000,
};

// A counted byte array; VT_VECTOR | VT_UI1.
struct CAUB {
    ULONG cElems;
    BYTE* pElems;
};

struct PROPVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        ULONG ulVal;
        ULARGE_INTEGER uhVal;
        double dblVal;
        CLSID* puuid;
        LPWSTR pwszVal;
        CAUB caub;
        IUnknown* punkVal;
    };
};
using LPPROPVARIANT = PROPVARIANT*;
using REFPROPVARIANT = const PROPVARIANT&;

inline void PropVariantInit(PROPVARIANT* value) {
    *value = PROPVARIANT{};
}

extern "C" {
// Frees what the value owns (task memory of strings, GUIDs and arrays; the reference of an object) and
// empties it.
HRESULT WINAPI PropVariantClear(PROPVARIANT* value);
// A deep copy: strings and arrays are duplicated in task memory, objects gain a reference.
HRESULT WINAPI PropVariantCopy(PROPVARIANT* destination, const PROPVARIANT* source);
}
