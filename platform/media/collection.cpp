// Collections: an ordered list of objects, as samples carry side data.
#include <mutex>
#include <vector>

#include <mfapi.h>
#include <wrl/client.h>

#include "platform/media/com_object.h"

namespace platform::media {
namespace {

// Keeps COM objects in the order they were added and hands them out by position. The list owns one
// reference per entry until the collection is destroyed, and one mutex covers reads and appends.
// Nothing here removes an entry, so an index once valid stays valid.
class Collection final : public ComObject<IMFCollection> {
public:
    HRESULT STDMETHODCALLTYPE GetElementCount(DWORD* count) override {
        if (!count) return E_POINTER;
        std::lock_guard guard(mutex_);
        *count = static_cast<DWORD>(elements_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetElement(DWORD index, IUnknown** element) override {
        if (!element) return E_POINTER;
        std::lock_guard guard(mutex_);
        if (index >= elements_.size()) return E_INVALIDARG;
        // CopyTo adds a reference for the caller, who must release it.
        return elements_[index].CopyTo(element);
    }
    HRESULT STDMETHODCALLTYPE AddElement(IUnknown* element) override {
        std::lock_guard guard(mutex_);
        // A null or repeated element is stored as its own entry and takes an index.
        elements_.emplace_back(element);
        return S_OK;
    }

protected:
    void* Find(REFIID riid) override {
        return riid == __uuidof(IMFCollection) ? static_cast<IMFCollection*>(this) : nullptr;
    }

private:
    std::mutex mutex_;
    std::vector<Microsoft::WRL::ComPtr<IUnknown>> elements_;
};

} // namespace
} // namespace platform::media

HRESULT WINAPI MFCreateCollection(IMFCollection** collection) {
    return platform::media::Hand<IMFCollection>(new platform::media::Collection, collection);
}
