#include "platform/winrt/app_service_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <system_error>
#include <thread>

#include "platform/files/new_file.h"
#include "platform/machine.h"
#include "platform/winrt/settings_group.h"
#include "platform/winrt/value_codec.h"

namespace platform::winrt {

using ::winrt::hstring;
using ::winrt::Windows::ApplicationModel::AppService::AppServiceClosedStatus;
using ::winrt::Windows::ApplicationModel::AppService::AppServiceConnectionStatus;
using ::winrt::Windows::ApplicationModel::AppService::AppServiceResponseStatus;
using ::winrt::Windows::Foundation::IAsyncOperation;
using ::winrt::Windows::Foundation::IInspectable;
using ::winrt::Windows::Foundation::Collections::ValueSet;

namespace {

std::mutex g_hookMutex;
std::function<void()> g_requestFinished;

// The threads that serve the requests of every connection of this process. The requests are independent of each
// other, so a few threads serve them all; a connection that sends faster than they serve waits in its own socket
// (kMaxUnansweredRequests).
constexpr int kRequestWorkers = 4;

class RequestWorkers {
public:
    // Never destroyed: its threads may still be waiting when the process ends.
    static RequestWorkers& Shared() {
        static auto* workers = new RequestWorkers;
        return *workers;
    }

    void Run(std::function<void()> job) {
        std::unique_lock lock(m_mutex);
        Grow();
        if (m_threads == 0) {
            // Not one thread could be started: the caller serves the request itself rather than dropping it.
            lock.unlock();
            job();
            return;
        }
        m_jobs.push_back(std::move(job));
        lock.unlock();
        m_ready.notify_one();
    }

private:
    // Starts the threads that are missing; a start that the system refuses leaves fewer for now.
    void Grow() {
        while (m_threads < kRequestWorkers) {
            try {
                std::thread([this] { Work(); }).detach();
            } catch (std::system_error const&) {
                return;
            }
            ++m_threads;
        }
    }

    void Work() {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [&] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_jobs; // guarded by m_mutex
    int m_threads = 0;                        // guarded by m_mutex
};

// One request as the service sees it: alive until its handler and its deferral are done with it. Every request
// gets one response: when the service sends none that goes out, the request fails with the status of the last
// attempt, so that the client is never left waiting.
class RequestImpl : public ::winrt::impl::app_service_request, public ::winrt::impl::app_service_request_received_args {
public:
    RequestImpl(std::weak_ptr<Channel> channel, uint32_t id, ValueSet message)
        : m_channel(std::move(channel)), m_id(id), m_message(std::move(message)) {
        ++LiveRequests();
    }
    ~RequestImpl() override {
        if (auto channel = m_channel.lock()) {
            if (!m_responded) channel->Respond(m_id, {}, m_failure);
            channel->RequestFinished();
        }
        --LiveRequests();
        NotifyRequestFinished();
    }

    ValueSet Message() override { return m_message; }
    IAsyncOperation<AppServiceResponseStatus> SendResponseAsync(ValueSet const& message) override {
        auto operation = IAsyncOperation<AppServiceResponseStatus>::make_pending();
        operation.state()->complete(Send(message));
        return operation;
    }
    IInspectable Request() override { return IInspectable(self()); }
    IInspectable GetDeferral() override {
        // The deferral keeps the request alive until it is completed.
        auto deferral = std::make_shared<Deferral>(self());
        return IInspectable(std::static_pointer_cast<::winrt::impl::inspectable_base>(deferral));
    }
    void Bind(std::weak_ptr<RequestImpl> self) { m_self = std::move(self); }
    // The settings changes of the request's handling could not be written after its handler returned.
    void SettingsLost() {
        std::lock_guard lock(m_mutex);
        m_settingsLost = true;
    }

private:
    struct Deferral : ::winrt::impl::app_service_deferral {
        explicit Deferral(std::shared_ptr<::winrt::impl::inspectable_base> held) : request(std::move(held)) {}
        void Complete() override {
            std::lock_guard lock(mutex);
            request.reset();
        }
        std::mutex mutex;
        std::shared_ptr<::winrt::impl::inspectable_base> request;
    };

    AppServiceResponseStatus Send(ValueSet const& message) {
        std::lock_guard lock(m_mutex);
        if (m_responded) return AppServiceResponseStatus::Failure;
        // A reply speaks for the settings changes made before it, so they reach the disk first; when they
        // cannot, that reply is not sent and the service may send its failure instead.
        if (!FinishSettingsGroup() || m_settingsLost) {
            m_settingsLost = false;
            return m_failure = AppServiceResponseStatus::ResourceLimitsExceeded;
        }
        auto channel = m_channel.lock();
        AppServiceResponseStatus status =
            channel ? channel->Respond(m_id, message.abi()->Snapshot()) : AppServiceResponseStatus::Failure;
        // Too large a reply sends nothing, so another may still answer the request.
        if (status == AppServiceResponseStatus::MessageSizeTooLarge)
            m_failure = status;
        else
            m_responded = true;
        return status;
    }

    std::shared_ptr<::winrt::impl::inspectable_base> self() {
        return std::static_pointer_cast<::winrt::impl::app_service_request>(m_self.lock());
    }

    std::weak_ptr<Channel> m_channel;
    uint32_t const m_id;
    ValueSet const m_message;
    std::mutex m_mutex;
    bool m_responded = false;                                               // guarded by m_mutex
    bool m_settingsLost = false;                                            // guarded by m_mutex
    AppServiceResponseStatus m_failure = AppServiceResponseStatus::Failure; // guarded by m_mutex
    std::weak_ptr<RequestImpl> m_self;
};

std::string CallerFamily() {
    auto current = CurrentPackage();
    return current ? current->family : std::string();
}

// The open handshake: who is asking for which service, and the service's answer.
bool Handshake(int fd, PackageInfo const& package, std::string const& service, AppServiceConnectionStatus& status) {
    if (!PeerIsSameUser(fd)) {
        status = AppServiceConnectionStatus::NotAuthorized;
        return false;
    }
    SetPatience(fd, kPeerPatienceMs, kPeerPatienceMs);
    Frame open;
    open.kind = FrameKind::Open;
    EncodeValueSet({{L"Caller", ::winrt::box_value(::winrt::to_hstring(CallerFamily()))},
                    {L"Family", ::winrt::box_value(::winrt::to_hstring(package.family))},
                    {L"Service", ::winrt::box_value(::winrt::to_hstring(service))}},
                   open.body);
    if (!WriteFrame(fd, open)) return false;
    auto reply = ReadFrame(fd);
    if (!reply || reply->kind != FrameKind::OpenReply) return false;
    status = static_cast<AppServiceConnectionStatus>(reply->status);
    return true;
}

constexpr int kInheritedFdLimit = 4096;

pid_t SpawnDetached(std::vector<std::string> const& arguments, int readyFd, int logFd) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (auto const& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child != 0) return child;
    // Only async-signal-safe calls from here on: the parent may have other threads.
    setsid();
    if (fork() != 0) _exit(0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(logFd >= 0 ? logFd : null, 2);
    dup2(readyFd, 3);
    // Windows hands a new process no handle it was not asked to; here every other descriptor of the client
    // (its files, pipes and sockets) would otherwise stay open for the service's whole life.
    if (syscall(SYS_close_range, 4u, ~0u, 0u) != 0)
        for (int fd = 4; fd < kInheritedFdLimit; ++fd) close(fd);
    execv(argv[0], argv.data());
    _exit(127);
}

} // namespace

std::atomic<int>& LiveRequests() {
    static std::atomic<int> live{0};
    return live;
}

void NotifyRequestFinished() {
    std::lock_guard lock(g_hookMutex);
    if (g_requestFinished) g_requestFinished();
}

void SetRequestFinishedHook(std::function<void()> hook) {
    std::lock_guard lock(g_hookMutex);
    g_requestFinished = std::move(hook);
}

bool StartService(PackageInfo const& package, std::string const& service, files::CheckedFolder const& run) {
    if (ServicesInProcess()) return StartInProcessService(package, service);
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return false;
    // The service's standard error goes to its log in the checked folder, opened here rather than in the child,
    // and never through a link at its name.
    int log = files::OpenOwnFile(run, RunFileName(package.family, service, ".log"), O_WRONLY | O_APPEND);
    std::vector<std::string> arguments = {package.folder + "/" + package.serviceExecutable,
                                          "--family",
                                          package.family,
                                          "--service",
                                          service,
                                          "--ready-fd",
                                          "3"};
    pid_t child = SpawnDetached(arguments, ready[1], log);
    close(ready[1]);
    if (log >= 0) close(log);
    if (child > 0) waitpid(child, nullptr, 0);
    pollfd wait{ready[0], POLLIN, 0};
    char byte = 0;
    bool started = child > 0 && poll(&wait, 1, 10'000) == 1 && read(ready[0], &byte, 1) == 1 && byte == 'R';
    close(ready[0]);
    return started;
}

int ConnectToService(PackageInfo const& package, std::string const& service, AppServiceConnectionStatus& status) {
    status = AppServiceConnectionStatus::AppUnavailable;
    // Nothing is started, and nobody's socket is reached, from a home that other users could have changed.
    files::OpenedFolder run = files::OpenHomeFolder(kRunFolder, files::Missing::Make);
    if (!run.folder) return -1;
    std::string const socket = RunFileName(package.family, service, ".sock");
    auto const connect = [&] { return ConnectUnixSocketIn(run.folder.Fd(), socket); };
    // A service that is ending closes connections that it never accepted: try again, then start a new one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = connect();
        if (fd < 0) {
            // Clients that start together take turns: the first starts the service, the others find it.
            int lock = files::OpenOwnFile(run.folder, RunFileName(package.family, service, ".lock"), O_RDWR);
            if (lock < 0) return -1;
            flock(lock, LOCK_EX);
            fd = connect();
            if (fd < 0) {
                unlinkat(run.folder.Fd(), socket.c_str(), 0); // left by a service that was killed
                if (StartService(package, service, run.folder)) fd = connect();
            }
            flock(lock, LOCK_UN);
            close(lock);
            if (fd < 0) return -1;
        }
        if (Handshake(fd, package, service, status)) {
            if (status == AppServiceConnectionStatus::Success) return fd;
            close(fd);
            return -1;
        }
        close(fd);
        if (status == AppServiceConnectionStatus::NotAuthorized) return -1;
    }
    status = AppServiceConnectionStatus::AppUnavailable;
    return -1;
}

AppServiceConnectionImpl::~AppServiceConnectionImpl() {
    if (m_channel) m_channel->Close();
}

hstring AppServiceConnectionImpl::AppServiceName() {
    std::lock_guard lock(m_mutex);
    return m_name;
}
void AppServiceConnectionImpl::AppServiceName(hstring const& name) {
    std::lock_guard lock(m_mutex);
    if (m_channel || m_opening) throw ::winrt::hresult_illegal_method_call(L"The connection is already open");
    m_name = name;
}
hstring AppServiceConnectionImpl::PackageFamilyName() {
    std::lock_guard lock(m_mutex);
    return m_family;
}
void AppServiceConnectionImpl::PackageFamilyName(hstring const& family) {
    std::lock_guard lock(m_mutex);
    if (m_channel || m_opening) throw ::winrt::hresult_illegal_method_call(L"The connection is already open");
    m_family = family;
}

IAsyncOperation<AppServiceConnectionStatus> AppServiceConnectionImpl::OpenAsync() {
    {
        std::lock_guard lock(m_mutex);
        if (m_channel || m_opening) throw ::winrt::hresult_illegal_method_call(L"The connection is already open");
        m_opening = true;
    }
    auto operation = IAsyncOperation<AppServiceConnectionStatus>::make_pending();
    ::winrt::impl::run_in_background([self = shared_from_this(), state = operation.state()] {
        AppServiceConnectionStatus status = self->Connect();
        {
            std::lock_guard lock(self->m_mutex);
            self->m_opening = false;
        }
        state->complete(status);
    });
    return operation;
}

AppServiceConnectionImpl::ConnectionStatus AppServiceConnectionImpl::Connect() {
    std::string family, name;
    {
        std::lock_guard lock(m_mutex);
        family = ::winrt::to_string(m_family);
        name = ::winrt::to_string(m_name);
    }
    auto package = FindPackage(family);
    if (!package) return AppServiceConnectionStatus::AppNotInstalled;
    if (name.empty() || package->serviceName != name) return AppServiceConnectionStatus::AppServiceUnavailable;
    AppServiceConnectionStatus status;
    int fd = ConnectToService(*package, name, status);
    if (fd < 0) return status;
    if (!Attach(std::make_shared<Channel>(fd), nullptr)) return AppServiceConnectionStatus::Unknown;
    return AppServiceConnectionStatus::Success;
}

void AppServiceConnectionImpl::AttachServer(std::shared_ptr<Channel> channel, std::string const& name,
                                            std::string const& family) {
    std::lock_guard lock(m_mutex);
    m_name = ::winrt::to_hstring(name);
    m_family = ::winrt::to_hstring(family);
    m_channel = std::move(channel);
}

bool AppServiceConnectionImpl::StartReading(std::function<void()> const& onClosed) {
    std::shared_ptr<Channel> channel;
    {
        std::lock_guard lock(m_mutex);
        channel = m_channel;
    }
    return channel && Attach(channel, onClosed);
}

bool AppServiceConnectionImpl::Attach(std::shared_ptr<Channel> const& channel, std::function<void()> const& onClosed) {
    {
        std::lock_guard lock(m_mutex);
        m_channel = channel;
    }
    std::weak_ptr<AppServiceConnectionImpl> weak = weak_from_this();
    std::weak_ptr<Channel> weakChannel = channel;
    return channel->Start(
        [weak, weakChannel](uint32_t id, Channel::Entries const& message) {
            auto request = std::make_shared<RequestImpl>(weakChannel, id, ToValueSet(message));
            request->Bind(request);
            // Handled by the shared workers; nothing waits for it. The settings changes of its handling are
            // written together, at the latest when the handler returns.
            RequestWorkers::Shared().Run([weak, request] {
                SettingsGroup group;
                if (auto self = weak.lock()) {
                    self->m_requests(
                        IInspectable(std::static_pointer_cast<::winrt::impl::inspectable_base>(
                            std::static_pointer_cast<::winrt::impl::app_service_connection>(self))),
                        IInspectable(std::static_pointer_cast<::winrt::impl::app_service_request>(request)));
                }
                if (!FinishSettingsGroup()) request->SettingsLost();
            });
        },
        [weak, onClosed] {
            if (auto self = weak.lock()) {
                auto args = std::make_shared<::winrt::impl::app_service_closed_args>(AppServiceClosedStatus::Canceled);
                self->m_closed(IInspectable(std::static_pointer_cast<::winrt::impl::app_service_connection>(self)),
                               IInspectable(std::static_pointer_cast<::winrt::impl::inspectable_base>(args)));
            }
            if (onClosed) onClosed();
        });
}

IAsyncOperation<IInspectable> AppServiceConnectionImpl::SendMessageAsync(ValueSet const& message) {
    if (!message) throw ::winrt::hresult_invalid_argument(L"The message is null");
    std::shared_ptr<Channel> channel;
    {
        std::lock_guard lock(m_mutex);
        channel = m_channel;
    }
    auto operation = IAsyncOperation<IInspectable>::make_pending();
    auto respond = [state = operation.state()](AppServiceResponseStatus status, Channel::Entries const& reply) {
        auto response = std::make_shared<::winrt::impl::app_service_response>(status, ToValueSet(reply));
        state->complete(IInspectable(std::static_pointer_cast<::winrt::impl::inspectable_base>(response)));
    };
    if (!channel) throw ::winrt::hresult_illegal_method_call(L"The connection is not open");
    try {
        channel->Request(message.abi()->Snapshot(), respond);
    } catch (...) {
        respond(AppServiceResponseStatus::Failure, {});
    }
    return operation;
}

::winrt::event_token AppServiceConnectionImpl::RequestReceived(::winrt::impl::request_received_handler handler) {
    return m_requests.add(std::move(handler));
}
void AppServiceConnectionImpl::RequestReceived(::winrt::event_token token) {
    m_requests.remove(token);
}
::winrt::event_token AppServiceConnectionImpl::ServiceClosed(::winrt::impl::service_closed_handler handler) {
    return m_closed.add(std::move(handler));
}
void AppServiceConnectionImpl::ServiceClosed(::winrt::event_token token) {
    m_closed.remove(token);
}

void AppServiceConnectionImpl::Close() {
    std::shared_ptr<Channel> channel;
    {
        std::lock_guard lock(m_mutex);
        channel.swap(m_channel);
    }
    if (channel) channel->Close();
}

} // namespace platform::winrt

namespace winrt::impl {
std::shared_ptr<inspectable_base> make_app_service_connection() {
    return std::static_pointer_cast<app_service_connection>(
        std::make_shared<platform::winrt::AppServiceConnectionImpl>());
}
} // namespace winrt::impl
