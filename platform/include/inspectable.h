#pragma once

// The base interface of Windows Runtime objects.
#include <hstring.h>
#include <unknwn.h>

enum TrustLevel : int {
    BaseTrust = 0,
    PartialTrust = 1,
    FullTrust = 2,
};

struct IInspectable : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetIids(ULONG* iidCount, IID** iids) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* className) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* trustLevel) = 0;
};
SPX_DEFINE_UUID(IInspectable, "AF86E2E0-B12D-4C6A-9C5A-D7AA65101E90");
