#pragma once

// The COM plumbing of the media objects: one reference count for every interface the object derives from,
// and QueryInterface answered by the object's own map of identifiers.
#include <atomic>
#include <utility>

#include <unknwn.h>

namespace platform::media {

template <class First, class... Rest>
class ComObject : public First, public Rest... {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = riid == __uuidof(IUnknown) ? static_cast<IUnknown*>(static_cast<First*>(this)) : Find(riid);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) LastReleased();
        return left;
    }

protected:
    // The interface pointer for an identifier other than IUnknown's, or null.
    virtual void* Find(REFIID riid) = 0;
    // Called when the count reaches zero; an object that goes back to a pool overrides it.
    virtual void LastReleased() { delete this; }
    // Hands a pooled object out again with a count of one.
    void Revive() { refs_.store(1, std::memory_order_release); }

private:
    std::atomic<ULONG> refs_{1};
};

// Hands a new object to an out pointer of one of its interfaces.
template <class Interface, class Object>
HRESULT Hand(Object* object, Interface** out) {
    if (!out) {
        object->Release();
        return E_POINTER;
    }
    *out = static_cast<Interface*>(object);
    return S_OK;
}

} // namespace platform::media
