// The service program at its limits: a client that sends without reading, a process without descriptors to
// spare, replies too large to send, a full disk amid a group of values, and settings of the wrong type.
#include <poll.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/companion/service_process_fixture.h"
#include "tests/support/wait.h"

namespace companion_test {
namespace {

using platform::winrt::DecodeValueSet;
using platform::winrt::EncodeValueSet;
using platform::winrt::ToValueSet;

int ThreadsOf(pid_t pid) {
    std::error_code error;
    auto tasks = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error);
    return static_cast<int>(std::distance(begin(tasks), end(tasks)));
}

int DescriptorsOf(pid_t pid) {
    std::error_code error;
    auto fds = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
    return static_cast<int>(std::distance(begin(fds), end(fds)));
}

// User and system time of the process so far.
double CpuSecondsOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    // After the name: state is field 3, utime and stime are fields 14 and 15.
    for (int number = 3; number <= 15 && fields >> field; ++number)
        if (number >= 14) ticks += std::stol(field);
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::vector<uint8_t> Body(ValueSet const& message) {
    std::vector<uint8_t> body;
    EncodeValueSet(message.abi()->Snapshot(), body);
    return body;
}

// The reply to one request of a hand-written client, within its patience.
std::optional<ValueSet> Reply(RawClient& client, std::vector<uint8_t> const& body) {
    client.SendRequests(body, 1);
    auto frame = client.Next();
    if (!frame || frame->kind != platform::winrt::FrameKind::Response || frame->status != 0) return std::nullopt;
    auto message = DecodeValueSet(frame->body);
    if (!message) return std::nullopt;
    return ToValueSet(*message);
}

TEST_F(ServiceProcessTest, UnreadClientGetsNoThreadPerRequestAndHoldsUpNoOther) {
    constexpr int kRequests = 3000;
    // Its reading and writing threads and the one that took it on, with one to spare: a thread per request
    // would be thousands.
    constexpr int kThreadsOfAConnection = 4;
    auto good = Connection();
    ASSERT_EQ(good.OpenAsync().get(), AppServiceConnectionStatus::Success);
    ASSERT_EQ(StatusOf(Send(good, Command(L"SystemVersion"))), L"OK");
    auto pids = ServicePids();
    ASSERT_EQ(pids.size(), 1u);
    int const before = ThreadsOf(pids[0]);

    // The most threads that the service has while another client is served beside the one that does not read.
    std::atomic<bool> served{false};
    int most = before;
    std::thread sampler([&] {
        while (!served) {
            most = std::max(most, ThreadsOf(pids[0]));
            std::this_thread::yield();
        }
    });
    RawClient unread(true);
    EXPECT_GT(unread.SendRequests(Body(Command(L"StatusInfo")), kRequests), 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(StatusOf(Send(good, Command(L"GetPictureMode"))), L"OK");
    served = true;
    sampler.join();
    EXPECT_LE(most, before + kThreadsOfAConnection);
}

TEST_F(ServiceProcessTest, ClientThatDoesNotReadIsNoLongerReadOnceItsRepliesWait) {
    // Far more than the replies that the sockets can hold: a service that read on would take it all.
    constexpr size_t kOffered = 8u << 20;
    constexpr size_t kMostTaken = 2u << 20;
    auto good = Connection();
    ASSERT_EQ(good.OpenAsync().get(), AppServiceConnectionStatus::Success);
    RawClient unread(true);
    // A send that waits this long has found the connection no longer read.
    platform::winrt::SetPatience(unread.fd(), 10'000, 1000);
    std::vector<uint8_t> burst;
    for (int i = 0; i < 1000; ++i) {
        platform::winrt::Frame frame;
        frame.id = static_cast<uint32_t>(i + 1);
        EncodeValueSet({{L"Command", box_value(L"SystemVersion")}}, frame.body);
        platform::winrt::PutU32(burst, static_cast<uint32_t>(frame.body.size()));
        platform::winrt::PutU32(burst, frame.id);
        burst.push_back(static_cast<uint8_t>(platform::winrt::FrameKind::Request));
        burst.push_back(0);
        platform::winrt::PutU16(burst, 0);
        burst.insert(burst.end(), frame.body.begin(), frame.body.end());
    }
    size_t taken = 0;
    while (taken < kOffered) {
        ssize_t sent = send(unread.fd(), burst.data(), burst.size(), MSG_NOSIGNAL);
        if (sent > 0) taken += static_cast<size_t>(sent);
        if (sent != static_cast<ssize_t>(burst.size())) break;
    }
    EXPECT_LT(taken, kMostTaken);
    EXPECT_EQ(StatusOf(Send(good, Command(L"SystemVersion"))), L"OK");
}

TEST_F(ServiceProcessTest, ListenerRestsWhileDescriptorsRunOutAndTakesClientsOnceOneFrees) {
    auto good = Connection();
    ASSERT_EQ(good.OpenAsync().get(), AppServiceConnectionStatus::Success);
    ASSERT_EQ(StatusOf(Send(good, Command(L"SystemVersion"))), L"OK");
    auto pids = ServicePids();
    ASSERT_EQ(pids.size(), 1u);
    // Room for two more descriptors: the first two of the clients below take them, the others wait.
    rlimit limit{};
    ASSERT_EQ(prlimit(pids[0], RLIMIT_NOFILE, nullptr, &limit), 0);
    rlimit tight{static_cast<rlim_t>(DescriptorsOf(pids[0]) + 2), limit.rlim_max};
    ASSERT_EQ(prlimit(pids[0], RLIMIT_NOFILE, &tight, nullptr), 0);
    std::vector<std::unique_ptr<RawClient>> waiting;
    for (int i = 0; i < 6; ++i) waiting.push_back(std::make_unique<RawClient>(false));

    double const cpuBefore = CpuSecondsOf(pids[0]);
    // A second in which nothing may reach a client that has not said who it is.
    pollfd quiet{waiting.back()->fd(), POLLIN, 0};
    EXPECT_EQ(poll(&quiet, 1, 1000), 0);
    EXPECT_LT(CpuSecondsOf(pids[0]) - cpuBefore, 0.25) << "the service spun on the clients it could not take";

    waiting.clear();
    ASSERT_EQ(prlimit(pids[0], RLIMIT_NOFILE, &limit, nullptr), 0);
    auto later = Connection();
    ASSERT_EQ(later.OpenAsync().get(), AppServiceConnectionStatus::Success);
    EXPECT_EQ(StatusOf(Send(later, Command(L"SystemVersion"))), L"OK");
    EXPECT_EQ(StatusOf(Send(good, Command(L"SystemVersion"))), L"OK");
}

// A limit of address space starves a sanitizer's runtime in the service program before the service itself, so the
// test that takes threads away by that limit says something only in a build without one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressLimitMeaningful = false;
#elif defined(__has_feature)
constexpr bool kAddressLimitMeaningful = !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer);
#else
constexpr bool kAddressLimitMeaningful = true;
#endif

// Bytes of address space that the process has mapped.
size_t MappedBytesOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
    return 0;
}

TEST_F(ServiceProcessTest, ThreadsThatCannotStartEndNoServiceAndNoOtherClient) {
    if (!kAddressLimitMeaningful)
        GTEST_SKIP() << "a sanitizer's runtime needs the address space; the release build runs this";
    constexpr int kAtOnce = 20;
    auto good = Connection();
    ASSERT_EQ(good.OpenAsync().get(), AppServiceConnectionStatus::Success);
    ASSERT_EQ(StatusOf(Send(good, Command(L"SystemVersion"))), L"OK");
    auto pids = ServicePids();
    ASSERT_EQ(pids.size(), 1u);
    int const descriptors = DescriptorsOf(pids[0]);
    // Too little address space left for the stacks of new threads.
    rlimit limit{};
    ASSERT_EQ(prlimit(pids[0], RLIMIT_AS, nullptr, &limit), 0);
    rlimit tight{static_cast<rlim_t>(MappedBytesOf(pids[0]) + (1 << 20)), limit.rlim_max};
    ASSERT_EQ(prlimit(pids[0], RLIMIT_AS, &tight, nullptr), 0);

    std::vector<
        winrt::Windows::Foundation::IAsyncOperation<winrt::Windows::ApplicationModel::AppService::AppServiceResponse>>
        pending;
    for (int i = 0; i < kAtOnce; ++i) pending.push_back(good.SendMessageAsync(Command(L"GetPictureMode")));
    for (auto& reply : pending) {
        auto response = reply.get();
        ASSERT_EQ(response.Status(), AppServiceResponseStatus::Success);
        EXPECT_EQ(StatusOf(response.Message()), L"OK");
    }
    {
        // A new client gets threads of its own, or is turned away; either way the others go on.
        std::vector<std::unique_ptr<RawClient>> more;
        for (int i = 0; i < 3; ++i) {
            more.push_back(std::make_unique<RawClient>(false));
            more.back()->Handshake();
        }
    }
    EXPECT_EQ(StatusOf(Send(good, Command(L"GetPictureMode"))), L"OK");
    ASSERT_EQ(prlimit(pids[0], RLIMIT_AS, &limit, nullptr), 0);
    // The clients turned away hold nothing of the service: their descriptors close soon after they are
    // refused, or never when something still owns them.
    EXPECT_TRUE(test_wait::WaitFor(
        "the service closes the descriptors of the clients turned away",
        [&] { return DescriptorsOf(pids[0]) <= descriptors; }, test_wait::Yield));
    EXPECT_EQ(DescriptorsOf(pids[0]), descriptors) << "a client turned away left its descriptor open";
    auto later = Connection();
    ASSERT_EQ(later.OpenAsync().get(), AppServiceConnectionStatus::Success);
    EXPECT_EQ(StatusOf(Send(later, Command(L"SystemVersion"))), L"OK");
    EXPECT_EQ(ServicePids(), pids);
}

// "SetPictureModeList" with one name of 30,000 bytes that are not UTF-8: each would come back as the three
// bytes of U+FFFD, 90,000 in all, more than a reply can carry.
std::vector<uint8_t> ListWithAnUnsendableName() {
    std::vector<uint8_t> body;
    platform::winrt::PutU16(body, 3);
    auto key = [&](std::string const& name, uint8_t type) {
        platform::winrt::PutU16(body, static_cast<uint16_t>(name.size()));
        body.insert(body.end(), name.begin(), name.end());
        body.push_back(type);
    };
    constexpr uint8_t kInt32 = 1, kString = 7;
    std::string const command = "SetPictureModeList";
    key("Command", kString);
    platform::winrt::PutU32(body, static_cast<uint32_t>(command.size()));
    body.insert(body.end(), command.begin(), command.end());
    key("Data", kInt32);
    platform::winrt::PutU32(body, 1);
    key("Entry_1", kString);
    platform::winrt::PutU32(body, 30'000);
    body.insert(body.end(), 30'000, 0xFF);
    return body;
}

TEST_F(ServiceProcessTest, ListThatCouldNotBeSentBackIsRefusedAndNothingWritten) {
    auto opened = Connection();
    ASSERT_EQ(opened.OpenAsync().get(), AppServiceConnectionStatus::Success);
    RawClient client(true);
    auto refused = Reply(client, ListWithAnUnsendableName());
    ASSERT_TRUE(refused) << "no reply";
    EXPECT_EQ(StatusOf(*refused), L"Fail: Invalid Parameter");

    auto list = Reply(client, Body(Command(L"GetPictureModeList")));
    ASSERT_TRUE(list) << "the list is not answered";
    EXPECT_EQ(StatusOf(*list), L"OK");
    EXPECT_EQ(winrt::unbox_value_or<int32_t>(list->TryLookup(L"Result"), 0), 4);
    EXPECT_EQ(winrt::unbox_value_or<hstring>(list->TryLookup(L"Entry_1"), L""), L"SX_Dark");
}

struct OversizedCase {
    char const* name;
    wchar_t const* setting;
    wchar_t const* command;
};
void PrintTo(OversizedCase const& row, std::ostream* out) {
    *out << row.name;
}

class OversizedSetting : public ServiceProcessTest, public ::testing::WithParamInterface<OversizedCase> {};

TEST_P(OversizedSetting, FailsTheRequestsThatWouldSendIt) {
    constexpr size_t kOversized = 70'000; // bytes of text, beyond the 64 KiB of one message
    auto connection = Connection();
    ASSERT_EQ(connection.OpenAsync().get(), AppServiceConnectionStatus::Success);
    ASSERT_EQ(StatusOf(Send(connection, Command(L"UsageCheck"))), L"OK");
    Store().Insert(GetParam().setting, box_value(hstring(std::wstring(kOversized, L'x'))));

    RawClient client(true);
    auto reply = Reply(client, Body(Command(GetParam().command)));
    ASSERT_TRUE(reply) << "the request is never answered";
    EXPECT_EQ(StatusOf(*reply).rfind(L"Fail: Exception - ", 0), 0u) << winrt::to_string(StatusOf(*reply));
    // The connection still serves.
    EXPECT_EQ(StatusOf(Send(connection, Command(L"SystemVersion"))), L"OK");
}

INSTANTIATE_TEST_SUITE_P(Replies, OversizedSetting,
                         ::testing::Values(OversizedCase{"ListName", L"S_Mode_0", L"GetPictureModeList"},
                                           OversizedCase{"CurrentName", L"S_Mode_1", L"GetPictureMode"},
                                           OversizedCase{"CurrentNameForThePlugin", L"S_Mode_1", L"PictureMode"},
                                           OversizedCase{"PanelIdentity", L"S_Panel_ID", L"GetPanelID"}),
                         [](auto const& row) { return std::string(row.param.name); });

// The service on this process's threads, behind the same socket, so that the disk can fill up under it.
class InProcessServiceTest : public ServiceProcessTest {
protected:
    void SetUp() override {
        ServiceProcessTest::SetUp();
        platform::machine::HostServicesInProcess(true);
    }
};

std::vector<float> Group(ValueSet const& reply, wchar_t const* prefix, int count) {
    std::vector<float> values;
    for (int k = 1; k <= count; ++k)
        values.push_back(winrt::unbox_value_or<float>(reply.TryLookup(prefix + winrt::to_hstring(k)), -1.0f));
    return values;
}

TEST_F(InProcessServiceTest, GroupOnAFullDiskIsWrittenWholeOrNotAtAll) {
    constexpr int kPrimaries = 8;
    auto connection = Connection();
    ASSERT_EQ(connection.OpenAsync().get(), AppServiceConnectionStatus::Success);
    auto const defaults = Group(Send(connection, Command(L"GetPrimarys")), L"Primary_", kPrimaries);
    // The disk fills up after a few more writes: whatever the group's place among them, it lands whole or
    // not at all, and only a failed reply leaves it out.
    for (int writesBefore = 0; writesBefore < kPrimaries; ++writesBefore) {
        SCOPED_TRACE(writesBefore);
        ValueSet request = Command(L"SetPrimarys");
        std::vector<float> wanted;
        for (int k = 1; k <= kPrimaries; ++k) {
            wanted.push_back(0.5f + 0.01f * static_cast<float>(writesBefore * kPrimaries + k));
            request.Insert(L"Primary_" + winrt::to_hstring(k), box_value(wanted.back()));
        }
        auto before = Group(Send(connection, Command(L"GetPrimarys")), L"Primary_", kPrimaries);
        platform::machine::FailStorageWrites(writesBefore, 100);
        auto status = StatusOf(Send(connection, request));
        platform::machine::FailStorageWrites(0, 0);
        auto after = Group(Send(connection, Command(L"GetPrimarys")), L"Primary_", kPrimaries);
        if (status == L"OK") {
            EXPECT_EQ(after, wanted);
        } else {
            EXPECT_EQ(status.rfind(L"Fail: Exception - ", 0), 0u) << winrt::to_string(status);
            EXPECT_EQ(after, before);
        }
    }
    EXPECT_NE(Group(Send(connection, Command(L"GetPrimarys")), L"Primary_", kPrimaries), defaults)
        << "no group was ever written";
}

struct WrongTypeCase {
    char const* name;
    wchar_t const* setting;
    IInspectable value;
};
void PrintTo(WrongTypeCase const& row, std::ostream* out) {
    *out << row.name;
}

class WrongType : public ServiceProcessTest, public ::testing::WithParamInterface<WrongTypeCase> {};

TEST_P(WrongType, FailsOneRequestAndTheNextWritesTheDefault) {
    auto connection = Connection();
    ASSERT_EQ(connection.OpenAsync().get(), AppServiceConnectionStatus::Success);
    ASSERT_EQ(StatusOf(Send(connection, Command(L"UsageCheck"))), L"OK");
    auto const sound = Store().TryLookup(GetParam().setting);
    Store().Insert(GetParam().setting, GetParam().value);

    auto failed = StatusOf(Send(connection, Command(L"StatusInfo")));
    EXPECT_EQ(failed.rfind(L"Fail: Exception - ", 0), 0u) << winrt::to_string(failed);
    auto repaired = Send(connection, Command(L"StatusInfo"));
    EXPECT_EQ(StatusOf(repaired), L"OK");
    EXPECT_EQ(winrt::unbox_value_or<int32_t>(repaired.TryLookup(L"PictureMode"), 0), 2);
    auto stored = ValueOf(Store().TryLookup(GetParam().setting));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->index(), ValueOf(sound)->index()) << "the setting is not of its type again";
}

INSTANTIATE_TEST_SUITE_P(Settings, WrongType,
                         ::testing::Values(WrongTypeCase{"ModeCountAsText", L"S_MaxMode", S(L"4")},
                                           WrongTypeCase{"CalibrationTimeAsSingle", L"S_CalibrateTime", F(1.0f)},
                                           WrongTypeCase{"ModeNameAsBoolean", L"S_Mode_2", box_value(true)}),
                         [](auto const& row) { return std::string(row.param.name); });

} // namespace
} // namespace companion_test
