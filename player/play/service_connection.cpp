/*
 * Activates a connection object, sets the service and package names on it, starts the opening and
 * blocks the calling thread until the outcome is known. The runtime calls OpenCompletion when the
 * operation ends, and the status passes to the waiting thread under a mutex and a condition
 * variable. Each failure returns a null connection with a reason, so a caller can test the pointer
 * alone.
 */
#include "player/play/service_connection.h"

#include <condition_variable>
#include <mutex>

#include <roapi.h>
#include <winstring.h>
#include <wrl/implements.h>

#include "player/play/runtime_string.h"

namespace player {

namespace {

namespace app = ABI::Windows::ApplicationModel::AppService;
using Microsoft::WRL::ComPtr;

// The package that the plug-in is installed with, whose background service keeps the picture settings.
constexpr wchar_t kPackageFamily[] = L"Norvale.SpectraneHDR_q4hw2nmc8xt0v";

// Completes once, on a thread of the runtime; the waiting thread holds a reference of its own.
class OpenCompletion final
    : public Microsoft::WRL::RuntimeClass<app::IAsyncOperationCompletedHandler_AppServiceConnectionStatus> {
public:
    HRESULT STDMETHODCALLTYPE Invoke(app::IAsyncOperation_AppServiceConnectionStatus* operation,
                                     ABI::Windows::Foundation::AsyncStatus) override {
        app::AppServiceConnectionStatus status = app::AppServiceConnectionStatus::AppServiceConnectionStatus_Unknown;
        const HRESULT code = operation->GetResults(&status);
        std::lock_guard lock(m_mutex);
        // A failed GetResults is stored as Unknown, and the flag is still set, so the waiting
        // thread wakes and reports a failure.
        m_status = SUCCEEDED(code) ? status : app::AppServiceConnectionStatus::AppServiceConnectionStatus_Unknown;
        m_done = true;
        m_signal.notify_all();
        return S_OK;
    }
    app::AppServiceConnectionStatus Wait() {
        std::unique_lock lock(m_mutex);
        // The predicate covers both a completion that arrives before the wait begins and a
        // spurious wake-up.
        m_signal.wait(lock, [this] { return m_done; });
        return m_status;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_signal;
    bool m_done = false; // guarded by m_mutex
    app::AppServiceConnectionStatus m_status =
        app::AppServiceConnectionStatus::AppServiceConnectionStatus_Unknown; // guarded by m_mutex
};

std::string Failed(const char* step, HRESULT code) {
    char text[96];
    std::snprintf(text, sizeof text, "%s failed: 0x%08X", step, static_cast<unsigned>(code));
    return text;
}

} // namespace

OpenedConnection OpenPipelineConnection(const std::wstring& serviceName) {
    OpenedConnection opened;
    RuntimeString className(RuntimeClass_Windows_ApplicationModel_AppService_AppServiceConnection);
    ComPtr<::IInspectable> instance;
    HRESULT hr = RoActivateInstance(className.Get(), &instance);
    if (SUCCEEDED(hr)) hr = instance.As(&opened.connection);
    if (FAILED(hr)) return {nullptr, Failed("RoActivateInstance", hr)};
    RuntimeString service(serviceName);
    RuntimeString family(kPackageFamily);
    // Both names must be set before OpenAsync, which uses them to find the service.
    opened.connection->put_AppServiceName(service.Get());
    opened.connection->put_PackageFamilyName(family.Get());
    ComPtr<app::IAsyncOperation_AppServiceConnectionStatus> operation;
    hr = opened.connection->OpenAsync(&operation);
    if (FAILED(hr)) return {nullptr, Failed("OpenAsync", hr)};
    ComPtr<OpenCompletion> completion = Microsoft::WRL::Make<OpenCompletion>();
    if (!completion) return {nullptr, Failed("OpenAsync", E_OUTOFMEMORY)};
    // The operation is already running here. If it has finished, setting the handler still leads
    // to the call, so Wait does not miss it.
    hr = operation->put_Completed(completion.Get());
    if (FAILED(hr)) return {nullptr, Failed("put_Completed", hr)};
    const app::AppServiceConnectionStatus status = completion->Wait();
    // The connection object exists even when opening failed; returning a fresh result lets opened
    // release it.
    if (status != app::AppServiceConnectionStatus::AppServiceConnectionStatus_Success)
        return {nullptr, "the settings service did not open (status " + std::to_string(static_cast<int>(status)) + ")"};
    return opened;
}

} // namespace player
