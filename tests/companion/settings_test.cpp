// The service's settings over time: first run, derived state, repairs, and what a failed request leaves.
#include <fstream>
#include <limits>
#include <thread>

#include "tests/companion/companion_fixture.h"

namespace companion_test {
namespace {

using namespace std::chrono_literals;

int32_t IntOf(ValueSet const& reply, wchar_t const* key) {
    return winrt::unbox_value<int32_t>(reply.Lookup(key));
}

TEST_F(ServiceTest, FirstRequestWritesDefaultsAndCopiesTheNoticeOnce) {
    EXPECT_EQ(StatusOf(Ask(L"UsageCheck")), L"OK");
    EXPECT_EQ(Stored(L"S_Version_RunOnce"), Value(5));
    EXPECT_EQ(Stored(L"S_Mode_4"), Value(std::wstring(L"Error")));
    EXPECT_EQ(Stored(L"S_RGB_Matrix_5"), Value(1.0f));
    std::ifstream notice(LocalFolder() / "3rd_Party_License.txt");
    ASSERT_TRUE(notice) << "the notice was not copied";
    std::string first;
    std::getline(notice, first);
    EXPECT_EQ(first, "Spectrane HDR - third-party notices");

    // A notice already there stays as it is, also when the defaults are written again.
    std::ofstream(LocalFolder() / "3rd_Party_License.txt") << "edited";
    // Version 4 differs from the 5 written above, so the next request treats the store as out of
    // date and writes the defaults again. The edited text must survive that second pass.
    Store().Insert(L"S_Version_RunOnce", I(4));
    Ask(L"UsageCheck");
    std::ifstream again(LocalFolder() / "3rd_Party_License.txt");
    std::getline(again, first);
    EXPECT_EQ(first, "edited");
}

// The custom list has one entry. After the stored version is set back to 4, the next request must
// report the four default entries, starting with SX_Dark, while the panel id written directly into
// the store is untouched.
TEST_F(ServiceTest, AnOlderVersionResetsTheListButKeepsThePanel) {
    Ask(Message({{L"Command", S(L"SetPictureModeList")}, {L"Data", I(1)}, {L"Entry_1", S(L"Mine")}}));
    Store().Insert(L"S_Panel_ID", S(L"ABC1234"));
    Store().Insert(L"S_Version_RunOnce", I(4));
    auto list = Ask(L"GetPictureModeList");
    EXPECT_EQ(IntOf(list, L"Result"), 4);
    EXPECT_EQ(winrt::unbox_value<hstring>(list.Lookup(L"Entry_1")), L"SX_Dark");
    EXPECT_EQ(Stored(L"S_Panel_ID"), Value(std::wstring(L"ABC1234")));
}

// One row: how far the clock moves after the status request, the system build, and the two numbers
// the PlayerActive reply must carry.
struct ActivityCase {
    std::chrono::milliseconds after;
    uint32_t build;
    int32_t data, result;
};
// Serves both the failure output and the test name, so it uses only letters and digits. 60s turns
// into 60000 because the field holds milliseconds.
std::string NameOf(ActivityCase const& row) {
    return "After" + std::to_string(row.after.count()) + "msOnBuild" + std::to_string(row.build);
}
void PrintTo(ActivityCase const& row, std::ostream* out) {
    *out << NameOf(row);
}

class PlayerActivity : public ServiceTest, public ::testing::WithParamInterface<ActivityCase> {};

TEST_P(PlayerActivity, CountsTheSecondsSinceTheLastStatusRequest) {
    platform::machine::Os().build = GetParam().build;
    // This request leaves the time stamp that PlayerActive measures from. The clock is then moved
    // by hand, so no row really waits.
    Ask(L"StatusInfo");
    platform::machine::AdvanceClock(GetParam().after);
    auto reply = Ask(L"PlayerActive");
    EXPECT_EQ(IntOf(reply, L"Data"), GetParam().data);
    EXPECT_EQ(IntOf(reply, L"Result"), GetParam().result);
}

// Seconds are cut, not rounded: 2500 ms gives 2. At 3000 ms the activity still counts, at 3500 ms
// Data falls to 0. Result then depends on the build: 0 on 19040, but 1 on 19041 and later even
// after a minute, so Data and Result have to be read separately.
INSTANTIATE_TEST_SUITE_P(Seconds, PlayerActivity,
                         ::testing::Values(ActivityCase{2500ms, 19040, 2, 1}, ActivityCase{3000ms, 19040, 3, 1},
                                           ActivityCase{3500ms, 19040, 0, 0}, ActivityCase{3500ms, 19041, 0, 1},
                                           ActivityCase{60s, 22000, 0, 1}),
                         [](auto const& row) { return NameOf(row.param); });

TEST_F(ServiceTest, StoredTimesAtTheEndsOfTheirRangeReadAsFarAway) {
    platform::machine::Os().build = 19040; // an older build: activity counts
    Ask(L"UsageCheck");
    // Subtracting the smallest 64-bit value from the current time does not fit in 64 bits. A plain
    // subtraction could wrap round and make the stamp look recent, so both times are tested with
    // it.
    Store().Insert(L"S_ActiveTime", box_value(std::numeric_limits<int64_t>::min()));
    Store().Insert(L"S_CalibrateTime", box_value(std::numeric_limits<int64_t>::min()));
    auto past = Ask(L"PlayerActive");
    EXPECT_EQ(IntOf(past, L"Data"), 0);
    EXPECT_EQ(IntOf(past, L"Result"), 0) << "a stamp from long ago counted as recent";
    EXPECT_EQ(IntOf(Ask(L"GetCalibrateMode"), L"Data"), 0);

    // The opposite end is a stamp far in the future. It counts as active, but Data must not show a
    // positive number of seconds.
    Store().Insert(L"S_ActiveTime", box_value(std::numeric_limits<int64_t>::max()));
    auto ahead = Ask(L"PlayerActive");
    EXPECT_EQ(StatusOf(ahead), L"OK");
    EXPECT_EQ(IntOf(ahead, L"Result"), 1);
    EXPECT_LE(IntOf(ahead, L"Data"), 0);
}

TEST_F(ServiceTest, LogoHoldTurnsTheLogoOffUntilItsTime) {
    Ask(Message({{L"Command", S(L"LogoHold")}, {L"Data", I(30)}}));
    platform::machine::AdvanceClock(29s);
    EXPECT_EQ(IntOf(Ask(L"StatusInfo"), L"LogoEnabled"), 0);
    auto info = Ask(L"LogoInfo");
    EXPECT_EQ(IntOf(info, L"Data"), 0);
    // Data carries the state in effect, which the hold has forced to 0, while Result still reports
    // the user's own setting as on.
    EXPECT_EQ(winrt::unbox_value<hstring>(info.Lookup(L"Result")), L"On");
    // 29 s and 2 s make 31 s, just past the 30 s hold, and the logo returns without any request to
    // switch it on.
    platform::machine::AdvanceClock(2s);
    EXPECT_EQ(IntOf(Ask(L"StatusInfo"), L"LogoEnabled"), 1);
    // Switching the logo on ends a hold at once.
    Ask(Message({{L"Command", S(L"LogoHold")}, {L"Data", I(30)}}));
    // The clock does not move between these requests, so only LogoControl can have ended the hold.
    Ask(Message({{L"Command", S(L"LogoControl")}, {L"Data", I(1)}}));
    EXPECT_EQ(IntOf(Ask(L"StatusInfo"), L"LogoEnabled"), 1);
}

TEST_F(ServiceTest, LogoSettingOutOfRangeIsRepairedByAnyRequest) {
    // The first run has to be over before the bad value goes in; otherwise writing the defaults
    // would replace the 5 and hide whether the repair works. SystemVersion has nothing to do with
    // the logo, which shows that the repair does not depend on the command.
    Ask(L"UsageCheck");
    Store().Insert(L"S_LogoEnable", I(5));
    EXPECT_EQ(StatusOf(Ask(L"SystemVersion")), L"OK");
    EXPECT_EQ(Stored(L"S_LogoEnable"), Value(1));
}

TEST_F(ServiceTest, CalibrationModeLastsFiveMinutesAndOffRestoresDefaults) {
    Ask(Message({{L"Command", S(L"SetGamma")}, {L"Data", F(2.4f)}}));
    Ask(Message({{L"Command", S(L"SetCalibrateMode")}, {L"Data", I(1)}}));
    EXPECT_EQ(IntOf(Ask(L"StatusInfo"), L"CalibrateMode"), 1);
    EXPECT_EQ(Stored(L"S_Gamma"), Value(2.4f)) << "turning calibration on only stamps the time";
    platform::machine::AdvanceClock(299s);
    EXPECT_EQ(IntOf(Ask(L"GetCalibrateMode"), L"Data"), 1);
    // 299 s and 1 s make exactly 300 s, and at that moment the mode is already over: the limit
    // itself is excluded.
    platform::machine::AdvanceClock(1s);
    EXPECT_EQ(IntOf(Ask(L"GetCalibrateMode"), L"Data"), 0);

    Ask(Message({{L"Command", S(L"SetCalibrateMode")}}));
    Ask(Message({{L"Command", S(L"SetCalibrateMode")}, {L"Data", I(0)}}));
    EXPECT_EQ(IntOf(Ask(L"GetCalibrateMode"), L"Data"), 0);
    // Switching off writes the defaults, so the gamma of 2.4 set at the start is back at 2.22.
    // Switching on left it alone.
    EXPECT_EQ(Stored(L"S_Gamma"), Value(2.22f));
}

// The fallback mode lives in the service object, not in the store. With a list of one entry it
// drops to 1 and stays there although the default list is restored afterwards. A fresh object on
// the same store has not seen the short list and falls back to 2.
TEST_F(ServiceTest, DefaultModeFollowsTheSmallestCountUntilTheTaskEnds) {
    Ask(Message({{L"Command", S(L"SetPictureModeList")}, {L"Data", I(1)}, {L"Entry_1", S(L"Only")}}));
    Ask(L"UsageCheck");
    EXPECT_EQ(service->DefaultModeValue(), 1);
    Ask(L"SetPictureModeDefault");
    // 7 lies outside the list, which forces StatusInfo to answer with the fallback.
    Store().Insert(L"S_DisplayMode", I(7));
    EXPECT_EQ(IntOf(Ask(L"StatusInfo"), L"PictureMode"), 1) << "a mode outside the count reports the fallback";
    auto fresh = std::make_shared<SXAppService::SXServiceMain>();
    EXPECT_EQ(winrt::unbox_value<int32_t>(fresh->HandleRequest(Command(L"StatusInfo")).Lookup(L"PictureMode")), 2);
}

TEST_F(ServiceTest, MissingSettingFailsAndTheNextRequestRepairs) {
    Ask(L"UsageCheck");
    Store().Remove(L"S_Mode_3");
    auto failed = Ask(L"GetPictureModeList");
    // rfind() with position 0 can match only at the start, so a result of 0 means that the status
    // begins with this text.
    EXPECT_EQ(StatusOf(failed).rfind(L"Fail: Exception - ", 0), 0u) << winrt::to_string(StatusOf(failed));
    EXPECT_NE(StatusOf(failed).find(L"S_Mode_3"), std::wstring::npos) << "the reason names the setting";
    // The failed request removes the version mark. That is what makes the next request write the
    // defaults again and bring S_Mode_3 back.
    EXPECT_FALSE(Stored(L"S_Version_RunOnce"));
    auto repaired = Ask(L"GetPictureModeList");
    EXPECT_EQ(StatusOf(repaired), L"OK");
    EXPECT_EQ(winrt::unbox_value<hstring>(repaired.Lookup(L"Entry_4")), L"SX_Aura");
}

TEST_F(ServiceTest, EmptyValueFailsAloneAndKeepsTheUsersSettings) {
    Ask(Message(
        {{L"Command", S(L"SetPictureModeList")}, {L"Data", I(2)}, {L"Entry_1", S(L"A")}, {L"Entry_2", S(L"B")}}));
    Ask(Message({{L"Command", S(L"SetPictureMode")}, {L"Data", S(L"B")}}));
    EXPECT_EQ(
        StatusOf(Ask(Message({{L"Command", S(L"SetPictureMode")}, {L"Data", S(L"")}}))).rfind(L"Fail: Exception - ", 0),
        0u);
    // Unlike a missing setting, a bad value in the request must leave the version mark in place.
    // If it went, the next request would reset the list and lose the entries A and B.
    EXPECT_EQ(Stored(L"S_Version_RunOnce"), Value(5));
    auto list = Ask(L"GetPictureModeList");
    EXPECT_EQ(IntOf(list, L"Result"), 2);
    // Current counts from 1, so 2 is the position of B, the mode chosen before the failed request.
    EXPECT_EQ(IntOf(list, L"Current"), 2);
}

// The values are kept as boxed objects so that a row can hold the wrong type on purpose.
struct RefusedCase {
    char const* name;
    std::vector<std::pair<wchar_t const*, IInspectable>> request;
};
void PrintTo(RefusedCase const& row, std::ostream* out) {
    *out << row.name;
}

class RefusedRequest : public ServiceTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRequest, WritesNothing) {
    Ask(L"UsageCheck");
    // Taken after UsageCheck, so that the defaults of the first run are not mistaken for something
    // the refused request wrote.
    auto before = Store().entries();
    ValueSet request;
    for (auto const& [key, value] : GetParam().request) request.Insert(key, value);
    EXPECT_NE(StatusOf(Ask(request)), L"OK");
    auto after = Store().entries();
    // This has to stop the test on a difference, since the loop uses one index for both lists.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].Key(), before[i].Key());
        EXPECT_EQ(ValueOf(after[i].Value()), ValueOf(before[i].Value())) << winrt::to_string(after[i].Key());
    }
}

// Most rows begin with valid values and hide the fault further on: three entries announced and two
// given, an integer as TMax, a double among floats. A handler that stored each value as it read it
// would leave the good ones behind, so everything must be checked before the first write.
INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedRequest,
    ::testing::Values(
        RefusedCase{
            "ListWithAMissingEntry",
            {{L"Command", S(L"SetPictureModeList")}, {L"Data", I(3)}, {L"Entry_1", S(L"A")}, {L"Entry_2", S(L"B")}}},
        RefusedCase{
            "ListWithAnEmptyEntry",
            {{L"Command", S(L"SetPictureModeList")}, {L"Data", I(2)}, {L"Entry_1", S(L"A")}, {L"Entry_2", S(L"")}}},
        RefusedCase{"MinMaxWithAMistypedMax", {{L"Command", S(L"SetMinMax")}, {L"TMin", F(1.0f)}, {L"TMax", I(400)}}},
        RefusedCase{"CalibrateDataWithADouble",
                    {{L"Command", S(L"SetCalibrateData")},
                     {L"TMin", F(1.0f)},
                     {L"Primary_1", F(0.7f)},
                     {L"Matrix_2", box_value(0.5)}}},
        RefusedCase{"PrimariesWithOneMissing",
                    {{L"Command", S(L"SetPrimarys")},
                     {L"Primary_1", F(0.7f)},
                     {L"Primary_2", F(0.3f)},
                     {L"Primary_3", F(0.2f)},
                     {L"Primary_4", F(0.7f)},
                     {L"Primary_5", F(0.1f)},
                     {L"Primary_6", F(0.1f)},
                     {L"Primary_7", F(0.3f)}}},
        RefusedCase{"LogoControlOutOfRange", {{L"Command", S(L"LogoControl")}, {L"Data", I(2)}}},
        RefusedCase{"UpdateModeOutOfRange", {{L"Command", S(L"UpdateMode")}, {L"Data", I(5)}}}),
    [](auto const& row) { return std::string(row.param.name); });

// Removing the version mark makes both service objects see a first run on the same store. If one
// wrote its defaults after the other had confirmed SetPictureMode, the choice would be lost. The
// outcome depends on how the threads interleave, hence the many rounds.
TEST_F(ServiceTest, ConcurrentFirstRunNeverUndoesAnAcknowledgedChoice) {
    for (int round = 0; round < 40; ++round) {
        if (Store().HasKey(L"S_Version_RunOnce")) Store().Remove(L"S_Version_RunOnce");
        auto other = std::make_shared<SXAppService::SXServiceMain>();
        ValueSet choice;
        std::thread poll([&] { other->HandleRequest(Command(L"StatusInfo")); });
        std::thread choose([&] {
            choice = Ask(Message({{L"Command", S(L"SetPictureMode")}, {L"Data", S(L"SX_Vivid")}}));
        });
        // Only the choosing thread writes choice, and it is read after the join, so it needs no
        // lock.
        poll.join();
        choose.join();
        ASSERT_EQ(StatusOf(choice), L"OK");
        ASSERT_EQ(Stored(L"S_DisplayMode"), Value(3)) << "round " << round;
        // Puts another mode in place, so that a 3 in the next round can come only from that
        // round's own request.
        Store().Insert(L"S_DisplayMode", I(1));
    }
}

// writesBefore is the number of storage writes that still succeed before one fails.
struct DiskFullCase {
    char const* name;
    int writesBefore;
    std::vector<std::pair<wchar_t const*, IInspectable>> request;
};
void PrintTo(DiskFullCase const& row, std::ostream* out) {
    *out << row.name;
}

class DiskFull : public ServiceTest, public ::testing::WithParamInterface<DiskFullCase> {};

TEST_P(DiskFull, FailsTheRequestAndKeepsTheOldValues) {
    Ask(L"UsageCheck");
    auto before = Store().entries();
    // Armed only after the first run and the snapshot, so the failure hits a write of the tested
    // request and not one of the defaults.
    platform::machine::FailStorageWrites(GetParam().writesBefore, 1);
    ValueSet request;
    for (auto const& [key, value] : GetParam().request) request.Insert(key, value);
    auto status = StatusOf(Ask(request));
    EXPECT_EQ(status.rfind(L"Fail: Exception - ", 0), 0u) << winrt::to_string(status);
    EXPECT_NE(status.find(L"not enough space"), std::wstring::npos) << winrt::to_string(status);
    auto after = Store().entries();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(ValueOf(after[i].Value()), ValueOf(before[i].Value())) << winrt::to_string(after[i].Key());
}

// SetMinMax has two values to store. With the failure on the second write, the first has already
// gone through, so the old TMin must be put back for the comparison to hold.
INSTANTIATE_TEST_SUITE_P(
    Writes, DiskFull,
    ::testing::Values(DiskFullCase{"FirstWrite", 0, {{L"Command", S(L"SetPictureMode")}, {L"Data", S(L"SX_Aura")}}},
                      DiskFullCase{
                          "SecondWrite", 1, {{L"Command", S(L"SetMinMax")}, {L"TMin", F(1.0f)}, {L"TMax", F(400.0f)}}}),
    [](auto const& row) { return std::string(row.param.name); });

TEST_F(ServiceTest, UnreadableSettingsAreKeptAsideAndDefaultsReturn) {
    Ask(Message({{L"Command", S(L"SetGamma")}, {L"Data", F(2.6f)}}));
    {
        // Opening for both reading and writing keeps the existing content, so a single byte
        // changes. The block closes the file, which puts the byte on disk before the next request
        // reads it.
        std::fstream file(SettingsFile(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(20);
        file.put('\x7f');
    }
    EXPECT_EQ(StatusOf(Ask(L"GetGamma")), L"OK");
    // The default, not the 2.6 set above: the damaged file is given up as a whole, and the request
    // still succeeds.
    EXPECT_EQ(Stored(L"S_Gamma"), Value(2.22f));
    EXPECT_TRUE(std::filesystem::exists(SettingsFile().string() + ".unreadable"));
}

} // namespace
} // namespace companion_test
