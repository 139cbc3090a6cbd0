/*
 * Forwards the attribute interface to the store that RuntimeClassInitialize creates. Reads,
 * deletions, locking and copying out return the inner store's result directly. The setters go
 * through Changed, which notifies the owner and hands the same result back to the caller. No
 * method checks the inner pointer, so initialisation must succeed before any other call.
 */
#include "sxrenderplugin/effect/attributes_wrapper.h"

// The size is only an initial allocation for the Media Foundation store, which grows as needed. On
// failure m_inner stays empty and the HRESULT tells the creator that the object cannot be used.
HRESULT CMFAttributesWrapper::RuntimeClassInitialize(UINT32 initialSize) {
    return MFCreateAttributes(&m_inner, initialSize);
}

// clang-format off
HRESULT CMFAttributesWrapper::GetItem(REFGUID key, PROPVARIANT* value) { return m_inner->GetItem(key, value); }
HRESULT CMFAttributesWrapper::GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) { return m_inner->GetItemType(key, type); }
HRESULT CMFAttributesWrapper::CompareItem(REFGUID key, REFPROPVARIANT value, BOOL* result) { return m_inner->CompareItem(key, value, result); }
HRESULT CMFAttributesWrapper::Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE matchType, BOOL* result) { return m_inner->Compare(theirs, matchType, result); }
HRESULT CMFAttributesWrapper::GetUINT32(REFGUID key, UINT32* value) { return m_inner->GetUINT32(key, value); }
HRESULT CMFAttributesWrapper::GetUINT64(REFGUID key, UINT64* value) { return m_inner->GetUINT64(key, value); }
HRESULT CMFAttributesWrapper::GetDouble(REFGUID key, double* value) { return m_inner->GetDouble(key, value); }
HRESULT CMFAttributesWrapper::GetGUID(REFGUID key, GUID* value) { return m_inner->GetGUID(key, value); }
HRESULT CMFAttributesWrapper::GetStringLength(REFGUID key, UINT32* length) { return m_inner->GetStringLength(key, length); }
HRESULT CMFAttributesWrapper::GetString(REFGUID key, LPWSTR value, UINT32 capacity, UINT32* length) { return m_inner->GetString(key, value, capacity, length); }
// The inner store allocates the string and the caller owns it, to be freed with CoTaskMemFree; the
// same holds for GetAllocatedBlob.
HRESULT CMFAttributesWrapper::GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) { return m_inner->GetAllocatedString(key, value, length); }
HRESULT CMFAttributesWrapper::GetBlobSize(REFGUID key, UINT32* size) { return m_inner->GetBlobSize(key, size); }
HRESULT CMFAttributesWrapper::GetBlob(REFGUID key, UINT8* buffer, UINT32 capacity, UINT32* size) { return m_inner->GetBlob(key, buffer, capacity, size); }
HRESULT CMFAttributesWrapper::GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) { return m_inner->GetAllocatedBlob(key, buffer, size); }
HRESULT CMFAttributesWrapper::GetUnknown(REFGUID key, REFIID riid, LPVOID* object) { return m_inner->GetUnknown(key, riid, object); }
HRESULT CMFAttributesWrapper::DeleteItem(REFGUID key) { return m_inner->DeleteItem(key); }
// An owner that mirrors attribute values does not hear of this call and keeps what it last read.
HRESULT CMFAttributesWrapper::DeleteAllItems() { return m_inner->DeleteAllItems(); }
// Locks the inner store, not the wrapper. A setter called between LockStore and UnlockStore runs
// the callback while that lock is held, so a callback that waits for another thread using the
// store could deadlock.
HRESULT CMFAttributesWrapper::LockStore() { return m_inner->LockStore(); }
HRESULT CMFAttributesWrapper::UnlockStore() { return m_inner->UnlockStore(); }
HRESULT CMFAttributesWrapper::GetCount(UINT32* count) { return m_inner->GetCount(count); }
HRESULT CMFAttributesWrapper::GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) { return m_inner->GetItemByIndex(index, key, value); }
HRESULT CMFAttributesWrapper::CopyAllItems(IMFAttributes* destination) { return m_inner->CopyAllItems(destination); }

// The inner call is an argument of Changed, so it has finished before the callback runs: a
// callback that reads the key back sees the new value, or the old state if the store refused it.
// The setters below rely on the same order.
HRESULT CMFAttributesWrapper::SetItem(REFGUID key, REFPROPVARIANT value) { return Changed(key, m_inner->SetItem(key, value)); }
HRESULT CMFAttributesWrapper::SetUINT32(REFGUID key, UINT32 value) { return Changed(key, m_inner->SetUINT32(key, value)); }
HRESULT CMFAttributesWrapper::SetUINT64(REFGUID key, UINT64 value) { return Changed(key, m_inner->SetUINT64(key, value)); }
HRESULT CMFAttributesWrapper::SetDouble(REFGUID key, double value) { return Changed(key, m_inner->SetDouble(key, value)); }
HRESULT CMFAttributesWrapper::SetGUID(REFGUID key, REFGUID value) { return Changed(key, m_inner->SetGUID(key, value)); }
HRESULT CMFAttributesWrapper::SetString(REFGUID key, LPCWSTR value) { return Changed(key, m_inner->SetString(key, value)); }
HRESULT CMFAttributesWrapper::SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) { return Changed(key, m_inner->SetBlob(key, buffer, size)); }
// Storing an interface makes the inner store hold a reference to it, which lasts until the item is
// replaced or deleted or the store goes.
HRESULT CMFAttributesWrapper::SetUnknown(REFGUID key, IUnknown* object) { return Changed(key, m_inner->SetUnknown(key, object)); }
// clang-format on
