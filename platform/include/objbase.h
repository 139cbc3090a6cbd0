#pragma once

// The class factory of classic COM activation, which a module hands out through DllGetClassObject.
#include <unknwn.h>

struct IClassFactory : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};
SPX_DEFINE_UUID(IClassFactory, "00000001-0000-0000-C000-000000000046");
