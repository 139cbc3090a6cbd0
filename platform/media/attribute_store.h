/*
 * Keeps typed values in a locked list and puts the IMFAttributes calls on top of it. A typed
 * setter wraps its argument in an AttributeValue and hands it to AttributeMap, and a typed getter
 * asks for exactly one alternative back; the PROPVARIANT calls go through ToPropVariant and
 * FromPropVariant on the way. AttributesOf is a template so that media types and samples, whose
 * interfaces extend IMFAttributes, share the same code through their base class. Each map call
 * locks for itself, so a caller that needs several calls to agree, such as a count and then the
 * items, holds LockStore around them.
 */
#pragma once

// The attribute store behind every attribute-bearing media object: typed values under GUID keys, kept in
// the order they were first set. Reads of another type than the stored one fail with MF_E_INVALIDTYPE, reads
// of an absent key with MF_E_ATTRIBUTENOTFOUND, as on Windows.
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include <mferror.h>
#include <mfobjects.h>
#include <wrl/client.h>

namespace platform::media {

using AttributeValue =
    std::variant<UINT32, UINT64, double, GUID, std::wstring, std::vector<UINT8>, Microsoft::WRL::ComPtr<IUnknown>>;

// The values and their lock; the typed calls of IMFAttributes map onto these.
class AttributeMap {
public:
    HRESULT Get(REFGUID key, AttributeValue* value) const;
    // T must be one of the variant's alternatives, and nothing is converted: a value stored as
    // UINT32 can't be read as UINT64. On failure *value is left as it was.
    template <class T>
    HRESULT GetAs(REFGUID key, T* value) const {
        if (!value) return E_POINTER;
        std::lock_guard guard(mutex_);
        const Item* item = FindItem(key);
        if (!item) return MF_E_ATTRIBUTENOTFOUND;
        const T* stored = std::get_if<T>(&item->value);
        if (!stored) return MF_E_INVALIDTYPE;
        *value = *stored;
        return S_OK;
    }
    HRESULT Set(REFGUID key, AttributeValue value);
    HRESULT Delete(REFGUID key);
    void Clear();
    UINT32 Count() const;
    HRESULT ItemAt(UINT32 index, GUID* key, AttributeValue* value) const;

    // LockStore and UnlockStore; recursive, so the holder may go on calling the store.
    void lock() { mutex_.lock(); }
    // The lower-case names let std::lock_guard take the map itself, as CopyAllItems does. The
    // thread that locked must unlock, once for each lock.
    void unlock() { mutex_.unlock(); }

private:
    struct Item {
        GUID key;
        AttributeValue value;
    };
    const Item* FindItem(REFGUID key) const;

    // Mutable so that the const reads can lock it too.
    mutable std::recursive_mutex mutex_;
    // The position here is the index that ItemAt takes. No two items share a key, which Set
    // ensures by searching before it appends; lookups walk the list from the front.
    std::vector<Item> items_;
};

// PROPVARIANT <-> stored value.
HRESULT ToPropVariant(const AttributeValue& value, PROPVARIANT* out);
HRESULT FromPropVariant(const PROPVARIANT& in, AttributeValue* value);
// The switch and the table behind these conversions go by the alternative's position in
// AttributeValue, so they change together with it.
MF_ATTRIBUTE_TYPE TypeOf(const AttributeValue& value);
bool SameValue(const AttributeValue& a, const AttributeValue& b);

// Compares two stores by the rule of the match type.
HRESULT CompareStores(IMFAttributes* ours, IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE matchType, BOOL* result);

// IMFAttributes over an AttributeMap, for any interface that extends it.
template <class Interface>
class AttributesOf : public Interface {
public:
    HRESULT STDMETHODCALLTYPE GetItem(REFGUID key, PROPVARIANT* value) override {
        AttributeValue stored;
        const HRESULT hr = attributes_.Get(key, &stored);
        // With a null value the call only reports whether the key exists. Otherwise the caller
        // gets a copy and must clear it with PropVariantClear.
        if (FAILED(hr) || !value) return hr;
        return ToPropVariant(stored, value);
    }
    HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) override {
        if (!type) return E_POINTER;
        AttributeValue stored;
        const HRESULT hr = attributes_.Get(key, &stored);
        if (SUCCEEDED(hr)) *type = TypeOf(stored);
        return hr;
    }
    // An absent key, a variant type that the store can't hold and a value of another type all give
    // FALSE with S_OK. CompareStores relies on this to tell a difference from a failure.
    HRESULT STDMETHODCALLTYPE CompareItem(REFGUID key, REFPROPVARIANT value, BOOL* result) override {
        if (!result) return E_POINTER;
        AttributeValue stored, given;
        *result = FALSE;
        if (SUCCEEDED(attributes_.Get(key, &stored)) && SUCCEEDED(FromPropVariant(value, &given)))
            *result = SameValue(stored, given);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE matchType,
                                      BOOL* result) override {
        return CompareStores(this, theirs, matchType, result);
    }
    // The pointer's type selects the alternative that GetAs looks for, so these getters need no
    // type argument; GetAs also does the null check.
    HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32* value) override { return attributes_.GetAs(key, value); }
    HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID key, UINT64* value) override { return attributes_.GetAs(key, value); }
    HRESULT STDMETHODCALLTYPE GetDouble(REFGUID key, double* value) override { return attributes_.GetAs(key, value); }
    HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID* value) override { return attributes_.GetAs(key, value); }
    HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID key, UINT32* length) override;
    HRESULT STDMETHODCALLTYPE GetString(REFGUID key, LPWSTR value, UINT32 capacity, UINT32* length) override;
    HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) override;
    HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID key, UINT32* size) override;
    HRESULT STDMETHODCALLTYPE GetBlob(REFGUID key, UINT8* buffer, UINT32 capacity, UINT32* size) override;
    HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) override;
    HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID key, REFIID riid, LPVOID* object) override;
    HRESULT STDMETHODCALLTYPE SetItem(REFGUID key, REFPROPVARIANT value) override {
        AttributeValue given;
        const HRESULT hr = FromPropVariant(value, &given);
        // The variant is converted before the store is touched, so a refused one leaves the old
        // value in place.
        return FAILED(hr) ? hr : attributes_.Set(key, std::move(given));
    }
    HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) override { return attributes_.Delete(key); }
    HRESULT STDMETHODCALLTYPE DeleteAllItems() override {
        attributes_.Clear();
        return S_OK;
    }
    // The argument's exact type chooses the alternative in the variant, and with it the type that
    // GetItemType reports later.
    HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) override { return attributes_.Set(key, value); }
    HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID key, UINT64 value) override { return attributes_.Set(key, value); }
    HRESULT STDMETHODCALLTYPE SetDouble(REFGUID key, double value) override { return attributes_.Set(key, value); }
    HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) override { return attributes_.Set(key, value); }
    HRESULT STDMETHODCALLTYPE SetString(REFGUID key, LPCWSTR value) override {
        // A std::wstring can't be built from a null pointer, so null is refused; an empty text is
        // a valid value.
        if (!value) return E_POINTER;
        return attributes_.Set(key, std::wstring(value));
    }
    HRESULT STDMETHODCALLTYPE SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) override {
        // Null with a size of 0 is allowed and stores an empty blob.
        if (!buffer && size) return E_POINTER;
        return attributes_.Set(key, std::vector<UINT8>(buffer, buffer + size));
    }
    HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID key, IUnknown* object) override {
        // The ComPtr takes a reference that lasts until the value is replaced or deleted or the
        // store goes. Null is stored as well; GetUnknown then answers E_NOINTERFACE.
        return attributes_.Set(key, Microsoft::WRL::ComPtr<IUnknown>(object));
    }
    // Until the matching UnlockStore on the same thread, calls from other threads that reach the
    // map wait.
    HRESULT STDMETHODCALLTYPE LockStore() override {
        attributes_.lock();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnlockStore() override {
        attributes_.unlock();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCount(UINT32* count) override {
        if (!count) return E_POINTER;
        *count = attributes_.Count();
        return S_OK;
    }
    // Indexes run from 0 to GetCount - 1, and one past the end gives E_INVALIDARG. Key and value
    // may each be null, so a caller can list the keys without copying values. A deletion shifts
    // the later indexes.
    HRESULT STDMETHODCALLTYPE GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) override {
        AttributeValue stored;
        const HRESULT hr = attributes_.ItemAt(index, key, &stored);
        if (FAILED(hr) || !value) return hr;
        return ToPropVariant(stored, value);
    }
    HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes* destination) override;

protected:
    AttributeMap attributes_;
};

// A store of its own, as MFCreateAttributes makes it.
IMFAttributes* NewAttributeStore();

} // namespace platform::media
