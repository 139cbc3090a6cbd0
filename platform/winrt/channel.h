#pragma once

// One app-service connection on a Unix stream socket: whole frames both ways, requests matched to their
// responses by number. Each frame is a 12-byte header (u32 body length, u32 request number, u8 kind, u8 status,
// u16 zero; little-endian) and a body of at most kMaxMessageBytes.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "winrt/Windows.ApplicationModel.AppService.h"

namespace platform::winrt {

enum class FrameKind : uint8_t { Open = 1, OpenReply = 2, Request = 3, Response = 4 };

constexpr size_t kFrameHeaderBytes = 12;
constexpr size_t kMaxMessageBytes = 64 * 1024;
// How long a peer may take over a handshake or over taking a frame that we send.
constexpr int kPeerPatienceMs = 5000;
// Requests of one connection that may wait for their replies at once: the requests read but not yet finished and
// the replies not yet taken by the peer. At the limit the connection is not read until the peer takes replies,
// so that a client that sends without reading holds up itself only.
constexpr int kMaxUnansweredRequests = 16;

struct Frame {
    FrameKind kind = FrameKind::Request;
    uint8_t status = 0;
    uint32_t id = 0;
    std::vector<uint8_t> body;
};

// One whole frame, or nothing at the end of the stream, on a cut-off or malformed header, or an oversized body.
std::optional<Frame> ReadFrame(int fd);
// Sends the whole frame; false when the peer is gone or stalls.
bool WriteFrame(int fd, Frame const& frame);
// Parses a header; nothing when it is malformed. Exposed for the message fuzzer.
std::optional<Frame> ParseFrameHeader(uint8_t const (&header)[kFrameHeaderBytes]);

// A stream socket connected to, or listening at, a Unix socket path; -1 on failure. Paths longer than a
// socket address holds are reached through their folder.
int ConnectUnixSocket(std::string const& path);
int ListenUnixSocket(std::string const& path, int backlog);
// The same for the socket `name` in an open folder, reached through the folder's descriptor so that the path
// that led to the folder plays no part.
int ConnectUnixSocketIn(int folder, std::string const& name);
int ListenUnixSocketIn(int folder, std::string const& name, int backlog);

// The peer of a connected socket runs as this user.
bool PeerIsSameUser(int fd);
void SetPatience(int fd, int receiveMs, int sendMs);

class Channel : public std::enable_shared_from_this<Channel> {
public:
    using Entries = ::winrt::impl::property_set::entries;
    using Status = ::winrt::Windows::ApplicationModel::AppService::AppServiceResponseStatus;
    using RequestSink = std::function<void(uint32_t id, Entries message)>;
    using ClosedSink = std::function<void()>;
    using ResponseSink = std::function<void(Status status, Entries message)>;

    explicit Channel(int fd);
    ~Channel();
    Channel(Channel const&) = delete;
    Channel& operator=(Channel const&) = delete;

    // Starts reading and writing on two threads of its own; the sinks run on the reading one. False, with the
    // channel closed and no sink run, when the threads cannot be started.
    bool Start(RequestSink onRequest, ClosedSink onClosed);
    void Request(Entries const& message, ResponseSink done);
    // Queues the response to a request; the writing thread sends it. A response that the peer could not take
    // whole is refused with MessageSizeTooLarge and nothing is sent.
    Status Respond(uint32_t id, Entries const& message, Status status = Status::Success);
    // The receiver is done with a request that it was given, answered or not.
    void RequestFinished();
    void Close();
    bool IsOpen() const;

private:
    void ReadLoop();
    void WriteLoop();
    void FailPending();
    bool WaitForRoom();

    int const m_fd;
    std::mutex m_writeMutex;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;           // signalled on close and whenever a request or reply is done
    std::map<uint32_t, ResponseSink> m_pending;  // guarded by m_mutex
    std::deque<std::vector<uint8_t>> m_outgoing; // guarded by m_mutex: whole frames for the writing thread
    int m_unfinished = 0;                        // guarded by m_mutex: requests given out and not finished
    uint32_t m_nextId = 1;                       // guarded by m_mutex
    bool m_closed = false;                       // guarded by m_mutex
    RequestSink m_onRequest;
    ClosedSink m_onClosed;
};

} // namespace platform::winrt
