#pragma once

// The binary interface of Windows Runtime objects over the layer's C++ objects: reference counting, interface
// lookup and the inspectable members for each wrapper, and the way back from a wrapper to the object inside.
#include <activation.h>
#include <winstring.h>

#include <atomic>
#include <string_view>

#include <winrt/Windows.Foundation.Collections.h>

#include "platform/media/com_object.h"

namespace platform::winrt {

// Carried by every wrapper, so that an object handed back through the binary interface (a message, a value)
// is found again as the object it wraps.
struct IProjectedObject : IUnknown {
    virtual ::winrt::Windows::Foundation::IInspectable Inner() = 0;
};
SPX_DEFINE_UUID(IProjectedObject, "5E1C7A30-2B9D-4F68-A4E7-91D0C3B6F215");

// The wrappers alive now, which the described machine reports to tests (machine::RuntimeObjects).
std::atomic<int>& AbiObjectsAlive();

template <class First, class... Rest>
class AbiObject : public media::ComObject<First, Rest...> {
public:
    explicit AbiObject(std::wstring_view className) : m_className(className) { ++AbiObjectsAlive(); }
    ~AbiObject() override { --AbiObjectsAlive(); }
    AbiObject(const AbiObject&) = delete;
    AbiObject& operator=(const AbiObject&) = delete;

    HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
        if (!count || !iids) return E_POINTER;
        *count = 0;
        *iids = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
        if (!name) return E_POINTER;
        return WindowsCreateString(m_className.data(), static_cast<UINT32>(m_className.size()), name);
    }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
        if (!level) return E_POINTER;
        *level = BaseTrust;
        return S_OK;
    }

protected:
    void* Find(REFIID riid) override {
        if (riid == __uuidof(First)) return static_cast<First*>(this);
        void* found = nullptr;
        (void)((riid == __uuidof(Rest) ? (found = static_cast<Rest*>(this), true) : false) || ...);
        if (!found && riid == __uuidof(IInspectable)) found = static_cast<IInspectable*>(static_cast<First*>(this));
        return found;
    }

private:
    std::wstring_view m_className;
};

// The layer object inside a wrapper, or null for an object that is not one of the layer's.
::winrt::Windows::Foundation::IInspectable Unwrap(IUnknown* object);
// A new wrapper for a layer object (a boxed value, a map, a reply); null for none.
HRESULT Wrap(::winrt::Windows::Foundation::IInspectable const& object, IInspectable** wrapper);

std::wstring_view StringView(HSTRING text);
HRESULT MakeString(std::wstring_view text, HSTRING* string);
// The code of the exception in flight, inside a catch block.
HRESULT CaughtCode();

// The activation factories of the layer's runtime classes, registered by name when the library loads.
using FactoryMaker = HRESULT (*)(IActivationFactory** factory);
struct RuntimeClassRegistration {
    RuntimeClassRegistration(std::wstring_view name, FactoryMaker make);
};

} // namespace platform::winrt
