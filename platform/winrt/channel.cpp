#include "platform/winrt/channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/winrt/value_codec.h"

namespace platform::winrt {
namespace {

bool ReadExactly(int fd, uint8_t* into, size_t count) {
    while (count > 0) {
        ssize_t got = recv(fd, into, count, 0);
        if (got == 0) return false;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        into += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

bool WriteExactly(int fd, uint8_t const* from, size_t count) {
    while (count > 0) {
        ssize_t sent = send(fd, from, count, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        from += sent;
        count -= static_cast<size_t>(sent);
    }
    return true;
}

} // namespace

std::optional<Frame> ParseFrameHeader(uint8_t const (&header)[kFrameHeaderBytes]) {
    uint32_t length = GetU32(header);
    uint8_t kind = header[8];
    if (length > kMaxMessageBytes || kind < 1 || kind > 4 || GetU16(header + 10) != 0) return std::nullopt;
    Frame frame;
    frame.id = GetU32(header + 4);
    frame.kind = static_cast<FrameKind>(kind);
    frame.status = header[9];
    frame.body.resize(length);
    return frame;
}

std::optional<Frame> ReadFrame(int fd) {
    uint8_t header[kFrameHeaderBytes];
    if (!ReadExactly(fd, header, sizeof header)) return std::nullopt;
    auto frame = ParseFrameHeader(header);
    if (!frame || !ReadExactly(fd, frame->body.data(), frame->body.size())) return std::nullopt;
    return frame;
}

namespace {

std::vector<uint8_t> FrameBytes(Frame const& frame) {
    std::vector<uint8_t> bytes;
    bytes.reserve(kFrameHeaderBytes + frame.body.size());
    PutU32(bytes, static_cast<uint32_t>(frame.body.size()));
    PutU32(bytes, frame.id);
    bytes.push_back(static_cast<uint8_t>(frame.kind));
    bytes.push_back(frame.status);
    PutU16(bytes, 0);
    bytes.insert(bytes.end(), frame.body.begin(), frame.body.end());
    return bytes;
}

} // namespace

bool WriteFrame(int fd, Frame const& frame) {
    if (frame.body.size() > kMaxMessageBytes) return false;
    auto bytes = FrameBytes(frame);
    return WriteExactly(fd, bytes.data(), bytes.size());
}

namespace {

// Fills the address for the path; a long path goes through a descriptor of its folder, kept in `folder`.
bool AddressOf(std::string const& path, sockaddr_un& address, int& folder) {
    address = {};
    address.sun_family = AF_UNIX;
    folder = -1;
    std::string usable = path;
    if (usable.size() >= sizeof address.sun_path) {
        size_t slash = path.rfind('/');
        if (slash == std::string::npos) return false;
        folder = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return false;
        usable = "/proc/self/fd/" + std::to_string(folder) + path.substr(slash);
        if (usable.size() >= sizeof address.sun_path) return false;
    }
    std::memcpy(address.sun_path, usable.c_str(), usable.size() + 1);
    return true;
}

} // namespace

int ConnectUnixSocket(std::string const& path) {
    sockaddr_un address;
    int folder;
    int fd = -1;
    if (AddressOf(path, address, folder)) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            fd = -1;
        }
    }
    if (folder >= 0) close(folder);
    return fd;
}

int ListenUnixSocket(std::string const& path, int backlog) {
    sockaddr_un address;
    int folder;
    int fd = -1;
    if (AddressOf(path, address, folder)) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        unlink(path.c_str());
        // Owner-only from the start: the folder is closed to others, and so is the socket.
        mode_t previous = umask(0177);
        bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        umask(previous);
        if (!ok || listen(fd, backlog) != 0) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
    if (folder >= 0) close(folder);
    return fd;
}

namespace {

std::string InFolder(int folder, std::string const& name) {
    return "/proc/self/fd/" + std::to_string(folder) + "/" + name;
}

} // namespace

int ConnectUnixSocketIn(int folder, std::string const& name) {
    return ConnectUnixSocket(InFolder(folder, name));
}

int ListenUnixSocketIn(int folder, std::string const& name, int backlog) {
    unlinkat(folder, name.c_str(), 0);
    return ListenUnixSocket(InFolder(folder, name), backlog);
}

bool PeerIsSameUser(int fd) {
    struct ucred peer {};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

void SetPatience(int fd, int receiveMs, int sendMs) {
    timeval receive{receiveMs / 1000, (receiveMs % 1000) * 1000};
    timeval sending{sendMs / 1000, (sendMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sending, sizeof sending);
}

Channel::Channel(int fd) : m_fd(fd) {}

Channel::~Channel() {
    close(m_fd);
}

bool Channel::Start(RequestSink onRequest, ClosedSink onClosed) {
    m_onRequest = std::move(onRequest);
    m_onClosed = std::move(onClosed);
    SetPatience(m_fd, 0, kPeerPatienceMs);
    try {
        std::thread([self = shared_from_this()] { self->WriteLoop(); }).detach();
        std::thread([self = shared_from_this()] { self->ReadLoop(); }).detach();
    } catch (std::system_error const&) {
        // No reading thread will run the sinks, and they may own this channel (a connection's end holds it):
        // dropped here, they free it and its descriptor. Closing ends a writing thread that did start.
        m_onRequest = nullptr;
        m_onClosed = nullptr;
        Close();
        return false;
    }
    return true;
}

// Waits while the peer has as many requests unanswered as it may; false once the channel has closed.
bool Channel::WaitForRoom() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(
        lock, [&] { return m_closed || m_unfinished + static_cast<int>(m_outgoing.size()) < kMaxUnansweredRequests; });
    return !m_closed;
}

void Channel::ReadLoop() {
    while (WaitForRoom()) {
        auto frame = ReadFrame(m_fd);
        if (!frame) break;
        auto message = DecodeValueSet(frame->body);
        // A frame that a client may not send, or a body that is not one value set, ends this connection.
        if (!message || (frame->kind != FrameKind::Request && frame->kind != FrameKind::Response)) break;
        if (frame->kind == FrameKind::Request) {
            if (!m_onRequest) continue;
            {
                std::lock_guard lock(m_mutex);
                ++m_unfinished;
            }
            m_onRequest(frame->id, std::move(*message));
            continue;
        }
        ResponseSink done;
        {
            std::lock_guard lock(m_mutex);
            auto at = m_pending.find(frame->id);
            if (at == m_pending.end()) break;
            done = std::move(at->second);
            m_pending.erase(at);
        }
        done(static_cast<Status>(frame->status), std::move(*message));
    }
    Close();
    FailPending();
    if (m_onClosed) m_onClosed();
    m_onRequest = nullptr;
    m_onClosed = nullptr;
}

void Channel::WriteLoop() {
    while (true) {
        std::vector<uint8_t> bytes;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_closed || !m_outgoing.empty(); });
            if (m_closed) return;
            bytes = std::move(m_outgoing.front());
        }
        bool sent;
        {
            std::lock_guard lock(m_writeMutex);
            sent = WriteExactly(m_fd, bytes.data(), bytes.size());
        }
        {
            std::lock_guard lock(m_mutex);
            m_outgoing.pop_front();
        }
        m_changed.notify_all();
        // A peer that has not taken a reply for the whole of its patience is gone or will not read.
        if (!sent) Close();
    }
}

void Channel::RequestFinished() {
    {
        std::lock_guard lock(m_mutex);
        --m_unfinished;
    }
    m_changed.notify_all();
}

void Channel::FailPending() {
    std::map<uint32_t, ResponseSink> pending;
    {
        std::lock_guard lock(m_mutex);
        pending.swap(m_pending);
    }
    for (auto& [id, done] : pending) done(Status::Failure, {});
}

void Channel::Request(Entries const& message, ResponseSink done) {
    Frame frame;
    frame.kind = FrameKind::Request;
    EncodeValueSet(message, frame.body);
    if (frame.body.size() > kMaxMessageBytes) return done(Status::MessageSizeTooLarge, {});
    std::unique_lock lock(m_mutex);
    if (m_closed) {
        lock.unlock();
        return done(Status::Failure, {});
    }
    frame.id = m_nextId++;
    m_pending.emplace(frame.id, std::move(done));
    lock.unlock();
    bool sent;
    {
        std::lock_guard writeLock(m_writeMutex);
        sent = WriteFrame(m_fd, frame);
    }
    if (!sent) {
        Close();
        ResponseSink failed;
        {
            std::lock_guard pendingLock(m_mutex);
            if (auto at = m_pending.find(frame.id); at != m_pending.end()) {
                failed = std::move(at->second);
                m_pending.erase(at);
            }
        }
        if (failed) failed(Status::Failure, {});
    }
}

Channel::Status Channel::Respond(uint32_t id, Entries const& message, Status status) {
    Frame frame;
    frame.kind = FrameKind::Response;
    frame.id = id;
    frame.status = static_cast<uint8_t>(status);
    EncodeValueSet(message, frame.body);
    if (frame.body.size() > kMaxMessageBytes) return Status::MessageSizeTooLarge;
    auto bytes = FrameBytes(frame);
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return Status::Failure;
        m_outgoing.push_back(std::move(bytes));
    }
    m_changed.notify_all();
    return Status::Success;
}

void Channel::Close() {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return;
        m_closed = true;
    }
    m_changed.notify_all();
    shutdown(m_fd, SHUT_RDWR);
}

bool Channel::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return !m_closed;
}

} // namespace platform::winrt
