/*
 * Declares the root COM interface, through which objects are queried for other interfaces and
 * counted by reference.
 */
#pragma once

#include <guiddef.h>
#include <winerror.h>

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    /* Protected, so delete through an IUnknown pointer does not compile; Release ends an object's
       use. */
    ~IUnknown() = default;
};
SPX_DEFINE_UUID(IUnknown, "00000000-0000-0000-C000-000000000046");
