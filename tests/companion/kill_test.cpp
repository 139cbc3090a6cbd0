// The service killed at random moments among its writes: every acknowledged value is still there afterwards,
// and the settings file always loads.
#include <chrono>
#include <random>
#include <thread>

#include "tests/companion/service_process_fixture.h"

namespace companion_test {
namespace {

TEST_F(ServiceProcessTest, AcknowledgedWritesSurviveKills) {
    constexpr int kWrites = 300;
    std::mt19937 random(20261229);
    std::uniform_int_distribution<int> chance(0, 3);
    std::uniform_int_distribution<int> delay(0, 4000); // microseconds

    auto connection = Connection();
    ASSERT_EQ(connection.OpenAsync().get(), AppServiceConnectionStatus::Success);
    float acknowledged = 2.22f; // the first-run value until a write is acknowledged
    int kills = 0;
    for (int i = 0; i < kWrites; ++i) {
        float value = 1.0f + 0.01f * static_cast<float>(i);
        auto pending =
            connection.SendMessageAsync(Message({{L"Command", box_value(L"SetGamma")}, {L"Data", box_value(value)}}));
        if (chance(random) == 0) {
            // A random moment: somewhere before, during or after the service's write. Spun on the clock rather
            // than counted in yields, which on a loaded machine each give the processor away for a time slice.
            const auto moment = std::chrono::steady_clock::now() + std::chrono::microseconds(delay(random));
            while (std::chrono::steady_clock::now() < moment) {
            }
            for (pid_t pid : ServicePids()) {
                kill(pid, SIGKILL);
                ASSERT_TRUE(Ended(pid));
            }
            ++kills;
        }
        auto response = pending.get();
        if (response.Status() == AppServiceResponseStatus::Success && StatusOf(response.Message()) == L"OK") {
            acknowledged = value;
            continue;
        }
        // The connection died with the service: a new one starts a new service over the same file.
        connection = Connection();
        ASSERT_EQ(connection.OpenAsync().get(), AppServiceConnectionStatus::Success) << "write " << i;
        auto reply = Send(connection, Command(L"GetGamma"));
        ASSERT_EQ(StatusOf(reply), L"OK") << "write " << i;
        float stored = winrt::unbox_value<float>(reply.Lookup(L"Data"));
        // Either the write in flight landed before the kill, or the last acknowledged one stands.
        ASSERT_TRUE(stored == acknowledged || stored == value) << "write " << i << ": " << stored;
        acknowledged = stored;
    }
    EXPECT_GT(kills, kWrites / 8) << "too few kills to mean anything";
    EXPECT_FALSE(std::filesystem::exists(SettingsFile().string() + ".unreadable")) << "a kill left an unreadable file";
    auto final = Send(connection, Command(L"GetGamma"));
    EXPECT_EQ(winrt::unbox_value<float>(final.Lookup(L"Data")), acknowledged);
}

} // namespace
} // namespace companion_test
