#pragma once

// The module object of a library of COM and Windows Runtime classes: it reports the objects that the library
// has alive, so that the library knows when it may be unloaded.
#include <windef.h>
#include <wrl/implements.h>

namespace Microsoft::WRL {

enum ModuleType {
    InProc = 0x01,
};

template <ModuleType type = InProc>
class Module;

// The module of a library loaded into its client's process.
template <>
class Module<InProc> {
public:
    static Module& GetModule() noexcept {
        static Module module;
        return module;
    }

    ULONG IncrementObjectCount() noexcept { return Details::ModuleBase::Instance().IncrementObjectCount(); }
    ULONG DecrementObjectCount() noexcept { return Details::ModuleBase::Instance().DecrementObjectCount(); }
    ULONG GetObjectCount() const noexcept { return Details::ModuleBase::Instance().GetObjectCount(); }

private:
    Module() = default;
};

} // namespace Microsoft::WRL
