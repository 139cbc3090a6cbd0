// The library's entry point and its two exports: the activation factory of "SpectranePlugin.RendererEffect"
// and the class factory of the same object under its class identifier.
#include <cwchar>
#include <mutex>

#include <activation.h>
#include <objbase.h>
#include <roerrorapi.h>
#include <windows.h>
#include <winstring.h>
#include <wrl/client.h>
#include <wrl/implements.h>
#include <wrl/module.h>

#include "sxrenderplugin/effect/library_module.h"
#include "sxrenderplugin/effect/renderer_effect.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr DWORD kProcessDetach = 0;
constexpr DWORD kProcessAttach = 1;

class RendererEffectActivationFactory final : public Microsoft::WRL::RuntimeClass<IActivationFactory> {
public:
    HRESULT STDMETHODCALLTYPE GetIids(ULONG* iidCount, IID** iids) override {
        if (!iidCount || !iids) return E_POINTER;
        auto* copy = static_cast<IID*>(CoTaskMemAlloc(sizeof(IID)));
        if (!copy) return E_OUTOFMEMORY;
        *copy = __uuidof(IActivationFactory);
        *iidCount = 1;
        *iids = copy;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_ILLEGAL_METHOD_CALL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* trustLevel) override {
        if (!trustLevel) return E_POINTER;
        *trustLevel = BaseTrust;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
        return Microsoft::WRL::MakeAndInitialize<CRendererEffect>(instance);
    }

private:
    ~RendererEffectActivationFactory() override = default;
};

class RendererEffectClassFactory final : public Microsoft::WRL::RuntimeClass<IClassFactory> {
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        ComPtr<IInspectable> made;
        HRESULT hr = Microsoft::WRL::MakeAndInitialize<CRendererEffect>(made.GetAddressOf());
        if (FAILED(hr)) return hr;
        return made->QueryInterface(riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        auto& module = Microsoft::WRL::Module<Microsoft::WRL::InProc>::GetModule();
        if (lock) {
            module.IncrementObjectCount();
        } else {
            module.DecrementObjectCount();
        }
        return S_OK;
    }

private:
    ~RendererEffectClassFactory() override = default;
};

// One factory per entry, made on first use and kept until the library is unloaded.
template <class Factory>
class FactoryCache {
public:
    ComPtr<IUnknown> Get() {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_factory) {
            ComPtr<Factory> made = Microsoft::WRL::Make<Factory>();
            if (made) made.As(&m_factory);
        }
        return m_factory;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_factory.Reset();
    }

private:
    std::mutex m_lock;
    ComPtr<IUnknown> m_factory;
};

struct ModuleEntries {
    FactoryCache<RendererEffectActivationFactory> activation;
    FactoryCache<RendererEffectClassFactory> classObject;
};

ModuleEntries& Entries() {
    static ModuleEntries entries;
    return entries;
}

} // namespace

BOOL WINAPI DllMain(HMODULE module, DWORD reason, LPVOID) {
    if (reason == kProcessAttach) {
        if (module) DisableThreadLibraryCalls(module);
        // Read by the app-service client to find the library's own file.
        m_hModule = module;
        Microsoft::WRL::Module<Microsoft::WRL::InProc>::GetModule();
        Entries();
    } else if (reason == kProcessDetach) {
        Entries().activation.Release();
        Entries().classObject.Release();
    }
    return TRUE;
}

namespace {

// The layer's loader has no entry-point call, so the library's static initialisation stands in for it: attach
// with the library's own handle when the library is loaded, detach when it is unloaded.
HMODULE OwnModule() {
    HMODULE module = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&DllMain), &module)) module = nullptr;
    return module;
}

struct LoaderNotifications {
    LoaderNotifications() : module(OwnModule()) { DllMain(module, kProcessAttach, nullptr); }
    ~LoaderNotifications() { DllMain(module, kProcessDetach, nullptr); }
    HMODULE const module;
} g_loaderNotifications;

} // namespace

STDAPI DllGetActivationFactory(HSTRING activatableClassId, IActivationFactory** factory) {
    if (!factory) return E_POINTER;
    *factory = nullptr;
    BOOL embeddedNull = FALSE;
    UINT32 length = 0;
    const wchar_t* name = WindowsGetStringRawBuffer(activatableClassId, &length);
    if (length == 0 || FAILED(WindowsStringHasEmbeddedNull(activatableClassId, &embeddedNull)) || embeddedNull) {
        static constexpr wchar_t kArgument[] = L"activatibleClassId";
        HSTRING text = nullptr;
        if (SUCCEEDED(WindowsCreateString(kArgument, std::size(kArgument) - 1, &text))) {
            RoOriginateError(E_INVALIDARG, text);
            WindowsDeleteString(text);
        }
        return E_INVALIDARG;
    }
    if (length != std::size(kRendererEffectClassName) - 1 ||
        std::wmemcmp(name, kRendererEffectClassName, length) != 0) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    ComPtr<IUnknown> cached = Entries().activation.Get();
    if (!cached) return E_OUTOFMEMORY;
    return cached->QueryInterface(__uuidof(IActivationFactory), reinterpret_cast<void**>(factory));
}

STDAPI DllGetClassObject(REFCLSID classId, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (classId != CLSID_SpectraneRendererEffect) return CLASS_E_CLASSNOTAVAILABLE;
    ComPtr<IUnknown> cached = Entries().classObject.Get();
    if (!cached) return E_OUTOFMEMORY;
    return cached->QueryInterface(riid, object);
}
