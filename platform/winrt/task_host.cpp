/*
 * Runs an app's background service and starts a task for each client that connects and passes the
 * handshake. Listen loads the service module and opens the socket; Serve then polls that socket
 * and a wake pipe on one thread. An accepted client gets a short-lived thread for the handshake
 * and the start of its task, and the connection's reading thread carries on from there. The count
 * of clients ties these threads to the host: whoever takes a client off it must not touch the host
 * again. A host either ends when idle, as a program of its own, or serves inside this process
 * until stopped.
 */
#include "platform/winrt/task_host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <system_error>
#include <thread>

#include "platform/files/new_file.h"
#include "platform/machine.h"
#include "platform/winrt/app_service_connection.h"
#include "platform/winrt/value_codec.h"
#include "winrt/Windows.ApplicationModel.Background.h"

namespace platform::winrt {

using ::winrt::hstring;
using ::winrt::Windows::ApplicationModel::AppService::AppServiceConnectionStatus;
using ::winrt::Windows::ApplicationModel::Background::BackgroundTaskCancellationReason;
using ::winrt::Windows::ApplicationModel::Background::IBackgroundTask;
using ::winrt::Windows::ApplicationModel::Background::IBackgroundTaskInstance;
using ::winrt::Windows::Foundation::IActivationFactory;
using ::winrt::Windows::Foundation::IInspectable;

namespace {

// How long a service program stays after its last client has gone, unless the environment says otherwise.
constexpr int kDefaultIdleMs = 3000;
// How long accepting rests, at most, after it failed for want of descriptors: those that the process frees
// otherwise than by a client's end (a request's file) end the rest this late.
constexpr int kAcceptRetryMs = 250;

int IdleMs() {
    // A negative number becomes 0, and so does text that does not start with a number; an unset or
    // empty variable means the default.
    if (char const* text = std::getenv("SPECTRANE_SERVICE_IDLE_MS"); text && *text) return std::max(0, std::atoi(text));
    return kDefaultIdleMs;
}

void Trace(char const* format, char const* detail) {
    std::fprintf(stderr, format, detail);
    std::fputc('\n', stderr);
}

// The task behind one client's connection.
class TaskInstance : public ::winrt::impl::background_task_instance, public std::enable_shared_from_this<TaskInstance> {
public:
    explicit TaskInstance(IInspectable details) : m_details(std::move(details)) {}

    IInspectable TriggerDetails() override { return m_details; }
    // The count goes up here and down in Complete. The deferral knows the task weakly, so a
    // service that keeps one does not keep the task alive.
    IInspectable GetDeferral() override {
        std::lock_guard lock(m_mutex);
        ++m_deferrals;
        return IInspectable(std::make_shared<Deferral>(weak_from_this()));
    }
    ::winrt::event_token Canceled(::winrt::impl::task_canceled_handler handler) override {
        return m_canceled.add(std::move(handler));
    }
    void Canceled(::winrt::event_token token) override { m_canceled.remove(token); }

    void Cancel(BackgroundTaskCancellationReason reason) {
        m_canceled(IInspectable(std::static_pointer_cast<::winrt::impl::background_task_instance>(shared_from_this())),
                   reason);
    }
    // Waits a little for the task to complete its deferrals after cancellation.
    void WaitForDeferrals() {
        std::unique_lock lock(m_mutex);
        // The wait is bounded, so a service that never completes a deferral cannot hold up the end
        // of its connection for good.
        m_done.wait_for(lock, std::chrono::milliseconds(kPeerPatienceMs), [&] { return m_deferrals == 0; });
    }

private:
    struct Deferral : ::winrt::impl::background_task_deferral {
        explicit Deferral(std::weak_ptr<TaskInstance> owningTask) : task(std::move(owningTask)) {}
        void Complete() override {
            // A second Complete on the same deferral must not lower the count again: with two
            // open, completing one of them twice would give 0 and end the wait too early.
            if (completed.exchange(true)) return;
            if (auto owner = task.lock()) {
                std::lock_guard lock(owner->m_mutex);
                --owner->m_deferrals;
                owner->m_done.notify_all();
            }
        }
        std::weak_ptr<TaskInstance> task;
        std::atomic<bool> completed{false};
    };

    IInspectable const m_details;
    ::winrt::event<::winrt::impl::task_canceled_handler> m_canceled;
    std::mutex m_mutex;
    std::condition_variable m_done;
    int m_deferrals = 0; // guarded by m_mutex
};

using GetFactory = int32_t (*)(void*, void**) noexcept;

// Lets other threads end Serve's poll. Both ends are non-blocking: reading until the pipe is empty
// ends instead of hanging, and a write to a full pipe can be lost, since the unread bytes already
// wake the poll.
struct WakePipe {
    WakePipe() {
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) fds[0] = fds[1] = -1;
    }
    ~WakePipe() {
        if (fds[0] >= 0) close(fds[0]), close(fds[1]);
    }
    WakePipe(WakePipe const&) = delete;
    WakePipe& operator=(WakePipe const&) = delete;
    void Signal() const {
        char byte = 1;
        [[maybe_unused]] ssize_t ignored = write(fds[1], &byte, 1);
    }
    int fds[2] = {-1, -1};
};

class TaskHost {
public:
    TaskHost(PackageInfo package, std::string service, bool exitWhenIdle)
        : m_package(std::move(package)), m_service(std::move(service)), m_exitWhenIdle(exitWhenIdle) {}
    ~TaskHost() {
        if (m_listen >= 0) close(m_listen);
    }

    bool Listen();
    void Serve();
    void Stop();
    void Wake() { m_wake->Signal(); }

private:
    bool LoadFactory();
    std::string SocketName() const { return RunFileName(m_package.family, m_service, ".sock"); }
    void ServeClient(int fd);
    bool Handshake(int fd, std::string& caller);
    bool StartTask(std::shared_ptr<Channel> const& channel, std::string const& caller);
    void Accept();
    bool TryToEnd();

    PackageInfo const m_package;
    std::string const m_service;
    bool const m_exitWhenIdle;
    files::CheckedFolder m_run; // of the socket and the start lock
    int m_listen = -1;
    // Shared with the client threads, which signal it as their last act, when the host may already be gone.
    std::shared_ptr<WakePipe> m_wake = std::make_shared<WakePipe>();
    IActivationFactory m_factory{nullptr};
    // Raised in Accept before the client's thread exists and lowered once per client: in Accept if
    // no thread starts, in ServeClient if the handshake or the start fails, otherwise in the
    // task's ending step.
    std::atomic<int> m_clients{0};
    std::atomic<bool> m_stopping{false};
    // Set while accepting would fail for want of descriptors; a client that ends frees one.
    bool m_acceptPaused = false;
    std::mutex m_mutex;
    std::list<std::weak_ptr<Channel>> m_channels; // guarded by m_mutex
};

bool TaskHost::LoadFactory() {
    std::string path = m_package.folder + "/" + m_package.serviceModule;
    // The module stays loaded, since the factory and the service objects run its code.
    void* module = dlopen(path.c_str(), RTLD_NOW);
    if (!module) {
        Trace("service host: cannot load %s", dlerror());
        return false;
    }
    auto get = reinterpret_cast<GetFactory>(dlsym(module, "DllGetActivationFactory"));
    if (!get) {
        Trace("service host: %s has no activation factory", path.c_str());
        return false;
    }
    hstring classId = ::winrt::to_hstring(m_package.serviceEntryPoint);
    void* factory = nullptr;
    if (FAILED(get(::winrt::get_abi(classId), &factory)) || !factory) {
        Trace("service host: no factory for %s", m_package.serviceEntryPoint.c_str());
        return false;
    }
    m_factory = ::winrt::attach_abi<IActivationFactory>(factory);
    return true;
}

bool TaskHost::Listen() {
    files::OpenedFolder run = files::OpenHomeFolder(kRunFolder, files::Missing::Make);
    if (!run.folder) {
        Trace("service host: refusing to start: %s", run.problem.c_str());
        return false;
    }
    m_run = std::move(run.folder);
    // The factory comes before the socket, so that no client can connect to a host that has no
    // service to give it. Without a wake pipe Serve could not be woken, so that stops the start
    // too.
    if (!LoadFactory() || m_wake->fds[0] < 0) return false;
    m_listen = ListenUnixSocketIn(m_run.Fd(), SocketName(), 64);
    if (m_listen < 0) {
        Trace("service host: cannot listen on %s", ServiceSocketPath(m_package.family, m_service).c_str());
        return false;
    }
    return true;
}

// Hands the accepted client its task: the open handshake, a new service object run on the connection, and the
// task's end when the connection closes. Runs on a thread of its own for the handshake only; the connection's
// own threads serve it from then on.
void TaskHost::ServeClient(int fd) {
    // A copy of the pointer, because the pipe is signalled after the count has dropped, when the
    // host may be gone.
    auto wake = m_wake;
    auto channel = std::make_shared<Channel>(fd);
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_channels, [](auto const& weak) { return weak.expired(); });
        // Listed before the handshake, so that Stop can also close a client that has not finished
        // it.
        m_channels.push_back(channel);
    }
    std::string caller;
    if (!Handshake(fd, caller) || !StartTask(channel, caller)) {
        channel->Close();
        --m_clients; // the last touch of the host
        wake->Signal();
    }
}

bool TaskHost::Handshake(int fd, std::string& caller) {
    if (!PeerIsSameUser(fd)) return false;
    SetPatience(fd, kPeerPatienceMs, kPeerPatienceMs);
    auto open = ReadFrame(fd);
    auto message = open && open->kind == FrameKind::Open ? DecodeValueSet(open->body) : std::nullopt;
    if (!message) return false;
    auto set = ToValueSet(*message);
    auto service = ::winrt::unbox_value_or<hstring>(set.TryLookup(L"Service"), L"");
    caller = ::winrt::to_string(::winrt::unbox_value_or<hstring>(set.TryLookup(L"Caller"), L""));
    // A missing name was read as empty above and is compared like any other.
    AppServiceConnectionStatus status = ::winrt::to_string(service) == m_service
                                            ? AppServiceConnectionStatus::Success
                                            : AppServiceConnectionStatus::AppServiceUnavailable;
    Frame reply;
    reply.kind = FrameKind::OpenReply;
    reply.status = static_cast<uint8_t>(status);
    EncodeValueSet({}, reply.body);
    // The reply is written first: with the operands swapped, a client refused for its service name
    // would lose the connection without learning why.
    return WriteFrame(fd, reply) && status == AppServiceConnectionStatus::Success;
}

bool TaskHost::StartTask(std::shared_ptr<Channel> const& channel, std::string const& caller) {
    auto connection = std::make_shared<AppServiceConnectionImpl>();
    connection->AttachServer(channel, m_service, m_package.family);
    IInspectable connectionObject(std::static_pointer_cast<::winrt::impl::app_service_connection>(connection));
    auto details = std::make_shared<::winrt::impl::app_service_trigger_details>(
        ::winrt::to_hstring(m_service), ::winrt::to_hstring(caller), connectionObject);
    auto task = std::make_shared<TaskInstance>(
        IInspectable(std::static_pointer_cast<::winrt::impl::inspectable_base>(details)));
    IBackgroundTask service{nullptr};
    try {
        service = m_factory.ActivateInstance<IBackgroundTask>();
        // Run comes before StartReading, so what the service sets up on the connection is in place
        // before reading starts.
        service.Run(IBackgroundTaskInstance(std::static_pointer_cast<::winrt::impl::background_task_instance>(task)));
    } catch (...) {
        Trace("service host: the service failed for a client of %s", caller.c_str());
        connection->Close();
        return false;
    }
    // Runs on the connection's reading thread as its last act; the service object lives until then.
    auto ended = [this, wake = m_wake, service, task, connection, channel] {
        // The service hears of the end first and gets time for its deferrals before this side
        // closes the connection; the captured pointers keep the objects alive meanwhile.
        task->Cancel(BackgroundTaskCancellationReason::Abort);
        task->WaitForDeferrals();
        connection->Close();
        channel->Close();
        --m_clients; // the last touch of the host
        wake->Signal();
    };
    if (connection->StartReading(ended)) return true;
    Trace("service host: no thread to serve a client of %s", caller.c_str());
    // The ending step does not run in this case, so the service, which has already run, is told
    // here. ServeClient lowers the count when it gets false.
    task->Cancel(BackgroundTaskCancellationReason::Abort);
    connection->Close();
    return false;
}

bool TaskHost::TryToEnd() {
    // Under the start lock, so that a client either reaches this host before it goes or starts a new one.
    int lock = files::OpenOwnFile(m_run, RunFileName(m_package.family, m_service, ".lock"), O_RDWR);
    if (lock >= 0) flock(lock, LOCK_EX);
    pollfd pending{m_listen, POLLIN, 0};
    // A queued client makes poll return 1, and the host then stays to accept it.
    bool end = poll(&pending, 1, 0) == 0;
    if (end) {
        unlinkat(m_run.Fd(), SocketName().c_str(), 0);
        close(m_listen);
        // Keeps Serve from unlinking the name again, by then perhaps that of a new host, and the
        // destructor from closing the descriptor twice.
        m_listen = -1;
    }
    if (lock >= 0) {
        flock(lock, LOCK_UN);
        close(lock);
    }
    return end;
}

void TaskHost::Accept() {
    int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        // The client stays queued until a descriptor frees, rather than the loop spinning on it.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) m_acceptPaused = true;
        return;
    }
    // Counted before the thread starts; otherwise Serve could see no clients and end the host
    // under a thread that is about to use it.
    ++m_clients;
    try {
        std::thread([this, fd] { ServeClient(fd); }).detach();
    } catch (std::system_error const&) {
        // No thread for this client: it loses its connection, and the others keep theirs.
        close(fd);
        --m_clients;
        Trace("service host: %s", "no thread for a new client");
    }
}

void TaskHost::Serve() {
    SetRequestFinishedHook([this] { Wake(); });
    auto idleSince = std::chrono::steady_clock::now();
    int const idleMs = IdleMs();
    // After Stop the loop goes on until the last client has left, because the client threads still
    // use the host.
    while (!m_stopping || m_clients > 0) {
        bool idle = m_clients == 0 && LiveRequests() == 0;
        int timeout = m_acceptPaused ? kAcceptRetryMs : -1;
        if (idle && m_exitWhenIdle) {
            auto waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - idleSince);
            // What is left of the idle time: with 3000 ms allowed and 1200 gone the poll waits
            // 1800. With 3500 gone it waits 0 rather than -500, which poll would take as no limit.
            timeout = std::max<int>(0, idleMs - static_cast<int>(waited.count()));
        }
        bool listening = !m_stopping && !m_acceptPaused;
        // poll skips a negative descriptor, so a queued client does not wake the loop over and
        // over while accepting rests or the host is stopping.
        pollfd fds[2] = {{listening ? m_listen : -1, POLLIN, 0}, {m_wake->fds[0], POLLIN, 0}};
        int ready = poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (read(m_wake->fds[0], drain, sizeof drain) > 0) {
            }
        }
        // A client or a request that ended may have freed a descriptor; so may time.
        if (m_acceptPaused && (ready == 0 || fds[1].revents & POLLIN)) m_acceptPaused = false;
        if (fds[0].revents & POLLIN) Accept();
        if (m_clients != 0 || LiveRequests() != 0) {
            // Idle time counts from the last pass that saw a client or a request.
            idleSince = std::chrono::steady_clock::now();
        } else if (ready == 0 && !m_acceptPaused && m_exitWhenIdle && TryToEnd()) {
            break;
        }
    }
    // The socket is still open here after Stop or a failed poll; after TryToEnd m_listen is -1 and
    // the name is left alone.
    if (m_listen >= 0) unlinkat(m_run.Fd(), SocketName().c_str(), 0);
    // The hook holds a plain pointer to this host, so it must not outlive Serve.
    SetRequestFinishedHook(nullptr);
}

void TaskHost::Stop() {
    m_stopping = true;
    std::list<std::weak_ptr<Channel>> channels;
    {
        std::lock_guard lock(m_mutex);
        // Copied so that the channels are closed without m_mutex, which a client thread may need
        // meanwhile.
        channels = m_channels;
    }
    for (auto& weak : channels)
        if (auto channel = weak.lock()) channel->Close();
    Wake();
}

struct InProcessServices {
    std::mutex mutex;
    bool on = false;
    struct Running {
        std::shared_ptr<TaskHost> host;
        std::thread thread;
    };
    std::list<Running> hosts;
};

InProcessServices& InProcess() {
    static InProcessServices services;
    return services;
}

} // namespace

bool ServicesInProcess() {
    std::lock_guard lock(InProcess().mutex);
    return InProcess().on;
}

bool StartInProcessService(PackageInfo const& package, std::string const& service) {
    // With false the host does not end when idle and serves until StopInProcessServices.
    auto host = std::make_shared<TaskHost>(package, service, false);
    // Listening begins before the thread does, so a client may connect as soon as this returns
    // true; it stays queued until Serve accepts it.
    if (!host->Listen()) return false;
    std::lock_guard lock(InProcess().mutex);
    InProcess().hosts.push_back({host, std::thread([host] { host->Serve(); })});
    return true;
}

int RunBackgroundTaskHost(int argc, char** argv) {
    std::string family, service;
    int readyFd = -1;
    // Options come as pairs of name and value; an unknown pair is skipped, and so is a last name
    // without a value.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (name == "--family") family = argv[i + 1];
        if (name == "--service") service = argv[i + 1];
        if (name == "--ready-fd") readyFd = std::atoi(argv[i + 1]);
    }
    // Otherwise writing to a client that has gone could kill the whole process; with the signal
    // ignored the write fails with EPIPE.
    signal(SIGPIPE, SIG_IGN);
    auto package = FindPackage(family);
    if (!package || package->serviceName != service) {
        Trace("service host: no service %s", service.c_str());
        return 2;
    }
    // Before anything of the home is read or written: one that other users could change is not served.
    if (std::string problem = HomeFoldersProblem(package->family); !problem.empty()) {
        Trace("service host: refusing to start: %s", problem.c_str());
        return 1;
    }
    // Set before Listen, which loads the service's module and so may already run its code.
    SetCurrentPackage(package->family);
    TaskHost host(*package, service, true);
    if (!host.Listen()) return 1;
    // Written once the socket listens, so whoever reads the byte can connect at once; if the start
    // fails, no byte is written.
    if (readyFd >= 0) {
        [[maybe_unused]] ssize_t ignored = write(readyFd, "R", 1);
        close(readyFd);
    }
    host.Serve();
    return 0;
}

} // namespace platform::winrt

namespace platform::machine {

void RunAsPackage(std::string const& familyName) {
    platform::winrt::SetCurrentPackage(familyName);
}

void HostServicesInProcess(bool on) {
    std::lock_guard lock(platform::winrt::InProcess().mutex);
    platform::winrt::InProcess().on = on;
}

void StopInProcessServices() {
    std::list<platform::winrt::InProcessServices::Running> hosts;
    {
        std::lock_guard lock(platform::winrt::InProcess().mutex);
        // Taken out of the shared list so that the mutex is free during the joins; a service
        // thread that calls ServicesInProcess would otherwise wait for it while being waited for.
        hosts.swap(platform::winrt::InProcess().hosts);
    }
    for (auto& running : hosts) {
        running.host->Stop();
        running.thread.join();
    }
}

} // namespace platform::machine
