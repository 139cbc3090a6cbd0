/*
 * Lets a client send value sets to an app service and lets the service answer them. The abstract
 * types in winrt::impl are what the platform layer implements; the projected types below forward
 * to them and turn untyped objects back into typed ones. A client sets the service name and
 * package family, awaits OpenAsync, checks the status and then sends messages. On the service side
 * the connection arrives in the trigger details, and each request comes through RequestReceived
 * with its own deferral and response call.
 */
#pragma once

// App services: a connection to a background service of an app package, carrying value sets both ways.
#include <winrt/Windows.Foundation.Collections.h>

namespace winrt::Windows::ApplicationModel::AppService {

// An open operation can complete normally and still carry a status other than Success, so callers
// must check the value as well as catch exceptions.
enum class AppServiceConnectionStatus : int32_t {
    Success = 0,
    AppNotInstalled = 1,
    AppUnavailable = 2,
    AppServiceUnavailable = 3,
    Unknown = 4,
    RemoteSystemUnavailable = 5,
    RemoteSystemNotSupportedByApp = 6,
    NotAuthorized = 7,
};

// The numbering differs from AppServiceConnectionStatus: RemoteSystemUnavailable is 4 here and 5
// there, so a value must not be cast from one enum to the other.
enum class AppServiceResponseStatus : int32_t {
    Success = 0,
    Failure = 1,
    ResourceLimitsExceeded = 2,
    Unknown = 3,
    RemoteSystemUnavailable = 4,
    MessageSizeTooLarge = 5,
};

enum class AppServiceClosedStatus : int32_t { Completed = 0, Canceled = 1, ResourceLimitsExceeded = 2, Unknown = 3 };

struct AppServiceConnection;
struct AppServiceRequestReceivedEventArgs;
struct AppServiceClosedEventArgs;

} // namespace winrt::Windows::ApplicationModel::AppService

namespace winrt::impl {

namespace app_service = Windows::ApplicationModel::AppService;

// Status and message are fixed at construction, so a response can be read from another thread
// without its members being reassigned underneath.
struct app_service_response : virtual inspectable_base {
    app_service_response(app_service::AppServiceResponseStatus response_status,
                         Windows::Foundation::Collections::ValueSet response_message)
        : status(response_status), message(std::move(response_message)) {}
    app_service::AppServiceResponseStatus const status;
    // The const fixes which set is held, not its contents: Insert and Remove are const methods of
    // IPropertySet and still work on it.
    Windows::Foundation::Collections::ValueSet const message;
};

struct app_service_deferral : virtual inspectable_base {
    virtual void Complete() = 0;
};

struct app_service_request : virtual inspectable_base {
    virtual Windows::Foundation::Collections::ValueSet Message() = 0;
    virtual Windows::Foundation::IAsyncOperation<app_service::AppServiceResponseStatus>
    SendResponseAsync(Windows::Foundation::Collections::ValueSet const& message) = 0;
};

// Both getters return plain IInspectable because the typed wrappers are defined further down, on
// top of these interfaces; the projection converts with as<>.
struct app_service_request_received_args : virtual inspectable_base {
    virtual Windows::Foundation::IInspectable Request() = 0;
    virtual Windows::Foundation::IInspectable GetDeferral() = 0;
};

struct app_service_closed_args : virtual inspectable_base {
    explicit app_service_closed_args(app_service::AppServiceClosedStatus closed_status) : status(closed_status) {}
    app_service::AppServiceClosedStatus const status;
};

using request_received_handler = std::function<void(Windows::Foundation::IInspectable const& connection,
                                                    Windows::Foundation::IInspectable const& args)>;
using service_closed_handler = request_received_handler;

// Properties and events are overload pairs told apart by argument: no argument reads and a string
// writes, while a handler subscribes and a token unsubscribes. Close comes from closable.
struct app_service_connection : closable {
    virtual hstring AppServiceName() = 0;
    virtual void AppServiceName(hstring const& name) = 0;
    virtual hstring PackageFamilyName() = 0;
    virtual void PackageFamilyName(hstring const& family) = 0;
    virtual Windows::Foundation::IAsyncOperation<app_service::AppServiceConnectionStatus> OpenAsync() = 0;
    virtual Windows::Foundation::IAsyncOperation<Windows::Foundation::IInspectable>
    SendMessageAsync(Windows::Foundation::Collections::ValueSet const& message) = 0;
    virtual event_token RequestReceived(request_received_handler handler) = 0;
    virtual void RequestReceived(event_token token) = 0;
    virtual event_token ServiceClosed(service_closed_handler handler) = 0;
    virtual void ServiceClosed(event_token token) = 0;
};

std::shared_ptr<inspectable_base> make_app_service_connection();

// What a background task finds as its trigger details when an app service request started it. The
// connection is stored untyped, since AppServiceConnection is still an incomplete type here.
struct app_service_trigger_details : virtual inspectable_base {
    app_service_trigger_details(hstring service_name, hstring caller_family,
                                Windows::Foundation::IInspectable service_connection)
        : name(std::move(service_name)), caller(std::move(caller_family)), connection(std::move(service_connection)) {}
    hstring const name;
    hstring const caller;
    Windows::Foundation::IInspectable const connection;
};

} // namespace winrt::impl

namespace winrt::Windows::ApplicationModel::AppService {

struct AppServiceResponse : impl::projected<impl::app_service_response> {
    using projected::projected;
    AppServiceResponseStatus Status() const { return abi()->status; }
    Foundation::Collections::ValueSet Message() const { return abi()->message; }
};

struct AppServiceDeferral : impl::projected<impl::app_service_deferral> {
    using projected::projected;
    void Complete() const { abi()->Complete(); }
};

struct AppServiceRequest : impl::projected<impl::app_service_request> {
    using projected::projected;
    Foundation::Collections::ValueSet Message() const { return abi()->Message(); }
    // The operation yields the delivery status of the answer, so a service that cares whether the
    // client got it must await the result.
    Foundation::IAsyncOperation<AppServiceResponseStatus>
    SendResponseAsync(Foundation::Collections::ValueSet const& message) const {
        return abi()->SendResponseAsync(message);
    }
};

struct AppServiceRequestReceivedEventArgs : impl::projected<impl::app_service_request_received_args> {
    using projected::projected;
    AppServiceRequest Request() const { return abi()->Request().as<AppServiceRequest>(); }
    // A handler that continues after its first co_await should take the deferral before suspending
    // and call Complete once the response is sent; otherwise the request counts as handled as soon
    // as the handler returns.
    AppServiceDeferral GetDeferral() const { return abi()->GetDeferral().as<AppServiceDeferral>(); }
};

struct AppServiceClosedEventArgs : impl::projected<impl::app_service_closed_args> {
    using projected::projected;
    AppServiceClosedStatus Status() const { return abi()->status; }
};

// Opening a connection to a service that is not running starts it; the connection ends with Close or when
// its last reference goes.
struct AppServiceConnection : impl::projected<impl::app_service_connection> {
    using projected::projected;
    // Default construction creates a real connection object that is not yet open, rather than a
    // null reference.
    AppServiceConnection() : projected(impl::make_app_service_connection()) {}

    hstring AppServiceName() const { return abi()->AppServiceName(); }
    void AppServiceName(hstring const& name) const { abi()->AppServiceName(name); }
    hstring PackageFamilyName() const { return abi()->PackageFamilyName(); }
    void PackageFamilyName(hstring const& family) const { abi()->PackageFamilyName(family); }
    Foundation::IAsyncOperation<AppServiceConnectionStatus> OpenAsync() const { return abi()->OpenAsync(); }
    Foundation::IAsyncOperation<AppServiceResponse>
    SendMessageAsync(Foundation::Collections::ValueSet const& message) const;

    using RequestHandler = Foundation::TypedEventHandler<AppServiceConnection, AppServiceRequestReceivedEventArgs>;
    // The layer raises events with untyped sender and arguments, so the lambda keeps a copy of the
    // handler and converts both before calling it. Keep the returned token: it is the only way to
    // remove this handler.
    event_token RequestReceived(RequestHandler const& handler) const {
        return abi()->RequestReceived(
            [handler](Foundation::IInspectable const& sender, Foundation::IInspectable const& args) {
                handler(sender.as<AppServiceConnection>(), args.as<AppServiceRequestReceivedEventArgs>());
            });
    }
    void RequestReceived(event_token token) const { abi()->RequestReceived(token); }
    using ClosedHandler = Foundation::TypedEventHandler<AppServiceConnection, AppServiceClosedEventArgs>;
    event_token ServiceClosed(ClosedHandler const& handler) const {
        return abi()->ServiceClosed(
            [handler](Foundation::IInspectable const& sender, Foundation::IInspectable const& args) {
                handler(sender.as<AppServiceConnection>(), args.as<AppServiceClosedEventArgs>());
            });
    }
    void ServiceClosed(event_token token) const { abi()->ServiceClosed(token); }
    void Close() const { abi()->Close(); }
};

struct AppServiceTriggerDetails : impl::projected<impl::app_service_trigger_details> {
    using projected::projected;
    hstring Name() const { return abi()->name; }
    hstring CallerPackageFamilyName() const { return abi()->caller; }
    // The return type is qualified because, inside this struct, the method's own name hides the
    // type of the same name.
    AppService::AppServiceConnection AppServiceConnection() const {
        return abi()->connection.as<AppService::AppServiceConnection>();
    }
};

inline Foundation::IAsyncOperation<AppServiceResponse>
AppServiceConnection::SendMessageAsync(Foundation::Collections::ValueSet const& message) const {
    // The layer completes an operation of boxed responses; this one hands them on typed.
    auto inner = abi()->SendMessageAsync(message);
    // Being pending, outer is counted in pending_operations() until it finishes, so each path
    // through the handler below has to complete or fail it.
    auto outer = Foundation::IAsyncOperation<AppServiceResponse>::make_pending();
    auto state = outer.state();
    // The installed handler holds a copy of inner, which keeps that operation alive after this
    // function returns. If inner has already finished, the handler runs right here, so state must
    // exist before this call. If outer is canceled first, the later complete or fail finds it no
    // longer started and does nothing.
    inner.Completed([state](auto const& operation, Foundation::AsyncStatus status) {
        if (status == Foundation::AsyncStatus::Completed)
            state->complete(operation.GetResults().template as<AppServiceResponse>());
        else
            try {
                // Called for its exception: a failed operation rethrows its stored error and a
                // canceled one throws E_ABORT. The catch passes that on, so a canceled inner
                // operation ends outer as Error, not as Canceled.
                operation.GetResults();
                // Reached only if GetResults returns without throwing; it keeps outer from staying
                // pending forever.
                state->fail(std::make_exception_ptr(hresult_error(E_FAIL)));
            } catch (...) {
                state->fail(std::current_exception());
            }
    });
    return outer;
}

} // namespace winrt::Windows::ApplicationModel::AppService
