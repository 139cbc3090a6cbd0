#pragma once

// Windows Runtime foundation types at the binary interface: asynchronous operations and their completion
// handlers, points, event handlers, boxed property values and their factory, closable objects, and the
// string-keyed map.
#include <inspectable.h>
#include <roapi.h>
#include <spx_uuid.h>
#include <windows.foundation.collections.h>

// The MIDL byte boolean of the runtime's interfaces.
using boolean = unsigned char;

#define RuntimeClass_Windows_Foundation_PropertyValue L"Windows.Foundation.PropertyValue"
#define RuntimeClass_Windows_Foundation_Collections_PropertySet L"Windows.Foundation.Collections.PropertySet"

namespace ABI::Windows::Foundation {

namespace Internal {
// A runtime class crosses the binary interface as its default interface: an operation of AppServiceResponse*
// hands out IAppServiceResponse*. Headers that declare such a class specialise GetAbiType for it.
template <class T>
struct GetAbiType {
    using type = T;
};
} // namespace Internal

enum class AsyncStatus : int {
    Started = 0,
    Completed = 1,
    Canceled = 2,
    Error = 3,
};

template <class TResult>
struct IAsyncOperation;

// Called once, on a thread of the runtime, when the operation has finished.
template <class TResult>
struct IAsyncOperationCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperation<TResult>* asyncInfo, AsyncStatus status) = 0;
};

template <class TResult>
struct IAsyncOperation : IInspectable {
    using TResult_abi = typename Internal::GetAbiType<TResult>::type;
    // One handler per operation; it runs at once when the operation has already finished.
    virtual HRESULT STDMETHODCALLTYPE put_Completed(IAsyncOperationCompletedHandler<TResult>* handler) = 0;
    // The result of a completed operation; the failure of one that failed.
    virtual HRESULT STDMETHODCALLTYPE GetResults(TResult_abi* results) = 0;
};

struct Point {
    FLOAT X;
    FLOAT Y;
};

// An event's handler: the object that raised it and what it tells.
template <class TSender, class TResult>
struct ITypedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(TSender sender, TResult args) = 0;
};

struct IClosable : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};
SPX_DEFINE_UUID(IClosable, "30D5A829-7FA4-4026-83BB-D75BAE4EA99E");

// At the binary interface the enumerators of a runtime enumeration carry its name.
enum class PropertyType : int {
    PropertyType_Empty = 0,
    PropertyType_UInt8 = 1,
    PropertyType_Int16 = 2,
    PropertyType_UInt16 = 3,
    PropertyType_Int32 = 4,
    PropertyType_UInt32 = 5,
    PropertyType_Int64 = 6,
    PropertyType_UInt64 = 7,
    PropertyType_Single = 8,
    PropertyType_Double = 9,
    PropertyType_Char16 = 10,
    PropertyType_Boolean = 11,
    PropertyType_String = 12,
    PropertyType_Inspectable = 13,
    PropertyType_DateTime = 14,
    PropertyType_TimeSpan = 15,
};

// A boxed value. The getters refuse a value of another type with TYPE_E_TYPEMISMATCH.
struct IPropertyValue : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Type(PropertyType* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInt32(INT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSingle(FLOAT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetString(HSTRING* value) = 0;
};
SPX_DEFINE_UUID(IPropertyValue, "4BD682DD-7554-40E9-9A9B-82654EDE7E62");

// The factory of boxed values, the activation factory of "Windows.Foundation.PropertyValue".
struct IPropertyValueStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateInt32(INT32 value, IInspectable** propertyValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSingle(FLOAT value, IInspectable** propertyValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateString(HSTRING value, IInspectable** propertyValue) = 0;
};
SPX_DEFINE_UUID(IPropertyValueStatics, "629BDBC8-D932-4FF4-96B9-8D96C5C1E858");

} // namespace ABI::Windows::Foundation

namespace ABI::Windows::Foundation::Collections {

template <class K, class V>
struct IMap;

// The string-keyed map of inspectable values behind a property set or a value set.
template <>
struct IMap<HSTRING, IInspectable*> : IInspectable {
    // E_BOUNDS for a key that is not present.
    virtual HRESULT STDMETHODCALLTYPE Lookup(HSTRING key, IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Size(unsigned int* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE HasKey(HSTRING key, boolean* found) = 0;
    // replaced: whether a value stood under the key before.
    virtual HRESULT STDMETHODCALLTYPE Insert(HSTRING key, IInspectable* value, boolean* replaced) = 0;
    virtual HRESULT STDMETHODCALLTYPE Remove(HSTRING key) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
};
using IMap_HSTRING_IInspectable = IMap<HSTRING, IInspectable*>;
SPX_DEFINE_UUID(IMap_HSTRING_IInspectable, "1B0D3570-0877-5EC2-8A2C-3B9539506ACA");

} // namespace ABI::Windows::Foundation::Collections
