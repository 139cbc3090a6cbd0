/*
 * Finds the plug-in library relative to the running executable, loads it, and goes from its
 * exported factory function to an IMFTransform. Each step needs the result of the one before it. A
 * step that fails leaves by throwing EffectFailure with the name of the call, so ActivateEffect
 * never goes on with a missing piece.
 */
#include "player/play/effect_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <activation.h>

#include "player/play/runtime_string.h"

namespace player {

namespace {

using GetActivationFactoryFn = HRESULT (*)(HSTRING, IActivationFactory**);
constexpr wchar_t kClassName[] = L"SpectranePlugin.RendererEffect";

std::string LibraryPath() {
    char self[4096] = {};
    // readlink adds no terminator, so the path is cut by the returned length.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string path(self, length > 0 ? static_cast<size_t>(length) : 0);
    // For example, /opt/p/bin/tool gives /opt/p/bin/../lib/SpectranePlugin.so.
    return path.substr(0, path.find_last_of('/')) + "/../lib/SpectranePlugin.so";
}

} // namespace

void Check(HRESULT code, const char* call) {
    if (FAILED(code)) throw EffectFailure{call, code};
}

Microsoft::WRL::ComPtr<IMFTransform> ActivateEffect() {
    // The library stays loaded for the life of the process, as the pipeline keeps it.
    void* module = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) throw EffectFailure{std::string("dlopen ") + dlerror(), E_FAIL};
    auto getFactory = reinterpret_cast<GetActivationFactoryFn>(dlsym(module, "DllGetActivationFactory"));
    if (!getFactory) throw EffectFailure{"DllGetActivationFactory (not exported)", E_FAIL};
    RuntimeString name(kClassName);
    Microsoft::WRL::ComPtr<IActivationFactory> factory;
    Check(getFactory(name.Get(), &factory), "DllGetActivationFactory");
    Microsoft::WRL::ComPtr<IInspectable> instance;
    Check(factory->ActivateInstance(&instance), "ActivateInstance");
    Microsoft::WRL::ComPtr<IMFTransform> transform;
    Check(instance.As(&transform), "QueryInterface(IMFTransform)");
    return transform;
}

} // namespace player
