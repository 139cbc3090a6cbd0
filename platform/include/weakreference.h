#pragma once

// Weak references to Windows Runtime objects: a weak reference resolves to the object while it lives, and to
// nothing once its last strong reference is gone.
#include <inspectable.h>
#include <spx_uuid.h>

struct IWeakReference : IUnknown {
    // S_OK with the object's interface, or S_OK with null when the object is gone.
    virtual HRESULT STDMETHODCALLTYPE Resolve(REFIID riid, IInspectable** objectReference) = 0;
};
SPX_DEFINE_UUID(IWeakReference, "00000037-0000-0000-C000-000000000046");

struct IWeakReferenceSource : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetWeakReference(IWeakReference** weakReference) = 0;
};
SPX_DEFINE_UUID(IWeakReferenceSource, "00000038-0000-0000-C000-000000000046");
