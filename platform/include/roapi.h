#pragma once

// Activation of Windows Runtime classes by name.
#include <activation.h>
#include <hstring.h>
#include <windef.h>
#include <winerror.h>

enum RO_INIT_TYPE : int {
    RO_INIT_SINGLETHREADED = 0,
    RO_INIT_MULTITHREADED = 1,
};

extern "C" {
// The runtime needs no start here; both succeed and pair up as on Windows.
HRESULT WINAPI RoInitialize(RO_INIT_TYPE initType);
void WINAPI RoUninitialize();
// The class's factory, queried for iid; REGDB_E_CLASSNOTREG for a class the runtime does not know.
HRESULT WINAPI RoGetActivationFactory(HSTRING activatableClassId, REFIID iid, void** factory);
// A new instance made by the class's factory without arguments.
HRESULT WINAPI RoActivateInstance(HSTRING activatableClassId, IInspectable** instance);
}

namespace ABI::Windows::Foundation {
template <class T>
HRESULT GetActivationFactory(HSTRING activatableClassId, T** factory) {
    return RoGetActivationFactory(activatableClassId, __uuidof(T), reinterpret_cast<void**>(factory));
}
} // namespace ABI::Windows::Foundation
