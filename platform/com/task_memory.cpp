// Task memory, the tagged values that live in it, and GUID text.
#include <combaseapi.h>
#include <propidl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

extern "C" LPVOID WINAPI CoTaskMemAlloc(SIZE_T bytes) {
    return std::malloc(bytes ? bytes : 1);
}

extern "C" void WINAPI CoTaskMemFree(LPVOID memory) {
    std::free(memory);
}

extern "C" int WINAPI StringFromGUID2(REFGUID guid, LPWSTR text, int capacity) {
    constexpr int kLength = 38; // braces, 32 digits and 4 dashes
    if (!text || capacity < kLength + 1) return 0;
    char narrow[kLength + 1];
    std::snprintf(narrow, sizeof narrow, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    for (int i = 0; i <= kLength; ++i) text[i] = wchar_t(narrow[i]);
    return kLength + 1;
}

extern "C" HRESULT WINAPI PropVariantClear(PROPVARIANT* value) {
    if (!value) return E_POINTER;
    switch (value->vt) {
    case VT_CLSID: CoTaskMemFree(value->puuid); break;
    case VT_LPWSTR: CoTaskMemFree(value->pwszVal); break;
    case VT_VECTOR | VT_UI1: CoTaskMemFree(value->caub.pElems); break;
    case VT_UNKNOWN:
        if (value->punkVal) value->punkVal->Release();
        break;
    default: break;
    }
    PropVariantInit(value);
    return S_OK;
}

extern "C" HRESULT WINAPI PropVariantCopy(PROPVARIANT* destination, const PROPVARIANT* source) {
    if (!destination || !source) return E_POINTER;
    PROPVARIANT copy = *source;
    switch (source->vt) {
    case VT_CLSID:
        copy.puuid = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
        if (!copy.puuid) return E_OUTOFMEMORY;
        *copy.puuid = *source->puuid;
        break;
    case VT_LPWSTR: {
        const size_t bytes = (std::wcslen(source->pwszVal) + 1) * sizeof(wchar_t);
        copy.pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!copy.pwszVal) return E_OUTOFMEMORY;
        std::memcpy(copy.pwszVal, source->pwszVal, bytes);
        break;
    }
    case VT_VECTOR | VT_UI1:
        copy.caub.pElems = static_cast<BYTE*>(CoTaskMemAlloc(source->caub.cElems));
        if (!copy.caub.pElems) return E_OUTOFMEMORY;
        if (source->caub.cElems) std::memcpy(copy.caub.pElems, source->caub.pElems, source->caub.cElems);
        break;
    case VT_UNKNOWN:
        if (copy.punkVal) copy.punkVal->AddRef();
        break;
    default: break;
    }
    *destination = copy;
    return S_OK;
}
