// The attribute store: values, their PROPVARIANT form, the comparisons and MFCreateAttributes.
#include "platform/media/attribute_store.h"

#include <cstring>
#include <memory>

#include <combaseapi.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfobjects.h>

#include "platform/media/com_object.h"

namespace platform::media {

namespace {

// HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER): the caller's buffer cannot take the value.
constexpr HRESULT kBufferTooShort = static_cast<HRESULT>(0x8007007Au);

// Count is in elements, not bytes, so text callers pass the length plus one to carry the
// terminator. The copy comes from the COM task allocator because its receiver frees it with
// CoTaskMemFree or, inside a PROPVARIANT, with PropVariantClear.
template <class T>
T* CopyToTaskMemory(const T* data, size_t count) {
    auto* copy = static_cast<T*>(CoTaskMemAlloc(count * sizeof(T)));
    if (copy && count) std::memcpy(copy, data, count * sizeof(T));
    return copy;
}

} // namespace

// Takes no lock itself, so the caller must hold mutex_. The result points into items_ and is good
// only until the lock is let go or the vector changes.
const AttributeMap::Item* AttributeMap::FindItem(REFGUID key) const {
    for (const Item& item : items_)
        if (item.key == key) return &item;
    return nullptr;
}

// A null value only asks whether the key exists. The copy is made under the lock, so a later Set
// or Delete doesn't touch what the caller got.
HRESULT AttributeMap::Get(REFGUID key, AttributeValue* value) const {
    std::lock_guard guard(mutex_);
    const Item* item = FindItem(key);
    if (!item) return MF_E_ATTRIBUTENOTFOUND;
    if (value) *value = item->value;
    return S_OK;
}

HRESULT AttributeMap::Set(REFGUID key, AttributeValue value) {
    std::lock_guard guard(mutex_);
    for (Item& item : items_) {
        if (item.key == key) {
            // Overwriting in place keeps the key unique and its index unchanged, even when the
            // type changes: setting A, B and then A again leaves the order A, B and a count of 2.
            item.value = std::move(value);
            return S_OK;
        }
    }
    items_.push_back({key, std::move(value)});
    return S_OK;
}

HRESULT AttributeMap::Delete(REFGUID key) {
    std::lock_guard guard(mutex_);
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->key == key) {
            // Erasing moves each later item down by one index and invalidates the iterator. Keys
            // are unique, so the loop can stop here.
            items_.erase(it);
            break;
        }
    }
    return S_OK; // deleting an absent key is no error
}

void AttributeMap::Clear() {
    std::lock_guard guard(mutex_);
    items_.clear();
}

UINT32 AttributeMap::Count() const {
    std::lock_guard guard(mutex_);
    return static_cast<UINT32>(items_.size());
}

HRESULT AttributeMap::ItemAt(UINT32 index, GUID* key, AttributeValue* value) const {
    std::lock_guard guard(mutex_);
    if (index >= items_.size()) return E_INVALIDARG;
    if (key) *key = items_[index].key;
    if (value) *value = items_[index].value;
    return S_OK;
}

MF_ATTRIBUTE_TYPE TypeOf(const AttributeValue& value) {
    // Listed in the order of the variant's alternatives, since index() picks the entry: a
    // std::wstring has index 4 and gives MF_ATTRIBUTE_STRING. The assertion below catches a
    // missing entry but not two swapped ones.
    constexpr MF_ATTRIBUTE_TYPE kTypes[] = {MF_ATTRIBUTE_UINT32,  MF_ATTRIBUTE_UINT64, MF_ATTRIBUTE_DOUBLE,
                                            MF_ATTRIBUTE_GUID,    MF_ATTRIBUTE_STRING, MF_ATTRIBUTE_BLOB,
                                            MF_ATTRIBUTE_IUNKNOWN};
    static_assert(std::size(kTypes) == std::variant_size_v<AttributeValue>);
    return kTypes[value.index()];
}

bool SameValue(const AttributeValue& a, const AttributeValue& b) {
    // Types are never converted for a comparison: a UINT32 of 5 differs from a UINT64 of 5.
    if (a.index() != b.index()) return false;
    if (const auto* object = std::get_if<Microsoft::WRL::ComPtr<IUnknown>>(&a)) {
        // Objects are equal when they are the same object, which their IUnknown identities tell.
        const auto& other = std::get<Microsoft::WRL::ComPtr<IUnknown>>(b);
        // One object may be stored through different interface pointers, but COM gives the same
        // pointer for each query for IUnknown. Null objects leave these null, so two null values
        // are equal.
        Microsoft::WRL::ComPtr<IUnknown> left, right;
        if (*object) (*object)->QueryInterface(IID_PPV_ARGS(left.GetAddressOf()));
        if (other) other->QueryInterface(IID_PPV_ARGS(right.GetAddressOf()));
        return left.Get() == right.Get();
    }
    // The other alternatives compare by content: strings and blobs element by element, doubles
    // with ==, so a NaN doesn't equal itself.
    return a == b;
}

// The caller owns the result and releases it with PropVariantClear. Each type tag is set only
// after its allocation has succeeded, so on E_OUTOFMEMORY the variant is still VT_EMPTY and can be
// cleared all the same.
HRESULT ToPropVariant(const AttributeValue& value, PROPVARIANT* out) {
    PropVariantInit(out);
    // The case numbers are the positions in AttributeValue; reordering its alternatives means
    // reordering these cases and the table in TypeOf.
    switch (value.index()) {
    case 0: out->vt = VT_UI4, out->ulVal = std::get<0>(value); break;
    case 1: out->vt = VT_UI8, out->uhVal.QuadPart = std::get<1>(value); break;
    case 2: out->vt = VT_R8, out->dblVal = std::get<2>(value); break;
    case 3: {
        CLSID* copy = CopyToTaskMemory(&std::get<3>(value), 1);
        if (!copy) return E_OUTOFMEMORY;
        out->vt = VT_CLSID, out->puuid = copy;
        break;
    }
    case 4: {
        const std::wstring& text = std::get<4>(value);
        wchar_t* copy = CopyToTaskMemory(text.c_str(), text.size() + 1);
        if (!copy) return E_OUTOFMEMORY;
        out->vt = VT_LPWSTR, out->pwszVal = copy;
        break;
    }
    case 5: {
        const std::vector<UINT8>& blob = std::get<5>(value);
        BYTE* copy = CopyToTaskMemory(blob.data(), blob.size());
        // Null counts as a failure only when there were bytes to copy; an empty blob may go out
        // with a null pointer and a count of 0.
        if (!copy && !blob.empty()) return E_OUTOFMEMORY;
        out->vt = VT_VECTOR | VT_UI1, out->caub = {static_cast<ULONG>(blob.size()), copy};
        break;
    }
    default: {
        IUnknown* object = std::get<6>(value).Get();
        // The variant needs a reference of its own, because PropVariantClear releases one. A null
        // object stays VT_UNKNOWN with a null pointer.
        if (object) object->AddRef();
        out->vt = VT_UNKNOWN, out->punkVal = object;
        break;
    }
    }
    return S_OK;
}

// Copies what the variant points to, so the caller still owns and clears its variant. On failure
// *value is left alone; a tag outside these seven, such as VT_I4, gives MF_E_INVALIDTYPE.
HRESULT FromPropVariant(const PROPVARIANT& in, AttributeValue* value) {
    switch (in.vt) {
    case VT_UI4: *value = UINT32(in.ulVal); return S_OK;
    case VT_UI8: *value = UINT64(in.uhVal.QuadPart); return S_OK;
    case VT_R8: *value = in.dblVal; return S_OK;
    case VT_CLSID:
        if (!in.puuid) return E_INVALIDARG;
        *value = *in.puuid;
        return S_OK;
    case VT_LPWSTR:
        if (!in.pwszVal) return E_INVALIDARG;
        *value = std::wstring(in.pwszVal);
        return S_OK;
    case VT_VECTOR | VT_UI1:
        // A null pointer is fine with a count of 0 and makes an empty blob.
        if (!in.caub.pElems && in.caub.cElems) return E_INVALIDARG;
        *value = std::vector<UINT8>(in.caub.pElems, in.caub.pElems + in.caub.cElems);
        return S_OK;
    case VT_UNKNOWN: *value = Microsoft::WRL::ComPtr<IUnknown>(in.punkVal); return S_OK;
    default: return MF_E_INVALIDTYPE;
    }
}

namespace {

// Whether every item of `from` is in `in` with an equal value.
HRESULT ItemsContained(IMFAttributes* from, IMFAttributes* in, BOOL* result) {
    UINT32 count = 0;
    HRESULT hr = from->GetCount(&count);
    if (FAILED(hr)) return hr;
    *result = TRUE;
    // Stops at the first difference, as CompareItem clears *result. An empty `from` runs no pass
    // and so counts as contained.
    for (UINT32 i = 0; i < count && *result; ++i) {
        GUID key;
        PROPVARIANT value;
        // GetItemByIndex may fail before it writes the variant, and PropVariantClear below runs in
        // that case too, so the variant must be valid from the start.
        PropVariantInit(&value);
        hr = from->GetItemByIndex(i, &key, &value);
        // A key that `in` lacks is a difference, not an error: CompareItem answers FALSE with S_OK
        // for it.
        if (SUCCEEDED(hr)) hr = in->CompareItem(key, value, result);
        PropVariantClear(&value);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Whether the items that both stores hold have equal values.
HRESULT IntersectionEqual(IMFAttributes* ours, IMFAttributes* theirs, BOOL* result) {
    UINT32 count = 0;
    HRESULT hr = ours->GetCount(&count);
    if (FAILED(hr)) return hr;
    *result = TRUE;
    for (UINT32 i = 0; i < count && *result; ++i) {
        GUID key;
        PROPVARIANT value;
        PropVariantInit(&value);
        hr = ours->GetItemByIndex(i, &key, &value);
        MF_ATTRIBUTE_TYPE type;
        // A key that `theirs` lacks fails GetItemType and is skipped without touching hr. So {A=1,
        // B=2} and {B=2, C=3} match on B alone, and two stores with no common key are equal.
        if (SUCCEEDED(hr) && SUCCEEDED(theirs->GetItemType(key, &type))) hr = theirs->CompareItem(key, value, result);
        PropVariantClear(&value);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

} // namespace

HRESULT CompareStores(IMFAttributes* ours, IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE matchType, BOOL* result) {
    if (!theirs || !result) return E_POINTER;
    UINT32 ourCount = 0, theirCount = 0;
    ours->GetCount(&ourCount);
    theirs->GetCount(&theirCount);
    switch (matchType) {
    case MF_ATTRIBUTES_MATCH_OUR_ITEMS: return ItemsContained(ours, theirs, result);
    case MF_ATTRIBUTES_MATCH_THEIR_ITEMS: return ItemsContained(theirs, ours, result);
    case MF_ATTRIBUTES_MATCH_ALL_ITEMS:
        // Keys are unique within a store, so with equal counts a containment check in one
        // direction proves that both hold the same items.
        if (ourCount != theirCount) {
            *result = FALSE;
            return S_OK;
        }
        return ItemsContained(ours, theirs, result);
    case MF_ATTRIBUTES_MATCH_INTERSECTION: return IntersectionEqual(ours, theirs, result);
    case MF_ATTRIBUTES_MATCH_SMALLER:
        // The store with fewer items is looked up in the other: with 2 of ours and 5 of theirs,
        // our 2 must be among their 5. On a tie ours is looked up, which amounts to comparing all
        // items.
        return ourCount <= theirCount ? ItemsContained(ours, theirs, result) : ItemsContained(theirs, ours, result);
    default: return E_INVALIDARG;
    }
}

template <class Interface>
HRESULT AttributesOf<Interface>::GetStringLength(REFGUID key, UINT32* length) {
    if (!length) return E_POINTER;
    std::wstring text;
    const HRESULT hr = attributes_.GetAs(key, &text);
    // The length leaves out the terminator, so a caller sizes its GetString buffer one larger:
    // "abc" reports 3 and needs 4.
    if (SUCCEEDED(hr)) *length = static_cast<UINT32>(text.size());
    return hr;
}

template <class Interface>
HRESULT AttributesOf<Interface>::GetString(REFGUID key, LPWSTR value, UINT32 capacity, UINT32* length) {
    if (!value) return E_POINTER;
    std::wstring text;
    const HRESULT hr = attributes_.GetAs(key, &text);
    if (FAILED(hr)) return hr;
    // Capacity counts characters with the terminator. A buffer too short gets nothing, not a
    // cut-off text, and *length isn't written.
    if (capacity < text.size() + 1) return kBufferTooShort;
    std::memcpy(value, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    if (length) *length = static_cast<UINT32>(text.size());
    return S_OK;
}

// The caller frees the text with CoTaskMemFree. Unlike in GetString the length is required, and it
// is written only on success.
template <class Interface>
HRESULT AttributesOf<Interface>::GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) {
    if (!value || !length) return E_POINTER;
    std::wstring text;
    const HRESULT hr = attributes_.GetAs(key, &text);
    if (FAILED(hr)) return hr;
    *value = CopyToTaskMemory(text.c_str(), text.size() + 1);
    if (!*value) return E_OUTOFMEMORY;
    *length = static_cast<UINT32>(text.size());
    return S_OK;
}

template <class Interface>
HRESULT AttributesOf<Interface>::GetBlobSize(REFGUID key, UINT32* size) {
    if (!size) return E_POINTER;
    std::vector<UINT8> blob;
    const HRESULT hr = attributes_.GetAs(key, &blob);
    if (SUCCEEDED(hr)) *size = static_cast<UINT32>(blob.size());
    return hr;
}

template <class Interface>
HRESULT AttributesOf<Interface>::GetBlob(REFGUID key, UINT8* buffer, UINT32 capacity, UINT32* size) {
    if (!buffer) return E_POINTER;
    std::vector<UINT8> blob;
    const HRESULT hr = attributes_.GetAs(key, &blob);
    if (FAILED(hr)) return hr;
    if (capacity < blob.size()) return kBufferTooShort;
    // An empty vector may have a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (!blob.empty()) std::memcpy(buffer, blob.data(), blob.size());
    if (size) *size = static_cast<UINT32>(blob.size());
    return S_OK;
}

template <class Interface>
HRESULT AttributesOf<Interface>::GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) {
    if (!buffer || !size) return E_POINTER;
    std::vector<UINT8> blob;
    const HRESULT hr = attributes_.GetAs(key, &blob);
    if (FAILED(hr)) return hr;
    *buffer = static_cast<UINT8*>(CoTaskMemAlloc(blob.empty() ? 1 : blob.size()));
    // An empty blob was given one byte above, so a null pointer means only that memory ran out,
    // and success always hands the caller a block to free.
    if (!*buffer) return E_OUTOFMEMORY;
    if (!blob.empty()) std::memcpy(*buffer, blob.data(), blob.size());
    *size = static_cast<UINT32>(blob.size());
    return S_OK;
}

template <class Interface>
HRESULT AttributesOf<Interface>::GetUnknown(REFGUID key, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    Microsoft::WRL::ComPtr<IUnknown> stored;
    // ComPtr overloads & to release what it holds and return a helper object; std::addressof gives
    // the plain ComPtr pointer from which GetAs deduces the variant's alternative.
    const HRESULT hr = attributes_.GetAs(key, std::addressof(stored));
    if (FAILED(hr)) return hr;
    // A null object can be stored under a key, and there is nothing to query on it. Otherwise
    // QueryInterface below gives the caller its own reference.
    if (!stored) return E_NOINTERFACE;
    return stored->QueryInterface(riid, object);
}

template <class Interface>
HRESULT AttributesOf<Interface>::CopyAllItems(IMFAttributes* destination) {
    if (!destination) return E_POINTER;
    // Held for the whole copy so that the count and the indexes stay true while other threads use
    // the store. The calls below lock again, which the recursive mutex allows.
    std::lock_guard guard(attributes_);
    // The destination is emptied first, so a failure partway leaves it with the items copied until
    // then, not with its old ones.
    HRESULT hr = destination->DeleteAllItems();
    for (UINT32 i = 0, count = attributes_.Count(); i < count && SUCCEEDED(hr); ++i) {
        GUID key;
        PROPVARIANT value;
        hr = GetItemByIndex(i, &key, &value);
        if (SUCCEEDED(hr)) hr = destination->SetItem(key, value);
        PropVariantClear(&value);
    }
    return hr;
}

// The longer members are defined in this file, not in the header, so they exist only for the
// interfaces instantiated here. An object over another interface needs a line of its own.
template class AttributesOf<IMFAttributes>;
template class AttributesOf<IMFMediaType>;
template class AttributesOf<IMFSample>;

namespace {

class AttributeStore final : public ComObject<AttributesOf<IMFAttributes>> {
protected:
    void* Find(REFIID riid) override {
        // The cast comes before the conversion to void*, so that the pointer is exactly that of
        // the interface asked for.
        return riid == __uuidof(IMFAttributes) ? static_cast<IMFAttributes*>(this) : nullptr;
    }
};

} // namespace

IMFAttributes* NewAttributeStore() {
    return new AttributeStore;
}

} // namespace platform::media

// Defined at global scope because mfapi.h declares it there. The size has no effect: the store
// starts empty and grows as keys are set.
HRESULT WINAPI MFCreateAttributes(IMFAttributes** attributes, UINT32 /*initialSize: a hint only*/) {
    if (!attributes) return E_POINTER;
    *attributes = platform::media::NewAttributeStore();
    return S_OK;
}
