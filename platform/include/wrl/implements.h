#pragma once

// RuntimeClass: the reference counting, interface lookup and weak references of a COM or Windows Runtime
// class, written once. A class lists the interfaces it implements; ChainInterfaces<I3, I2, I1> lists an
// interface together with the interfaces it derives from, which it answers for too.
#include <atomic>
#include <new>
#include <utility>

#include <inspectable.h>
#include <weakreference.h>
#include <wrl/client.h>

namespace Microsoft::WRL {

template <class Most, class... Bases>
struct ChainInterfaces {};

template <class First, class... Rest>
class RuntimeClass;

namespace Details {

// The count of the library's live objects, which every object keeps from construction to destruction and the
// library's Module (wrl/module.h) reports.
class ModuleBase {
public:
    static ModuleBase& Instance() noexcept {
        static ModuleBase base;
        return base;
    }

    ULONG IncrementObjectCount() noexcept { return m_objectCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG DecrementObjectCount() noexcept { return m_objectCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    ULONG GetObjectCount() const noexcept { return m_objectCount.load(std::memory_order_acquire); }

private:
    ModuleBase() = default;
    std::atomic<ULONG> m_objectCount{0};
};

template <class I>
struct InterfaceTraits {
    using Base = I;
    static bool Answers(REFIID riid) noexcept { return riid == __uuidof(I); }
};

template <class Most, class... Bases>
struct InterfaceTraits<ChainInterfaces<Most, Bases...>> {
    static_assert((std::is_base_of_v<Bases, Most> && ...), "a chain lists an interface and its own bases");
    using Base = Most;
    static bool Answers(REFIID riid) noexcept { return riid == __uuidof(Most) || ((riid == __uuidof(Bases)) || ...); }
};

// The strong count of an object and the weak references to it. The block outlives the object while a weak
// reference holds it; resolving takes a strong reference only while the strong count is above zero, so a
// weak reference never revives an object whose destruction has begun.
class ReferenceBlock final : public IWeakReference {
public:
    explicit ReferenceBlock(IUnknown* object) noexcept : m_object(object) {}

    ULONG AddStrong() noexcept { return m_strong.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG ReleaseStrong() noexcept { return m_strong.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    // The object's own hold on the block, given up when the object is destroyed.
    void ReleaseFromObject() noexcept { Release(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IWeakReference)) {
            AddRef();
            *object = static_cast<IWeakReference*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE Resolve(REFIID riid, IInspectable** objectReference) override {
        if (!objectReference) return E_POINTER;
        *objectReference = nullptr;
        ULONG strong = m_strong.load(std::memory_order_relaxed);
        do {
            if (strong == 0) return S_OK;
        } while (
            !m_strong.compare_exchange_weak(strong, strong + 1, std::memory_order_acquire, std::memory_order_relaxed));
        HRESULT hr = m_object->QueryInterface(riid, reinterpret_cast<void**>(objectReference));
        m_object->Release();
        return hr;
    }

private:
    ~ReferenceBlock() = default;

    IUnknown* const m_object;
    std::atomic<ULONG> m_strong{1};
    std::atomic<ULONG> m_refs{1}; // weak references handed out, plus the object's own
};

// IWeakReferenceSource, served from the object's reference block.
class WeakReferenceSourceBase : public IWeakReferenceSource {
public:
    HRESULT STDMETHODCALLTYPE GetWeakReference(IWeakReference** weakReference) override {
        if (!weakReference) return E_POINTER;
        m_weakBlock->AddRef();
        *weakReference = m_weakBlock;
        return S_OK;
    }

protected:
    ~WeakReferenceSourceBase() = default;
    ReferenceBlock* m_weakBlock = nullptr; // set by the object's constructor

    template <class, class...>
    friend class ::Microsoft::WRL::RuntimeClass;
};

template <>
struct InterfaceTraits<IWeakReferenceSource> {
    using Base = WeakReferenceSourceBase;
    static bool Answers(REFIID riid) noexcept { return riid == __uuidof(IWeakReferenceSource); }
};

} // namespace Details

template <class First, class... Rest>
class RuntimeClass : public Details::InterfaceTraits<First>::Base, public Details::InterfaceTraits<Rest>::Base... {
    using FirstInterface = typename Details::InterfaceTraits<First>::Base;

public:
    RuntimeClass(const RuntimeClass&) = delete;
    RuntimeClass& operator=(const RuntimeClass&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid == __uuidof(IUnknown) ||
            (std::is_base_of_v<IInspectable, FirstInterface> && riid == __uuidof(IInspectable))) {
            *object = static_cast<FirstInterface*>(this);
        } else if (!FindInterface<First, Rest...>(riid, object)) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_block->AddStrong(); }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = m_block->ReleaseStrong();
        if (left == 0) delete this;
        return left;
    }

protected:
    // Throws std::bad_alloc when the reference block cannot be allocated.
    RuntimeClass() : m_block(new Details::ReferenceBlock(static_cast<FirstInterface*>(this))) {
        if constexpr (std::is_base_of_v<Details::WeakReferenceSourceBase, RuntimeClass>) {
            static_cast<Details::WeakReferenceSourceBase*>(this)->m_weakBlock = m_block;
        }
        Details::ModuleBase::Instance().IncrementObjectCount();
    }
    virtual ~RuntimeClass() {
        m_block->ReleaseFromObject();
        Details::ModuleBase::Instance().DecrementObjectCount();
    }

private:
    template <class I, class... More>
    bool FindInterface(REFIID riid, void** object) noexcept {
        if (Details::InterfaceTraits<I>::Answers(riid)) {
            *object = static_cast<typename Details::InterfaceTraits<I>::Base*>(this);
            return true;
        }
        if constexpr (sizeof...(More) > 0) return FindInterface<More...>(riid, object);
        return false;
    }

    Details::ReferenceBlock* m_block;
};

// A new object with one reference, or none when memory ran out.
template <class T, class... Args>
ComPtr<T> Make(Args&&... args) {
    ComPtr<T> result;
    try {
        result.Attach(new T(std::forward<Args>(args)...));
    } catch (const std::bad_alloc&) {
    }
    return result;
}

// Makes the object, then runs its RuntimeClassInitialize; a failure there gives the object up and is returned.
template <class T, class I, class... Args>
HRESULT MakeAndInitialize(I** out, Args&&... args) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<T> made = Make<T>();
    if (!made) return E_OUTOFMEMORY;
    HRESULT hr = made->RuntimeClassInitialize(std::forward<Args>(args)...);
    if (FAILED(hr)) return hr;
    return made->QueryInterface(__uuidof(I), reinterpret_cast<void**>(out));
}

} // namespace Microsoft::WRL
