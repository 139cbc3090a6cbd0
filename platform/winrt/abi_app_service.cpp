// The app-service connection at the binary interface, over the layer's connection: its operations complete
// on the layer's threads and call the handler that the caller installed.
#include <windows.applicationmodel.appservice.h>
#include <wrl/client.h>

#include <winrt/Windows.ApplicationModel.AppService.h>

#include "platform/winrt/abi_object.h"

namespace platform::winrt {

namespace abi = ABI::Windows::Foundation;
namespace app = ABI::Windows::ApplicationModel::AppService;
namespace projection = ::winrt::Windows::ApplicationModel::AppService;
using Microsoft::WRL::ComPtr;
using Projected = ::winrt::Windows::Foundation::IInspectable;

namespace {

constexpr HRESULT kDelegateAssigned = static_cast<HRESULT>(0x80000018u); // E_ILLEGAL_DELEGATE_ASSIGNMENT

// Presents a projected response through the binary interface. Inner gives the projected object
// back to the layer.
class AppServiceResponse final : public AbiObject<app::IAppServiceResponse, IProjectedObject> {
public:
    explicit AppServiceResponse(projection::AppServiceResponse response)
        : AbiObject(L"Windows.ApplicationModel.AppService.AppServiceResponse"), m_response(std::move(response)) {}

    HRESULT STDMETHODCALLTYPE get_Message(abi::Collections::IPropertySet** message) override {
        if (!message) return E_POINTER;
        *message = nullptr;
        // Wrap hands out a plain IInspectable with a reference of its own. QueryInterface adds a
        // second one for the caller, so the first must be released here whether or not the query
        // succeeds. If Wrap succeeds with a null object, the caller gets success and a null
        // message.
        IInspectable* wrapped = nullptr;
        HRESULT hr = Wrap(m_response.Message(), &wrapped);
        if (SUCCEEDED(hr) && wrapped) {
            hr = wrapped->QueryInterface(__uuidof(abi::Collections::IPropertySet), reinterpret_cast<void**>(message));
            wrapped->Release();
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE get_Status(app::AppServiceResponseStatus* status) override {
        if (!status) return E_POINTER;
        *status = static_cast<app::AppServiceResponseStatus>(m_response.Status());
        return S_OK;
    }
    Projected Inner() override { return m_response; }

private:
    projection::AppServiceResponse const m_response;
};

// One operation of the layer seen through the binary interface. The handler runs on the thread that
// completes the layer's operation; the operation keeps itself alive until then.
template <class TResult, class Inner, class Convert>
class AsyncOperation final : public AbiObject<abi::IAsyncOperation<TResult>> {
public:
    using Handler = abi::IAsyncOperationCompletedHandler<TResult>;
    using Result = typename abi::IAsyncOperation<TResult>::TResult_abi;

    AsyncOperation(::winrt::Windows::Foundation::IAsyncOperation<Inner> inner, Convert convert)
        : AbiObject<abi::IAsyncOperation<TResult>>(L"Windows.Foundation.IAsyncOperation`1"), m_inner(std::move(inner)),
          m_convert(std::move(convert)) {}

    // Takes one handler for the life of the operation; a null handler is refused, and so is a
    // second one.
    HRESULT STDMETHODCALLTYPE put_Completed(Handler* handler) override {
        if (!handler) return E_INVALIDARG;
        {
            // The lock covers only the check and the store. It is released before the handler is
            // registered with the inner operation, because an operation that is already complete
            // may call back at once on this thread.
            std::lock_guard lock(m_mutex);
            if (m_handler) return kDelegateAssigned;
            m_handler = handler;
        }
        // The callback holds references to this object and to the handler, so both outlive a
        // caller that releases the operation right after installing the handler. It uses its own
        // copy of the handler and therefore needs no lock.
        ComPtr<AsyncOperation> self(this);
        ComPtr<Handler> call(handler);
        try {
            m_inner.Completed([self, call](auto const&, ::winrt::Windows::Foundation::AsyncStatus status) {
                call->Invoke(self.Get(), static_cast<abi::AsyncStatus>(status));
            });
        } catch (...) {
            return CaughtCode();
        }
        return S_OK;
    }
    // Asks the inner operation each time and converts anew, so two calls on a message operation
    // give two separate response objects. An operation that has no result to give reports it by an
    // exception, which becomes the returned code.
    HRESULT STDMETHODCALLTYPE GetResults(Result* results) override {
        if (!results) return E_POINTER;
        try {
            return m_convert(m_inner.GetResults(), results);
        } catch (...) {
            return CaughtCode();
        }
    }

private:
    ::winrt::Windows::Foundation::IAsyncOperation<Inner> const m_inner;
    // Turns the projected result into the binary one and stores it in the caller's slot. An
    // interface result must be stored with a reference that the caller then owns.
    Convert const m_convert;
    std::mutex m_mutex;
    // Kept to recognise a second put_Completed; the callback does not read it.
    ComPtr<Handler> m_handler; // guarded by m_mutex
};

// Lets the compiler deduce the projected result type and the type of the lambda, which has no name
// to write down. Only the binary result type has to be given. The new object goes to the caller
// without a further AddRef.
template <class TResult, class Inner, class Convert>
auto* MakeOperation(::winrt::Windows::Foundation::IAsyncOperation<Inner> inner, Convert convert) {
    return new AsyncOperation<TResult, Inner, Convert>(std::move(inner), std::move(convert));
}

// Forwards each call to the projected connection. The work on it runs inside Call, so that a C++
// exception comes back as an HRESULT and does not cross the binary interface.
class AppServiceConnection final : public AbiObject<app::IAppServiceConnection, abi::IClosable, IProjectedObject> {
public:
    explicit AppServiceConnection(projection::AppServiceConnection connection)
        : AbiObject(RuntimeClass_Windows_ApplicationModel_AppService_AppServiceConnection),
          m_connection(std::move(connection)) {}

    HRESULT STDMETHODCALLTYPE put_AppServiceName(HSTRING value) override {
        return Call([&] { m_connection.AppServiceName(::winrt::hstring(StringView(value))); });
    }
    HRESULT STDMETHODCALLTYPE put_PackageFamilyName(HSTRING value) override {
        return Call([&] { m_connection.PackageFamilyName(::winrt::hstring(StringView(value))); });
    }
    HRESULT STDMETHODCALLTYPE OpenAsync(app::IAsyncOperation_AppServiceConnectionStatus** operation) override {
        if (!operation) return E_POINTER;
        *operation = nullptr;
        // The slot was cleared beforehand, so if the open throws, the caller finds null beside the
        // failure code.
        return Call([&] {
            *operation = MakeOperation<app::AppServiceConnectionStatus>(
                m_connection.OpenAsync(), [](projection::AppServiceConnectionStatus status, auto* out) {
                    *out = static_cast<app::AppServiceConnectionStatus>(status);
                    return S_OK;
                });
        });
    }
    HRESULT STDMETHODCALLTYPE SendMessageAsync(abi::Collections::IPropertySet* message,
                                               app::IAsyncOperation_AppServiceResponse** operation) override {
        if (!operation) return E_POINTER;
        *operation = nullptr;
        // The projected connection needs the projected object behind the message, not the binary
        // wrapper. When Unwrap finds none, the message is refused before anything is sent.
        Projected inner = Unwrap(message);
        if (!inner) return E_INVALIDARG;
        return Call([&] {
            ::winrt::Windows::Foundation::Collections::ValueSet set(inner.object());
            *operation = MakeOperation<app::AppServiceResponse*>(
                m_connection.SendMessageAsync(set),
                [](projection::AppServiceResponse const& response, app::IAppServiceResponse** out) {
                    *out = new AppServiceResponse(response);
                    return S_OK;
                });
        });
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        return Call([&] { m_connection.Close(); });
    }
    Projected Inner() override { return m_connection; }

private:
    // Runs the body and reports S_OK, or the code of the exception it threw. Bodies return
    // nothing, so throwing is their only way to report failure.
    template <class Body>
    static HRESULT Call(Body body) {
        try {
            body();
            return S_OK;
        } catch (...) {
            return CaughtCode();
        }
    }
    template <class Body>
    static HRESULT Read(Body body, HSTRING* value) {
        if (!value) return E_POINTER;
        *value = nullptr;
        try {
            return MakeString(body(), value);
        } catch (...) {
            return CaughtCode();
        }
    }

    projection::AppServiceConnection const m_connection;
};

class AppServiceConnectionFactory final : public AbiObject<IActivationFactory> {
public:
    AppServiceConnectionFactory() : AbiObject(RuntimeClass_Windows_ApplicationModel_AppService_AppServiceConnection) {}
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
        if (!instance) return E_POINTER;
        *instance = nullptr;
        // The connection class has several interfaces that each derive from IInspectable, so a
        // direct conversion would be ambiguous; the cast to IAppServiceConnection picks one of
        // them.
        try {
            *instance =
                static_cast<app::IAppServiceConnection*>(new AppServiceConnection(projection::AppServiceConnection()));
            return S_OK;
        } catch (...) {
            return CaughtCode();
        }
    }
};

HRESULT MakeConnectionFactory(IActivationFactory** factory) {
    *factory = new AppServiceConnectionFactory();
    return S_OK;
}

// Constructed during static initialization, which ties the class name to the factory function
// before it can be asked for.
RuntimeClassRegistration const g_connection(RuntimeClass_Windows_ApplicationModel_AppService_AppServiceConnection,
                                            &MakeConnectionFactory);

} // namespace

// Finds the binary wrapper for a projected object by trying the types known here in turn. Each
// call makes a new wrapper, so two wrappers of one object are different pointers. For an object of
// another type the slot is left untouched and E_NOINTERFACE is returned.
HRESULT WrapMore(Projected const& object, IInspectable** wrapper) {
    if (auto response = object.try_as<projection::AppServiceResponse>()) {
        *wrapper = static_cast<app::IAppServiceResponse*>(new AppServiceResponse(response));
        return S_OK;
    }
    if (auto connection = object.try_as<projection::AppServiceConnection>()) {
        *wrapper = static_cast<app::IAppServiceConnection*>(new AppServiceConnection(connection));
        return S_OK;
    }
    return E_NOINTERFACE;
}

} // namespace platform::winrt
