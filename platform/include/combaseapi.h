#pragma once

// Task memory, which callers free when a call hands them a string or an array, GUID text, and the
// free-threaded marshaler.
#include <type_traits>

#include <guiddef.h>
#include <unknwn.h>
#include <windef.h>

extern "C" {
LPVOID WINAPI CoTaskMemAlloc(SIZE_T bytes);
void WINAPI CoTaskMemFree(LPVOID memory);
// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; returns the characters written with the
// terminating zero (39), or 0 when the buffer is too short.
int WINAPI StringFromGUID2(REFGUID guid, LPWSTR text, int capacity);
// A marshaler that hands an object's pointer itself to every apartment and context of the process, for an
// object that any thread may call. With an outer object it is made as a part of that object (its IUnknown
// then delegates to the outer one); *ppunkMarshal receives its own IUnknown, which answers IMarshal. It
// marshals within the process only: other destinations give E_NOTIMPL.
HRESULT WINAPI CoCreateFreeThreadedMarshaler(IUnknown* punkOuter, IUnknown** ppunkMarshal);
}

// The out argument of IID_PPV_ARGS as void**; wrl/client.h adds the form for a ComPtr's &ptr.
template <class T>
void** IID_PPV_ARGS_Helper(T** pp) {
    return reinterpret_cast<void**>(pp);
}

// The identifier of the interface that pp points at, and pp as void**: QueryInterface(IID_PPV_ARGS(&out)).
#define IID_PPV_ARGS(pp)                                                                                               \
    ::platform_guid::Of<std::remove_cv_t<std::remove_pointer_t<std::remove_reference_t<decltype(*(pp))>>>>(),          \
        IID_PPV_ARGS_Helper(pp)
