// The player in a home that other users can change, and among another user's links: it does not start in the
// first, and in the second it installs the display's profile and writes the engine's log as files of its own.
#include <sys/stat.h>

#include "tests/player/player_fixture.h"
#include "tests/support/other_user.h"

namespace player_test {
namespace {

constexpr char kSampleProfile[] = SPX_SOURCE_DIR "/player/profiles/sample-panel.icc";

class PlayerHomeTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        victims = home.string() + ".victims";
        fs::remove_all(victims);
        fs::create_directories(victims);
    }
    void TearDown() override {
        PlayerTest::TearDown();
        chmod(home.c_str(), 0755);
        fs::remove_all(victims);
    }
    fs::path victims;
};

struct HomeCase {
    const char* name;
    bool needsOtherUser;
    void (*share)(const fs::path& home);
};
void PrintTo(const HomeCase& row, std::ostream* out) {
    *out << row.name;
}

class SharedPlayerHome : public PlayerHomeTest, public ::testing::WithParamInterface<HomeCase> {};

TEST_P(SharedPlayerHome, RefusesToStartWithOneLine) {
    if (GetParam().needsOtherUser && !other_user::Available())
        GTEST_SKIP() << "only root can make the home another user's; a home that others can write to is tested "
                        "without it";
    GetParam().share(home);
    const Outcome run = Play({"--frames", "2", "--profile", kSampleProfile});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("spectrane-play: refusing to start: " + home.string() + ": ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(fs::exists(home / "C")) << "the player wrote into the home";
    EXPECT_TRUE(ServicePids().empty());
}

INSTANTIATE_TEST_SUITE_P(Homes, SharedPlayerHome,
                         ::testing::Values(HomeCase{"WritableByAll", false,
                                                    [](const fs::path& home) { chmod(home.c_str(), 0777); }},
                                           HomeCase{"OfAnotherUser", true,
                                                    [](const fs::path& home) { EXPECT_TRUE(other_user::Give(home)); }}),
                         [](const auto& row) { return std::string(row.param.name); });

// Another user's links where the profile is installed and the log is written (left from a time when the
// home was open to them): neither is followed, and the run goes on as usual.
TEST_F(PlayerHomeTest, InstallsTheProfileAndOpensTheLogWithoutFollowingLinks) {
    const fs::path colour = home / "C/Windows/System32/spool/drivers/color";
    const fs::path profile = colour / "spectrane-play-display.icm";
    const fs::path log = home / "C/tmp/spx_debug.txt";
    fs::create_directories(colour);
    fs::create_directories(log.parent_path());
    Write(victims / "mine", "not a profile");
    chmod((victims / "mine").c_str(), 0600);
    ASSERT_TRUE(other_user::Link(victims / "mine", profile));
    ASSERT_TRUE(other_user::Link(victims / "log", log));
    other_user::Give(profile);
    other_user::Give(log);

    const Outcome run = Play({"--frames", "2", "--profile", kSampleProfile});
    EXPECT_EQ(run.status, 0) << run.err;

    EXPECT_EQ(Read(victims / "mine"), "not a profile");
    struct stat info {};
    ASSERT_EQ(stat((victims / "mine").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the victim's mode changed";
    EXPECT_FALSE(fs::exists(victims / "log")) << "the log went through the link";
    ASSERT_EQ(lstat(profile.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Read(profile), Read(kSampleProfile));
    EXPECT_TRUE(fs::is_symlink(log)) << "the log is not ours to replace";
}

} // namespace
} // namespace player_test
