#pragma once

// Media Foundation objects: attribute stores, media types, buffers, samples, collections and the DXGI device
// manager.
#include <guiddef.h>
#include <propidl.h>
#include <unknwn.h>
#include <windef.h>
#include <winerror.h>

enum MF_ATTRIBUTE_TYPE : int {
    MF_ATTRIBUTE_UINT32 = VT_UI4,
    MF_ATTRIBUTE_UINT64 = VT_UI8,
    MF_ATTRIBUTE_DOUBLE = VT_R8,
    MF_ATTRIBUTE_GUID = VT_CLSID,
    MF_ATTRIBUTE_STRING = VT_LPWSTR,
    MF_ATTRIBUTE_BLOB = VT_VECTOR | VT_UI1,
    MF_ATTRIBUTE_IUNKNOWN = VT_UNKNOWN,
};

// Which keys Compare looks at: ours, theirs, both sets equal, the keys both hold, or the smaller store's.
enum MF_ATTRIBUTES_MATCH_TYPE : int {
    MF_ATTRIBUTES_MATCH_OUR_ITEMS = 0,
    MF_ATTRIBUTES_MATCH_THEIR_ITEMS = 1,
    MF_ATTRIBUTES_MATCH_ALL_ITEMS = 2,
    MF_ATTRIBUTES_MATCH_INTERSECTION = 3,
    MF_ATTRIBUTES_MATCH_SMALLER = 4,
};

struct IMFAttributes : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetItem(REFGUID key, PROPVARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE CompareItem(REFGUID key, REFPROPVARIANT value, BOOL* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE matchType,
                                              BOOL* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID key, UINT64* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDouble(REFGUID key, double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID key, UINT32* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetString(REFGUID key, LPWSTR value, UINT32 capacity, UINT32* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID key, UINT32* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBlob(REFGUID key, UINT8* buffer, UINT32 capacity, UINT32* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID key, REFIID riid, LPVOID* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetItem(REFGUID key, REFPROPVARIANT value) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteAllItems() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID key, UINT64 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDouble(REFGUID key, double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetString(REFGUID key, LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID key, IUnknown* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockStore() = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockStore() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCount(UINT32* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes* destination) = 0;
};
SPX_DEFINE_UUID(IMFAttributes, "2CD2D921-C447-44A7-A13C-4ADABFC247E3");

// A media type: an attribute store whose MF_MT_ keys describe a stream.
enum : DWORD {
    MF_MEDIATYPE_EQUAL_MAJOR_TYPES = 0x1,
    MF_MEDIATYPE_EQUAL_FORMAT_TYPES = 0x2,
    MF_MEDIATYPE_EQUAL_FORMAT_DATA = 0x4,
    MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA = 0x8,
};

struct IMFMediaType : IMFAttributes {
    virtual HRESULT STDMETHODCALLTYPE GetMajorType(GUID* majorType) = 0;
    // S_OK when every part is equal, S_FALSE otherwise; flags tells which parts are.
    virtual HRESULT STDMETHODCALLTYPE IsEqual(IMFMediaType* other, DWORD* flags) = 0;
};
SPX_DEFINE_UUID(IMFMediaType, "44AE0FA8-EA31-4109-8D2E-4CAE4997C555");

struct IMFMediaBuffer : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Lock(BYTE** buffer, DWORD* maxLength, DWORD* currentLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unlock() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentLength(DWORD* currentLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCurrentLength(DWORD currentLength) = 0;
};
SPX_DEFINE_UUID(IMFMediaBuffer, "045FA593-8799-42B8-BC8D-8968C6453507");

// A picture buffer: rows from scan line 0 at a pitch, which is negative for a bottom-up picture.
struct IMF2DBuffer : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Lock2D(BYTE** scanline0, LONG* pitch) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unlock2D() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetContiguousLength(DWORD* length) = 0;
};
SPX_DEFINE_UUID(IMF2DBuffer, "7DC9D5F9-9ED9-44EC-9BBF-0600BB589FBB");

enum MF2DBuffer_LockFlags : int {
    MF2DBuffer_LockFlags_LockTypeMask = 0x1 | 0x2 | 0x3,
    MF2DBuffer_LockFlags_Read = 0x1,
    MF2DBuffer_LockFlags_Write = 0x2,
    MF2DBuffer_LockFlags_ReadWrite = 0x3,
};

struct IMF2DBuffer2 : IMF2DBuffer {
    // Also gives the start of the buffer's memory and its length from there, so a caller can check that
    // every row it will touch lies inside.
    virtual HRESULT STDMETHODCALLTYPE Lock2DSize(MF2DBuffer_LockFlags lockFlags, BYTE** scanline0, LONG* pitch,
                                                 BYTE** bufferStart, DWORD* bufferLength) = 0;
};
SPX_DEFINE_UUID(IMF2DBuffer2, "33AE5EA6-4316-436F-8DDD-D73D22F829EC");

// A buffer over one subresource of a Direct3D texture.
struct IMFDXGIBuffer : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetResource(REFIID riid, LPVOID* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSubresourceIndex(UINT* index) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUnknown(REFIID key, REFIID riid, LPVOID* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetUnknown(REFIID key, IUnknown* object) = 0;
};
SPX_DEFINE_UUID(IMFDXGIBuffer, "E7174CFA-1C9E-48B1-8866-626226BFC258");

enum : DWORD {
    MFSAMPLE_FLAG_NONE = 0,
};

struct IMFSample : IMFAttributes {
    // Presentation time and duration in 100 ns; MF_E_NO_SAMPLE_TIMESTAMP / _DURATION until they are set.
    virtual HRESULT STDMETHODCALLTYPE GetSampleTime(LONGLONG* time) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSampleTime(LONGLONG time) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSampleDuration(LONGLONG* duration) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSampleDuration(LONGLONG duration) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddBuffer(IMFMediaBuffer* buffer) = 0;
};
SPX_DEFINE_UUID(IMFSample, "C40A00F2-B93A-4D80-AE8C-5A1C634F58E4");

struct IMFCollection : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetElementCount(DWORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetElement(DWORD index, IUnknown** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddElement(IUnknown* element) = 0;
};
SPX_DEFINE_UUID(IMFCollection, "5BC8A76B-869A-46A3-9B03-FA218A66AEBE");

// An event of the pipeline; transforms are handed them and read none of their members here.
struct IMFMediaEvent : IMFAttributes {};
SPX_DEFINE_UUID(IMFMediaEvent, "DF598932-F10C-4E39-BBA2-C308F101DAA3");

// Shares one Direct3D 11 device between the pipeline's components. Each component opens a handle; when the
// device is replaced, the old handles report MF_E_DXGI_NEW_VIDEO_DEVICE until they are closed.
struct IMFDXGIDeviceManager : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CloseDeviceHandle(HANDLE device) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVideoService(HANDLE device, REFIID riid, void** service) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockDevice(HANDLE device, REFIID riid, void** object, BOOL block) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenDeviceHandle(HANDLE* device) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResetDevice(IUnknown* device, UINT resetToken) = 0;
    virtual HRESULT STDMETHODCALLTYPE TestDevice(HANDLE device) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockDevice(HANDLE device, BOOL saveState) = 0;
};
SPX_DEFINE_UUID(IMFDXGIDeviceManager, "EB533D5D-2DB6-40F8-97A9-494692014F07");
