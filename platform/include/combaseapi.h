#pragma once

// Task memory, which callers free when a call hands them a string or an array, GUID text, and the
// free-threaded marshaler.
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
