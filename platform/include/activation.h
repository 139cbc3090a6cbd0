#pragma once

// The factory through which the Windows Runtime creates an activatable class with no arguments.
#include <inspectable.h>

struct IActivationFactory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) = 0;
};
SPX_DEFINE_UUID(IActivationFactory, "00000035-0000-0000-C000-000000000046");
