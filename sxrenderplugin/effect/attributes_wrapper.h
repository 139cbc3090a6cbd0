/*
 * Declares a COM attribute store that wraps another one so that its owner can react when a client
 * sets a value. The owner creates it, assigns the callback and then hands it out as a plain
 * IMFAttributes. Setters reach the callback through Changed on the caller's own thread, and the
 * key alone is passed, so the callback must read the value from the store.
 */
#pragma once

// The transform's attribute store: every operation passes to an inner store, and every Set is followed by a
// call of OnAttributeChanged with the key, whether or not the store took the value. Deleting calls nothing.
#include <functional>

#include <mfapi.h>
#include <wrl/client.h>
#include <wrl/implements.h>

class CMFAttributesWrapper final : public Microsoft::WRL::RuntimeClass<IMFAttributes> {
public:
    // Fixed before the store is handed out; it must stay safe to call after its owner has gone.
    std::function<void(REFGUID)> OnAttributeChanged;

    // WRL's MakeAndInitialize calls this after construction and releases the object if it fails,
    // so callers never receive a wrapper without an inner store.
    HRESULT RuntimeClassInitialize(UINT32 initialSize);

    HRESULT STDMETHODCALLTYPE GetItem(REFGUID key, PROPVARIANT* value) override;
    HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE CompareItem(REFGUID key, REFPROPVARIANT value, BOOL* result) override;
    HRESULT STDMETHODCALLTYPE Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE matchType, BOOL* result) override;
    HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32* value) override;
    HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID key, UINT64* value) override;
    HRESULT STDMETHODCALLTYPE GetDouble(REFGUID key, double* value) override;
    HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID* value) override;
    HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID key, UINT32* length) override;
    HRESULT STDMETHODCALLTYPE GetString(REFGUID key, LPWSTR value, UINT32 capacity, UINT32* length) override;
    HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) override;
    HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID key, UINT32* size) override;
    HRESULT STDMETHODCALLTYPE GetBlob(REFGUID key, UINT8* buffer, UINT32 capacity, UINT32* size) override;
    HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) override;
    HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID key, REFIID riid, LPVOID* object) override;
    HRESULT STDMETHODCALLTYPE SetItem(REFGUID key, REFPROPVARIANT value) override;
    HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) override;
    HRESULT STDMETHODCALLTYPE DeleteAllItems() override;
    HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) override;
    HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID key, UINT64 value) override;
    HRESULT STDMETHODCALLTYPE SetDouble(REFGUID key, double value) override;
    HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) override;
    HRESULT STDMETHODCALLTYPE SetString(REFGUID key, LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) override;
    HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID key, IUnknown* object) override;
    HRESULT STDMETHODCALLTYPE LockStore() override;
    HRESULT STDMETHODCALLTYPE UnlockStore() override;
    HRESULT STDMETHODCALLTYPE GetCount(UINT32* count) override;
    HRESULT STDMETHODCALLTYPE GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) override;
    HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes* destination) override;

private:
    // Private because the reference count decides the lifetime: the last Release destroys the
    // object, and nobody else may delete it.
    ~CMFAttributesWrapper() override = default;

    // Passes the store's result through untouched, so a failed set still reports its failure after
    // the callback has run. The callback is optional. It gets the key by reference, valid for the
    // call only, and must copy the GUID to keep it. A callback that sets an attribute on this
    // wrapper comes back here and needs its own guard against endless recursion.
    HRESULT Changed(REFGUID key, HRESULT hr) {
        if (OnAttributeChanged) OnAttributeChanged(key);
        return hr;
    }

    // Holds all the attributes. No method hands this pointer out, since a value set directly on it
    // would bypass the callback.
    Microsoft::WRL::ComPtr<IMFAttributes> m_inner;
};
