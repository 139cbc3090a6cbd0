#pragma once

// App services at the binary interface: a connection to a background service of an app package, whose
// messages are value sets (string-keyed maps of boxed values) both ways.
#include <spx_uuid.h>
#include <windows.foundation.h>

#define RuntimeClass_Windows_ApplicationModel_AppService_AppServiceConnection                                          \
    L"Windows.ApplicationModel.AppService.AppServiceConnection"

namespace ABI::Windows::ApplicationModel::AppService {

enum class AppServiceConnectionStatus : int {
    AppServiceConnectionStatus_Success = 0,
    AppServiceConnectionStatus_AppNotInstalled = 1,
    AppServiceConnectionStatus_AppUnavailable = 2,
    AppServiceConnectionStatus_AppServiceUnavailable = 3,
    AppServiceConnectionStatus_Unknown = 4,
    AppServiceConnectionStatus_RemoteSystemUnavailable = 5,
    AppServiceConnectionStatus_RemoteSystemNotSupportedByApp = 6,
    AppServiceConnectionStatus_NotAuthorized = 7,
};

enum class AppServiceResponseStatus : int {
    AppServiceResponseStatus_Success = 0,
    AppServiceResponseStatus_Failure = 1,
    AppServiceResponseStatus_ResourceLimitsExceeded = 2,
    AppServiceResponseStatus_Unknown = 3,
    AppServiceResponseStatus_RemoteSystemUnavailable = 4,
    AppServiceResponseStatus_MessageSizeTooLarge = 5,
};

struct IAppServiceResponse : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Message(Foundation::Collections::IPropertySet** message) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Status(AppServiceResponseStatus* status) = 0;
};
SPX_DEFINE_UUID(IAppServiceResponse, "8D503CEC-9AA3-4E68-9559-9DE63E372CE4");

// The runtime class of a reply; its default interface is IAppServiceResponse.
class AppServiceResponse;

} // namespace ABI::Windows::ApplicationModel::AppService

namespace ABI::Windows::Foundation::Internal {
template <>
struct GetAbiType<ApplicationModel::AppService::AppServiceResponse*> {
    using type = ApplicationModel::AppService::IAppServiceResponse*;
};
} // namespace ABI::Windows::Foundation::Internal

namespace ABI::Windows::ApplicationModel::AppService {

using IAsyncOperation_AppServiceConnectionStatus = Foundation::IAsyncOperation<AppServiceConnectionStatus>;
using IAsyncOperationCompletedHandler_AppServiceConnectionStatus =
    Foundation::IAsyncOperationCompletedHandler<AppServiceConnectionStatus>;
using IAsyncOperation_AppServiceResponse = Foundation::IAsyncOperation<AppServiceResponse*>;
using IAsyncOperationCompletedHandler_AppServiceResponse =
    Foundation::IAsyncOperationCompletedHandler<AppServiceResponse*>;
SPX_DEFINE_UUID(IAsyncOperation_AppServiceConnectionStatus, "B04D6F4B-7B8D-5A93-A2C6-0F7E2B1A8C31");
SPX_DEFINE_UUID(IAsyncOperationCompletedHandler_AppServiceConnectionStatus, "C2F7A9D4-3E0B-5B57-9D62-6A1F4E8B0D72");
SPX_DEFINE_UUID(IAsyncOperation_AppServiceResponse, "9E8B1F6A-5C42-5D0E-B7A3-2F64C9D81E05");
SPX_DEFINE_UUID(IAsyncOperationCompletedHandler_AppServiceResponse, "4A7C2E91-D3B8-5F16-8E0A-7B5D93C6F248");

// The client's side of a connection. Name and package family are set before it is opened; Close (through
// IClosable) ends it, as does the release of its last reference.
struct IAppServiceConnection : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_AppServiceName(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_PackageFamilyName(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenAsync(IAsyncOperation_AppServiceConnectionStatus** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE SendMessageAsync(Foundation::Collections::IPropertySet* message,
                                                       IAsyncOperation_AppServiceResponse** operation) = 0;
};
SPX_DEFINE_UUID(IAppServiceConnection, "9DD474A2-871F-4D52-89A9-9E090531BD27");

} // namespace ABI::Windows::ApplicationModel::AppService
