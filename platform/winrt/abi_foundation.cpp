// Boxed values, property sets and runtime-class activation at the binary interface, over the layer's boxes
// and maps.
#include <roapi.h>
#include <windows.foundation.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/machine/apps.h"
#include "platform/winrt/abi_object.h"

namespace platform::winrt {

namespace abi = ABI::Windows::Foundation;
namespace collections = ABI::Windows::Foundation::Collections;
using ::winrt::hstring;
using Projected = ::winrt::Windows::Foundation::IInspectable;

namespace {

constexpr HRESULT kTypeMismatch = static_cast<HRESULT>(0x80028CA0u); // TYPE_E_TYPEMISMATCH

class PropertyValue final : public AbiObject<abi::IPropertyValue, IProjectedObject> {
public:
    // Wrap makes the same cast before it constructs one of these, so m_value is not null and the
    // getters use it unchecked.
    explicit PropertyValue(Projected box)
        : AbiObject(RuntimeClass_Windows_Foundation_PropertyValue), m_box(std::move(box)),
          m_value(dynamic_cast<::winrt::impl::property_value*>(m_box.object().get())) {}

    HRESULT STDMETHODCALLTYPE get_Type(abi::PropertyType* type) override {
        if (!type) return E_POINTER;
        *type = static_cast<abi::PropertyType>(m_value->Type());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetInt32(INT32* value) override { return Get(value); }
    HRESULT STDMETHODCALLTYPE GetSingle(FLOAT* value) override { return Get(value); }
    HRESULT STDMETHODCALLTYPE GetString(HSTRING* value) override {
        if (!value) return E_POINTER;
        *value = nullptr;
        auto const* text = std::get_if<hstring>(&m_value->value);
        return text ? MakeString(*text, value) : kTypeMismatch;
    }
    Projected Inner() override { return m_box; }

private:
    // std::get_if matches the exact type held and converts nothing: a boxed INT32 of 5 read
    // through GetSingle gives kTypeMismatch, not 5.0, and the caller's variable keeps its old
    // content.
    template <class T>
    HRESULT Get(T* value) {
        if (!value) return E_POINTER;
        auto const* held = std::get_if<T>(&m_value->value);
        if (!held) return kTypeMismatch;
        *value = *held;
        return S_OK;
    }

    // Keeps alive the object that m_value points into, and is declared first because the
    // constructor derives m_value from it.
    Projected const m_box;
    ::winrt::impl::property_value* const m_value;
};

class PropertySet final
    : public AbiObject<collections::IPropertySet, collections::IMap<HSTRING, IInspectable*>, IProjectedObject> {
public:
    // AbiObject keeps className as a view, so the characters must outlive the wrapper; both
    // callers pass string constants.
    PropertySet(::winrt::Windows::Foundation::Collections::IPropertySet set, std::wstring_view className)
        : AbiObject(className), m_set(std::move(set)) {}

    HRESULT STDMETHODCALLTYPE Lookup(HSTRING key, IInspectable** value) override {
        if (!value) return E_POINTER;
        *value = nullptr;
        try {
            hstring name(StringView(key));
            Projected found = m_set.TryLookup(name);
            // TryLookup gives null both for a missing key and for a key stored with null, so
            // HasKey decides: the stored null is S_OK with a null result, the missing key is
            // E_BOUNDS.
            if (!found) return m_set.HasKey(name) ? S_OK : E_BOUNDS;
            return Wrap(found, value);
        } catch (...) {
            return CaughtCode();
        }
    }
    HRESULT STDMETHODCALLTYPE get_Size(unsigned int* size) override {
        if (!size) return E_POINTER;
        *size = m_set.Size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE HasKey(HSTRING key, boolean* found) override {
        if (!found) return E_POINTER;
        *found = m_set.HasKey(hstring(StringView(key))) ? 1 : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Insert(HSTRING key, IInspectable* value, boolean* replaced) override {
        if (!replaced) return E_POINTER;
        // The inner object is what gets stored, not the caller's wrapper. Unwrap gives null for a
        // null value and for a foreign object alike; the test below rejects the second, while a
        // null value goes on to be inserted.
        Projected inner = Unwrap(value);
        // The layer's maps hold only the layer's own objects: a value from elsewhere cannot cross a channel.
        if (value && !inner) return E_INVALIDARG;
        try {
            *replaced = m_set.Insert(hstring(StringView(key)), inner) ? 1 : 0;
            return S_OK;
        } catch (...) {
            return CaughtCode();
        }
    }
    HRESULT STDMETHODCALLTYPE Remove(HSTRING key) override {
        hstring name(StringView(key));
        if (!m_set.HasKey(name)) return E_BOUNDS;
        m_set.Remove(name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clear() override {
        m_set.Clear();
        return S_OK;
    }
    Projected Inner() override { return m_set; }

private:
    ::winrt::Windows::Foundation::Collections::IPropertySet const m_set;
};

class PropertyValueStatics final : public AbiObject<IActivationFactory, abi::IPropertyValueStatics> {
public:
    PropertyValueStatics() : AbiObject(RuntimeClass_Windows_Foundation_PropertyValue) {}
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateInt32(INT32 value, IInspectable** made) override {
        return Wrap(::winrt::box_value(value), made);
    }
    HRESULT STDMETHODCALLTYPE CreateSingle(FLOAT value, IInspectable** made) override {
        return Wrap(::winrt::box_value(value), made);
    }
    HRESULT STDMETHODCALLTYPE CreateString(HSTRING value, IInspectable** made) override {
        return Wrap(::winrt::box_value(hstring(StringView(value))), made);
    }
};

class PropertySetFactory final : public AbiObject<IActivationFactory> {
public:
    PropertySetFactory() : AbiObject(RuntimeClass_Windows_Foundation_Collections_PropertySet) {}
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
        if (!instance) return E_POINTER;
        // The cast to IPropertySet below is needed because IMap also derives from IInspectable,
        // which makes a direct conversion ambiguous.
        auto* set = new PropertySet(::winrt::Windows::Foundation::Collections::PropertySet(),
                                    RuntimeClass_Windows_Foundation_Collections_PropertySet);
        *instance = static_cast<collections::IPropertySet*>(set);
        return S_OK;
    }
};

// The signature matches FactoryMaker, so an instantiation can be stored in the registry. Each call
// builds a new factory; none is cached between activations.
template <class Factory>
HRESULT MakeFactory(IActivationFactory** factory) {
    *factory = new Factory();
    return S_OK;
}

RuntimeClassRegistration const g_propertyValue(RuntimeClass_Windows_Foundation_PropertyValue,
                                               &MakeFactory<PropertyValueStatics>);
RuntimeClassRegistration const g_propertySet(RuntimeClass_Windows_Foundation_Collections_PropertySet,
                                             &MakeFactory<PropertySetFactory>);

// Never destroyed: background threads of the product and the layer look factories up while the process may be
// ending.
std::mutex& RegistryMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
// Built on first use, so registrations work whatever order static initialisation runs in.
// std::less<> lets find take a string view without building a std::wstring. Hold RegistryMutex
// around each use.
std::map<std::wstring, FactoryMaker, std::less<>>& Registry() {
    static auto* registry = new std::map<std::wstring, FactoryMaker, std::less<>>;
    return *registry;
}

} // namespace

RuntimeClassRegistration::RuntimeClassRegistration(std::wstring_view name, FactoryMaker make) {
    std::lock_guard lock(RegistryMutex());
    // emplace leaves an existing entry in place, so the first registration of a name wins and a
    // duplicate is ignored.
    Registry().emplace(std::wstring(name), make);
}

// The view borrows the string's buffer and is valid only while the HSTRING lives. A null HSTRING
// is the empty string and gives length 0.
std::wstring_view StringView(HSTRING text) {
    UINT32 length = 0;
    PCWSTR buffer = WindowsGetStringRawBuffer(text, &length);
    return {buffer, length};
}

HRESULT MakeString(std::wstring_view text, HSTRING* string) {
    return WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), string);
}

// Rethrows the current exception to sort it by type: an hresult_error keeps its own code, an
// allocation failure becomes E_OUTOFMEMORY and the rest E_FAIL. With no exception in flight, the
// bare throw ends the process through std::terminate.
HRESULT CaughtCode() {
    try {
        throw;
    } catch (::winrt::hresult_error const& error) {
        return error.code();
    } catch (std::bad_alloc const&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

std::atomic<int>& AbiObjectsAlive() {
    static auto* alive = new std::atomic<int>(0); // never destroyed: wrappers may go after the statics
    return *alive;
}

// Finds the inner object by asking for IProjectedObject. Null and foreign objects both give null,
// so a caller that must tell them apart tests its own pointer, as Insert does.
Projected Unwrap(IUnknown* object) {
    if (!object) return nullptr;
    IProjectedObject* projected = nullptr;
    if (FAILED(object->QueryInterface(__uuidof(IProjectedObject), reinterpret_cast<void**>(&projected))))
        return nullptr;
    Projected inner = projected->Inner();
    projected->Release();
    return inner;
}

HRESULT WrapMore(Projected const& object, IInspectable** wrapper); // replies, in the app-service part

// A null object is success with a null wrapper. Otherwise the kinds are tried in turn: boxed
// values, then property sets, and what matches neither goes to WrapMore. Either match allocates a
// new wrapper, so wrapping one object twice gives two pointers.
HRESULT Wrap(Projected const& object, IInspectable** wrapper) {
    if (!wrapper) return E_POINTER;
    *wrapper = nullptr;
    if (!object) return S_OK;
    if (dynamic_cast<::winrt::impl::property_value*>(object.object().get())) {
        *wrapper = static_cast<abi::IPropertyValue*>(new PropertyValue(object));
        return S_OK;
    }
    if (auto set = object.try_as<::winrt::Windows::Foundation::Collections::IPropertySet>()) {
        *wrapper =
            static_cast<collections::IPropertySet*>(new PropertySet(set, L"Windows.Foundation.Collections.ValueSet"));
        return S_OK;
    }
    return WrapMore(object, wrapper);
}

} // namespace platform::winrt

// No apartment state is kept: the mode is ignored and repeated calls also give S_OK, so
// RoUninitialize has nothing to undo.
extern "C" HRESULT WINAPI RoInitialize(RO_INIT_TYPE) {
    return S_OK;
}

extern "C" void WINAPI RoUninitialize() {}

extern "C" HRESULT WINAPI RoGetActivationFactory(HSTRING activatableClassId, REFIID iid, void** factory) {
    using namespace platform::winrt;
    if (!factory) return E_POINTER;
    *factory = nullptr;
    FactoryMaker make = nullptr;
    {
        // The lock covers only the lookup. The maker runs after it is released, so a factory
        // constructor could itself look up a class without deadlocking on this non-recursive
        // mutex.
        std::lock_guard lock(RegistryMutex());
        auto found = Registry().find(StringView(activatableClassId));
        if (found != Registry().end()) make = found->second;
    }
    if (!make) return REGDB_E_CLASSNOTREG;
    IActivationFactory* made = nullptr;
    HRESULT hr = make(&made);
    if (FAILED(hr)) return hr;
    // The caller gets its own reference on the requested interface. The maker's reference is then
    // dropped, so a factory that lacks the interface does not stay alive.
    hr = made->QueryInterface(iid, factory);
    made->Release();
    return hr;
}

extern "C" HRESULT WINAPI RoActivateInstance(HSTRING activatableClassId, IInspectable** instance) {
    if (!instance) return E_POINTER;
    *instance = nullptr;
    IActivationFactory* factory = nullptr;
    HRESULT hr =
        RoGetActivationFactory(activatableClassId, __uuidof(IActivationFactory), reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->ActivateInstance(instance);
    factory->Release();
    return hr;
}

namespace platform::machine {

// Factories derive from AbiObject too, so one still held by a caller counts along with values and
// sets.
int RuntimeObjects() {
    return winrt::AbiObjectsAlive().load();
}

} // namespace platform::machine
