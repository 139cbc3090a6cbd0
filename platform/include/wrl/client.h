#pragma once

// ComPtr: the owner of one COM reference; WeakRef: a weak reference to a Windows Runtime object.
#include <type_traits>
#include <utility>

#include <combaseapi.h>
#include <unknwn.h>
#include <weakreference.h>

namespace Microsoft::WRL {

template <class T>
class ComPtr;
class WeakRef;

namespace Details {

template <class T>
class ComPtrRef {
public:
    explicit ComPtrRef(ComPtr<T>* owner) noexcept : owner_(owner) {}
    operator T**() const noexcept { return owner_->ReleaseAndGetAddressOf(); }
    operator void**() const noexcept { return reinterpret_cast<void**>(owner_->ReleaseAndGetAddressOf()); }
    operator IUnknown**() const noexcept requires(!std::is_same_v<T, IUnknown>) {
        return reinterpret_cast<IUnknown**>(owner_->ReleaseAndGetAddressOf());
    }
    operator ComPtr<T>*() const noexcept { return owner_; }
    T* operator*() const noexcept { return owner_->Get(); }

private:
    ComPtr<T>* owner_;
};

} // namespace Details

template <class T>
class ComPtr {
public:
    using InterfaceType = T;

    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    ComPtr(T* other) noexcept : ptr_(other) { AddRefIfSet(); }
    ComPtr(const ComPtr& other) noexcept : ptr_(other.ptr_) { AddRefIfSet(); }
    ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(const ComPtr<U>& other) noexcept : ptr_(other.Get()) {
        AddRefIfSet();
    }
    ~ComPtr() { InternalRelease(); }

    ComPtr& operator=(std::nullptr_t) noexcept {
        InternalRelease();
        return *this;
    }
    ComPtr& operator=(T* other) noexcept {
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(const ComPtr& other) noexcept {
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }

    T* Get() const noexcept { return ptr_; }
    T* operator->() const noexcept { return ptr_; }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }

    T** GetAddressOf() noexcept { return &ptr_; }
    T* const* GetAddressOf() const noexcept { return &ptr_; }
    T** ReleaseAndGetAddressOf() noexcept {
        InternalRelease();
        return &ptr_;
    }
    // &ptr releases what ptr holds and serves as T**, void** or ComPtr<T>*, as an out argument.
    Details::ComPtrRef<T> operator&() noexcept { return Details::ComPtrRef<T>(this); }

    void Attach(T* other) noexcept {
        InternalRelease();
        ptr_ = other;
    }
    T* Detach() noexcept { return std::exchange(ptr_, nullptr); }
    void Reset() noexcept { InternalRelease(); }
    void Swap(ComPtr& other) noexcept { std::swap(ptr_, other.ptr_); }

    HRESULT CopyTo(T** out) const noexcept {
        if (!out) return E_POINTER;
        AddRefIfSet();
        *out = ptr_;
        return S_OK;
    }
    HRESULT CopyTo(REFIID riid, void** out) const noexcept {
        if (!ptr_) return E_POINTER;
        return ptr_->QueryInterface(riid, out);
    }

    template <class U>
    HRESULT As(Details::ComPtrRef<U> out) const noexcept {
        return As(static_cast<ComPtr<U>*>(out));
    }
    template <class U>
    HRESULT As(ComPtr<U>* out) const noexcept {
        if (!ptr_) return E_POINTER;
        return ptr_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(out->ReleaseAndGetAddressOf()));
    }
    HRESULT AsIID(REFIID riid, ComPtr<IUnknown>* out) const noexcept {
        if (!ptr_) return E_POINTER;
        return ptr_->QueryInterface(riid, reinterpret_cast<void**>(out->ReleaseAndGetAddressOf()));
    }
    // A weak reference to the object, which must offer IWeakReferenceSource.
    HRESULT AsWeak(WeakRef* out) const noexcept;

private:
    void AddRefIfSet() const noexcept {
        if (ptr_) ptr_->AddRef();
    }
    void InternalRelease() noexcept {
        if (T* old = std::exchange(ptr_, nullptr)) old->Release();
    }

    T* ptr_ = nullptr;
};

template <class T, class U>
bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) noexcept {
    return a.Get() == b.Get();
}
template <class T>
bool operator==(const ComPtr<T>& a, std::nullptr_t) noexcept {
    return a.Get() == nullptr;
}

class WeakRef : public ComPtr<IWeakReference> {
public:
    // &weak serves as WeakRef* (for AsWeak) or as IWeakReference** (for GetWeakReference).
    class Ref {
    public:
        explicit Ref(WeakRef* owner) noexcept : owner_(owner) {}
        operator WeakRef*() const noexcept { return owner_; }
        operator IWeakReference**() const noexcept { return owner_->ReleaseAndGetAddressOf(); }

    private:
        WeakRef* owner_;
    };
    Ref operator&() noexcept { return Ref(this); }

    template <class U>
    HRESULT As(Details::ComPtrRef<U> out) const noexcept {
        return As(static_cast<ComPtr<U>*>(out));
    }
    // S_OK with the object's interface while the object lives; S_OK with null once it is gone, so that the
    // caller tests the pointer and not only the code.
    template <class U>
    HRESULT As(ComPtr<U>* out) const noexcept {
        if (!out) return E_POINTER;
        out->Reset();
        if (!Get()) return E_POINTER;
        IInspectable* strong = nullptr;
        const HRESULT hr = Get()->Resolve(__uuidof(U), &strong);
        // Resolve hands out the interface asked for, typed as IInspectable.
        if (SUCCEEDED(hr)) out->Attach(reinterpret_cast<U*>(strong));
        return hr;
    }
};

template <class T>
HRESULT ComPtr<T>::AsWeak(WeakRef* out) const noexcept {
    if (!out) return E_POINTER;
    out->Reset();
    if (!ptr_) return E_POINTER;
    ComPtr<IWeakReferenceSource> source;
    HRESULT hr = ptr_->QueryInterface(__uuidof(IWeakReferenceSource), reinterpret_cast<void**>(source.GetAddressOf()));
    if (FAILED(hr)) return hr;
    return source->GetWeakReference(out->GetAddressOf());
}

} // namespace Microsoft::WRL

// IID_PPV_ARGS(&ptr) for a ComPtr: the reference releases what the pointer held and hands out its address.
template <class T>
void** IID_PPV_ARGS_Helper(::Microsoft::WRL::Details::ComPtrRef<T> pp) noexcept {
    return static_cast<void**>(pp);
}
