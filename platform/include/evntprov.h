#pragma once

// Event tracing: a provider registers under its GUID, learns through its enable callback when a tracing
// session wants its events and at which level and keywords, and writes events that reach the session only
// while it is enabled for them.
#include <guiddef.h>
#include <windef.h>
#include <winerror.h>

using REGHANDLE = ULONGLONG;
using PREGHANDLE = REGHANDLE*;

struct EVENT_FILTER_DESCRIPTOR {
    ULONGLONG Ptr;
    ULONG Size;
    ULONG Type;
};
using PEVENT_FILTER_DESCRIPTOR = EVENT_FILTER_DESCRIPTOR*;

using PENABLECALLBACK = void (*)(LPCGUID sourceId, ULONG isEnabled, UCHAR level, ULONGLONG matchAnyKeyword,
                                 ULONGLONG matchAllKeyword, PEVENT_FILTER_DESCRIPTOR filterData, PVOID callbackContext);

extern "C" {
// Results are Win32 error codes: ERROR_SUCCESS, ERROR_INVALID_PARAMETER, ERROR_INVALID_HANDLE.
ULONG WINAPI EventRegister(LPCGUID providerId, PENABLECALLBACK enableCallback, PVOID callbackContext,
                           PREGHANDLE regHandle);
ULONG WINAPI EventUnregister(REGHANDLE regHandle);
// Writes a string event. Without a session enabled for its level and keyword the event goes nowhere and the
// call still succeeds.
ULONG WINAPI EventWriteString(REGHANDLE regHandle, UCHAR level, ULONGLONG keyword, PCWSTR string);
}
