#pragma once

// Errors that a Windows Runtime component originates, with a text for whoever debugs it.
#include <hstring.h>
#include <windef.h>
#include <winerror.h>

extern "C" {
// Reports error with its message to an attached debugger, as one line "Error 0x%08X: message". Returns TRUE when
// error is a failure code, FALSE for a success code, which originates nothing.
BOOL WINAPI RoOriginateError(HRESULT error, HSTRING message);
}
