// The service through its real socket and process: start on demand, one service for many clients, its end,
// and the connections that bad clients cannot spoil for others.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <thread>

#include "platform/winrt/channel.h"
#include "platform/winrt/packages.h"
#include "platform/winrt/value_codec.h"
#include "tests/companion/service_process_fixture.h"

namespace companion_test {
namespace {

// The fixture sets the idle limit to 200 ms, and both halves of the test lean on it: with the
// connection open the process must outlast the limit, and after Close() it must go.
TEST_F(ServiceProcessTest, OpeningStartsTheServiceWhichEndsOnceIdle) {
    ASSERT_TRUE(ServicePids().empty());
    auto connection = Connection();
    ASSERT_EQ(connection.OpenAsync().get(), AppServiceConnectionStatus::Success);
    auto reply = Send(connection, Command(L"SystemVersion"));
    EXPECT_EQ(StatusOf(reply), L"OK");
    EXPECT_EQ(winrt::unbox_value<int32_t>(reply.Lookup(L"Version")), 4);
    auto pids = ServicePids();
    ASSERT_EQ(pids.size(), 1u);
    // 500 ms is more than twice the idle limit, so a service that counted only requests, and not
    // open connections, would be gone by now.
    EXPECT_FALSE(Ended(pids[0], std::chrono::milliseconds(500))) << "the service left while a client was connected";
    connection.Close();
    EXPECT_TRUE(Ended(pids[0])) << "the service stayed after its last client had gone";
}

TEST_F(ServiceProcessTest, AServiceStartedByAClientHoldsNoneOfItsDescriptors) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0); // inheritable, as a client's files and pipes often are
    auto connection = Connection();
    ASSERT_EQ(connection.OpenAsync().get(), AppServiceConnectionStatus::Success);
    ASSERT_EQ(ServicePids().size(), 1u);
    // With the test's own write end closed, a copy inherited by the service would be all that
    // keeps the pipe open. Nothing is ever written, so the poll below can wake only for the
    // hang-up and returns 0 if five seconds pass without one.
    close(pipe_ends[1]);
    // With the service still running, the reader sees the end of the pipe only when no process holds its
    // write end any more.
    pollfd hangUp{pipe_ends[0], POLLIN, 0};
    EXPECT_EQ(poll(&hangUp, 1, 5'000), 1) << "the service kept the client's pipe open";
    EXPECT_TRUE(hangUp.revents & POLLHUP);
    close(pipe_ends[0]);
}

TEST_F(ServiceProcessTest, ClientsStartingTogetherReachOneService) {
    constexpr int kClients = 8;
    std::vector<std::thread> clients;
    std::atomic<int> served{0};
    for (int i = 0; i < kClients; ++i) {
        // i is captured by value because the loop changes it while the threads run. The rest is
        // shared by reference and outlives the threads, which are joined below.
        clients.emplace_back([&, i] {
            auto connection = Connection(i % 2 ? kFamily : kAccessFamily);
            if (connection.OpenAsync().get() != AppServiceConnectionStatus::Success) return;
            auto reply =
                Send(connection, Message({{L"Command", box_value(L"SetGamma")}, {L"Data", box_value(2.0f + i)}}));
            if (StatusOf(reply) == L"OK") ++served;
        });
    }
    for (auto& client : clients) client.join();
    EXPECT_EQ(served, kClients);
    // The last client may have left more than 200 ms ago, so none is as right as one here. Exactly
    // one is expected further down, while check holds its connection open.
    EXPECT_LE(ServicePids().size(), 1u);
    // Both families lead to the same settings.
    auto check = Connection(kAccessFamily);
    ASSERT_EQ(check.OpenAsync().get(), AppServiceConnectionStatus::Success);
    float gamma = winrt::unbox_value<float>(Send(check, Command(L"GetGamma")).Lookup(L"Data"));
    // The clients write 2.0 to 9.0 and the last writer is not known, so only the range can be
    // checked.
    EXPECT_TRUE(gamma >= 2.0f && gamma <= 2.0f + kClients) << gamma;
    EXPECT_EQ(ServicePids().size(), 1u);
}

TEST_F(ServiceProcessTest, OpenStatusNamesWhatIsMissing) {
    EXPECT_EQ(Connection("Norvale.Other_q4hw2nmc8xt0v").OpenAsync().get(), AppServiceConnectionStatus::AppNotInstalled);
    EXPECT_EQ(Connection("../packages").OpenAsync().get(), AppServiceConnectionStatus::AppNotInstalled);
    EXPECT_EQ(Connection(kFamily, L"otherservice").OpenAsync().get(),
              AppServiceConnectionStatus::AppServiceUnavailable);
    // A refused open must not leave a process behind, whichever part was missing.
    EXPECT_TRUE(ServicePids().empty());
}

TEST_F(ServiceProcessTest, SocketLeftByAKilledServiceIsNoObstacle) {
    auto first = Connection();
    ASSERT_EQ(first.OpenAsync().get(), AppServiceConnectionStatus::Success);
    Send(first, Message({{L"Command", box_value(L"SetPictureMode")}, {L"Data", box_value(L"SX_Vivid")}}));
    auto pids = ServicePids();
    ASSERT_EQ(pids.size(), 1u);
    // SIGKILL cannot be caught, so the service has no chance to remove its socket file. The second
    // open must get past that file and start a new process, which then finds the mode in the
    // stored settings.
    kill(pids[0], SIGKILL);
    ASSERT_TRUE(Ended(pids[0]));
    EXPECT_NE(first.SendMessageAsync(Command(L"GetPictureMode")).get().Status(), AppServiceResponseStatus::Success);

    auto second = Connection();
    ASSERT_EQ(second.OpenAsync().get(), AppServiceConnectionStatus::Success);
    EXPECT_EQ(winrt::unbox_value<hstring>(Send(second, Command(L"GetPictureMode")).Lookup(L"Data")), L"SX_Vivid");
}

// Builds only the twelve bytes before a body: length, a fixed id of 7, kind, a zero byte and the
// reserved field. The length is whatever the caller claims, so a test can promise a body that
// never comes.
std::vector<uint8_t> Header(uint32_t length, uint8_t kind, uint16_t reserved = 0) {
    std::vector<uint8_t> bytes;
    platform::winrt::PutU32(bytes, length);
    platform::winrt::PutU32(bytes, 7);
    bytes.push_back(kind);
    bytes.push_back(0);
    platform::winrt::PutU16(bytes, reserved);
    return bytes;
}

struct BadInputCase {
    char const* name;
    std::vector<uint8_t> bytes;
};
// GoogleTest finds this by the argument's type and prints the row's name instead of its raw bytes.
void PrintTo(BadInputCase const& row, std::ostream* out) {
    *out << row.name;
}

class BadInput : public ServiceProcessTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(BadInput, ClosesThatConnectionOnly) {
    auto good = Connection();
    ASSERT_EQ(good.OpenAsync().get(), AppServiceConnectionStatus::Success);
    // The handshake is completed first, so what gets refused is the frame and not an unknown
    // client.
    RawClient bad(true);
    bad.SendBytes(GetParam().bytes);
    // Closed() needs an orderly end of stream; a service that merely ignored the bytes would run
    // into the receive timeout and fail here.
    EXPECT_TRUE(bad.Closed());
    EXPECT_EQ(StatusOf(Send(good, Command(L"SystemVersion"))), L"OK");
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, std::vector<uint8_t> const& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first three rows send a header alone, so the service must refuse without waiting for a body:
// Oversized claims 65,537 bytes and sends none. In the other rows the claimed length matches the
// bytes sent, so the frame is complete and its content or kind is at fault.
INSTANTIATE_TEST_SUITE_P(
    Frames, BadInput,
    ::testing::Values(BadInputCase{"UnknownKind", Header(0, 9)}, BadInputCase{"ReservedBitsSet", Header(2, 3, 1)},
                      BadInputCase{"Oversized", Header(64 * 1024 + 1, 3)},
                      BadInputCase{"BodyNotAValueSet", Concat(Header(3, 3), {1, 0, 0})},
                      BadInputCase{"TrailingBytes", Concat(Header(3, 3), {0, 0, 0})},
                      BadInputCase{"DuplicateKey",
                                   Concat(Header(18, 3), {2, 0, 1, 0, 'A', 1, 1, 0, 0, 0, 1, 0, 'A', 1, 2, 0, 0, 0})},
                      BadInputCase{"SecondOpen", Concat(Header(2, 1), {0, 0})},
                      BadInputCase{"ResponseNobodyAskedFor", Concat(Header(2, 4), {0, 0})}),
    [](auto const& row) { return std::string(row.param.name); });

TEST_F(ServiceProcessTest, CutOffAndStalledClientsHoldUpNoOther) {
    auto good = Connection();
    ASSERT_EQ(good.OpenAsync().get(), AppServiceConnectionStatus::Success);
    RawClient silent(false); // never says who it is
    RawClient stalled(true); // stops in the middle of a frame
    stalled.SendBytes(Header(100, 3));
    {
        // The inner block matters: its end runs the destructor, which closes the socket after 3 of
        // the 100 promised bytes, while silent and stalled stay connected through the requests
        // below.
        RawClient cut(true); // leaves in the middle of a frame
        cut.SendBytes(Concat(Header(100, 3), {1, 2, 3}));
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(StatusOf(Send(good, Command(L"GetPictureMode"))), L"OK");
}

TEST_F(ServiceProcessTest, OnlyTheSameUserCanConnect) {
    auto connection = Connection();
    ASSERT_EQ(connection.OpenAsync().get(), AppServiceConnectionStatus::Success);
    std::string path = platform::winrt::ServiceSocketPath(kFamily, "sxappservice");
    struct stat folder {
    }, socketFile{};
    ASSERT_EQ(stat((home / "run").c_str(), &folder), 0);
    ASSERT_EQ(stat(path.c_str(), &socketFile), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(socketFile.st_mode & 0777, 0600u);
    if (geteuid() != 0) return; // another user cannot be taken on here; the modes above are what keeps them out
    pid_t child = fork();
    if (child == 0) {
        // The group goes first, because after setuid() the process no longer has the right to
        // change it. Exit code 2 keeps a failed switch from passing as a refused connection.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        // _exit() leaves without running the exit handlers or flushing the buffers copied from the
        // test program. 0 means the connection was refused, 1 that it succeeded.
        _exit(platform::winrt::ConnectUnixSocket(path) >= 0 ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "another user reached the service";
}

} // namespace
} // namespace companion_test
