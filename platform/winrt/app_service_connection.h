#pragma once

// The layer's app-service connection: the client side opens it, the service side is handed one per client.
#include <atomic>
#include <condition_variable>

#include "platform/files/checked_folder.h"
#include "platform/winrt/channel.h"
#include "platform/winrt/packages.h"

namespace platform::winrt {

class AppServiceConnectionImpl : public ::winrt::impl::app_service_connection,
                                 public std::enable_shared_from_this<AppServiceConnectionImpl> {
public:
    using IInspectable = ::winrt::Windows::Foundation::IInspectable;
    using ConnectionStatus = ::winrt::Windows::ApplicationModel::AppService::AppServiceConnectionStatus;

    AppServiceConnectionImpl() = default;
    ~AppServiceConnectionImpl() override;

    ::winrt::hstring AppServiceName() override;
    void AppServiceName(::winrt::hstring const& name) override;
    ::winrt::hstring PackageFamilyName() override;
    void PackageFamilyName(::winrt::hstring const& family) override;
    ::winrt::Windows::Foundation::IAsyncOperation<ConnectionStatus> OpenAsync() override;
    ::winrt::Windows::Foundation::IAsyncOperation<IInspectable>
    SendMessageAsync(::winrt::Windows::Foundation::Collections::ValueSet const& message) override;
    ::winrt::event_token RequestReceived(::winrt::impl::request_received_handler handler) override;
    void RequestReceived(::winrt::event_token token) override;
    ::winrt::event_token ServiceClosed(::winrt::impl::service_closed_handler handler) override;
    void ServiceClosed(::winrt::event_token token) override;
    void Close() override;

    // The service side: wraps the channel of an accepted client and starts reading once the task has run.
    void AttachServer(std::shared_ptr<Channel> channel, std::string const& name, std::string const& family);
    // False when the connection cannot be served (its threads cannot be started); it is closed then.
    bool StartReading(std::function<void()> const& onClosed);

private:
    ConnectionStatus Connect();
    bool Attach(std::shared_ptr<Channel> const& channel, std::function<void()> const& onClosed);

    std::mutex m_mutex;
    ::winrt::hstring m_name;            // guarded by m_mutex
    ::winrt::hstring m_family;          // guarded by m_mutex
    std::shared_ptr<Channel> m_channel; // guarded by m_mutex
    bool m_opening = false;             // guarded by m_mutex
    ::winrt::event<::winrt::impl::request_received_handler> m_requests;
    ::winrt::event<::winrt::impl::service_closed_handler> m_closed;
};

// Requests whose handling has not finished; a service program stays while there are any.
std::atomic<int>& LiveRequests();
// Signalled whenever a request's handling finishes.
void NotifyRequestFinished();
void SetRequestFinishedHook(std::function<void()> hook);

// Connects to a service's socket and completes the handshake; -1 with the status when it cannot.
int ConnectToService(PackageInfo const& package, std::string const& service,
                     ::winrt::Windows::ApplicationModel::AppService::AppServiceConnectionStatus& status);

// Starts the service of the package (a thread of this process, when so described) and waits until it listens;
// `run` is the checked folder of its socket, lock and log.
bool StartService(PackageInfo const& package, std::string const& service, files::CheckedFolder const& run);
bool StartInProcessService(PackageInfo const& package, std::string const& service);

} // namespace platform::winrt
