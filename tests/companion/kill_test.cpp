// The service killed at random moments among its writes: every acknowledged value is still there afterwards,
// a group of values is there whole or not at all, and the settings file always loads.
#include <algorithm>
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
            ASSERT_NO_FATAL_FAILURE(KillTheServiceAfter(std::chrono::microseconds(delay(random))));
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
    // A new connection: the last kill may have come after its write's reply.
    connection = Connection();
    ASSERT_EQ(connection.OpenAsync().get(), AppServiceConnectionStatus::Success);
    auto final = Send(connection, Command(L"GetGamma"));
    EXPECT_EQ(winrt::unbox_value<float>(final.Lookup(L"Data")), acknowledged);
}

struct GroupCase {
    char const* name;
    wchar_t const* set;
    wchar_t const* get;
    wchar_t const* prefix;
    int count;
};
void PrintTo(GroupCase const& row, std::ostream* out) {
    *out << row.name;
}

class GroupKills : public ServiceProcessTest, public ::testing::WithParamInterface<GroupCase> {
protected:
    ValueSet SetAll(float value) const {
        ValueSet request = Command(GetParam().set);
        for (int k = 1; k <= GetParam().count; ++k)
            request.Insert(GetParam().prefix + winrt::to_hstring(k), box_value(value));
        return request;
    }
    std::vector<float> Stored(AppServiceConnection const& connection) const {
        auto reply = Send(connection, Command(GetParam().get));
        std::vector<float> values;
        for (int k = 1; k <= GetParam().count; ++k)
            values.push_back(winrt::unbox_value<float>(reply.Lookup(GetParam().prefix + winrt::to_hstring(k))));
        return values;
    }
};

TEST_P(GroupKills, LeaveEachGroupWholeOrAsItWas) {
    constexpr int kRounds = 150;
    std::mt19937 random(20270105);
    std::uniform_int_distribution<int> chance(0, 1);
    std::uniform_int_distribution<int> delay(0, 4000); // microseconds

    auto connection = Connection();
    ASSERT_EQ(connection.OpenAsync().get(), AppServiceConnectionStatus::Success);
    ASSERT_EQ(StatusOf(Send(connection, SetAll(0.5f))), L"OK");
    float acknowledged = 0.5f;
    int kills = 0;
    for (int i = 0; i < kRounds; ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        float value = 1.0f + static_cast<float>(i);
        auto pending = connection.SendMessageAsync(SetAll(value));
        if (chance(random) == 0) {
            ASSERT_NO_FATAL_FAILURE(KillTheServiceAfter(std::chrono::microseconds(delay(random))));
            ++kills;
        }
        auto response = pending.get();
        if (response.Status() == AppServiceResponseStatus::Success && StatusOf(response.Message()) == L"OK") {
            acknowledged = value;
            continue;
        }
        connection = Connection();
        ASSERT_EQ(connection.OpenAsync().get(), AppServiceConnectionStatus::Success) << "round " << i;
        auto stored = Stored(connection);
        bool landed = std::all_of(stored.begin(), stored.end(), [&](float v) { return v == value; });
        bool stayed = std::all_of(stored.begin(), stored.end(), [&](float v) { return v == acknowledged; });
        ASSERT_TRUE(landed || stayed) << "round " << i << ": " << ::testing::PrintToString(stored);
        acknowledged = stored.front();
    }
    EXPECT_GT(kills, kRounds / 4) << "too few kills to mean anything";
    // A new connection: the last kill may have come after its round's reply.
    connection = Connection();
    ASSERT_EQ(connection.OpenAsync().get(), AppServiceConnectionStatus::Success);
    EXPECT_EQ(Stored(connection), std::vector<float>(size_t(GetParam().count), acknowledged));
}

INSTANTIATE_TEST_SUITE_P(Commands, GroupKills,
                         ::testing::Values(GroupCase{"Primaries", L"SetPrimarys", L"GetPrimarys", L"Primary_", 8},
                                           GroupCase{"Matrix", L"SetRgbEqMatrix", L"GetRgbEqMatrix", L"Matrix_", 9}),
                         [](auto const& row) { return std::string(row.param.name); });

} // namespace
} // namespace companion_test
