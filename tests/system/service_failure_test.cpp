// Playback does not depend on the companion's service: a service that is missing, killed or stopped, or that
// answers from damaged settings, leaves the last picture settings in force and every frame comes in time.
#include <signal.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/system/service_fixture.h"

namespace system_test {
namespace {

using picture_vectors::Scene;
using winrt::box_value;

// Two status polls and the replies they wait for.
constexpr int kTwoPolls = 2 * 48 + 12;

class ServiceFailureTest : public ServiceTest {
protected:
    // A transform in the dark picture mode of the sample panel, with the logo off.
    void SetUp() override {
        ServiceTest::SetUp();
        InstallDisplayProfile(SampleProfile());
        ASSERT_EQ(AskStatus({{L"Command", box_value(L"LogoControl")}, {L"Data", box_value(0)}}), L"OK");
        ASSERT_EQ(AskStatus({{L"Command", box_value(L"SetPictureMode")}, {L"Data", box_value(L"SX_Dark")}}), L"OK");
    }

    const Scene& scene() const { return FindScene("bright-to-sdr"); }
    Image image() const { return PatchImage(scene().patches, MFVideoFormat_P010); }

    // Every frame of the playback shows the picture it started with.
    static void ExpectSteady(Playback& playback, const Picture& first, int frames) {
        for (int n = 0; n < frames; ++n) {
            const Picture shown = playback.Next();
            if (LargestDifference(shown, first) != 0.0f) {
                ADD_FAILURE() << "frame " << playback.played() - 1 << " changed";
                return;
            }
        }
    }
};

TEST_F(ServiceFailureTest, KilledOrStoppedServiceLeavesTheLastModeInForce) {
    struct Row {
        const char* name;
        int signal;
        const char* line; // what the transform says of the service once it fails
    };
    const Row rows[] = {
        {"killed", SIGKILL, "App Service Connection Not Established"},
        {"stopped", SIGSTOP, "App Service System Overload Status"},
    };
    // The dark mode's picture, from a transform that the service serves throughout.
    Picture dark;
    {
        Pipeline reference = StartWithService(scene());
        dark = Playback(reference, image(), scene().rpu).Play(2);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Pipeline pipeline = StartWithService(scene());
        Playback playback(pipeline, image(), scene().rpu);
        const Picture first = playback.Next();
        ASSERT_EQ(LargestDifference(first, dark), 0.0f) << "the dark mode is not in force";
        const size_t before = Logged(row.line);
        ASSERT_TRUE(SignalServices(row.signal)) << "no service to fail";
        ExpectSteady(playback, first, kTwoPolls);
        EXPECT_GT(Logged(row.line), before);
        SignalServices(SIGCONT);
        SignalServices(SIGKILL);
    }
}

// Without a connection from the pipeline the transform plays as a service that holds the defaults (the
// profile's default mode, the logo on) would have it play.
TEST_F(ServiceFailureTest, MissingServicePlaysAsWithTheDefaults) {
    ASSERT_EQ(AskStatus({{L"Command", box_value(L"LogoControl")}, {L"Data", box_value(1)}}), L"OK");
    ASSERT_EQ(AskStatus({{L"Command", box_value(L"SetPictureMode")}, {L"Data", box_value(L"SX_Bright")}}), L"OK");
    std::vector<Picture> served;
    {
        Pipeline reference = StartWithService(scene());
        Playback playback(reference, image(), scene().rpu);
        for (int n = 0; n < kTwoPolls; ++n) served.push_back(playback.Next());
    }
    Pipeline pipeline = StartWithService(scene(), false);
    Playback playback(pipeline, image(), scene().rpu);
    for (const Picture& expected : served) {
        if (LargestDifference(playback.Next(), expected) != 0.0f) {
            ADD_FAILURE() << "frame " << playback.played() - 1 << " differs";
            break;
        }
    }
    EXPECT_GT(Logged("App Service Connection Not Established"), 0u);
}

// A setting stored with the wrong type stands for a missing one: the request that meets it fails without a
// picture mode, and the next one (the transform's poll) finds every default written again and reports its mode
// (the second, "SX_Bright") and the logo on.
TEST_F(ServiceFailureTest, DamagedSettingFailsOneReplyAndTheDefaultsReturn) {
    Pipeline pipeline = StartWithService(scene());
    Playback playback(pipeline, image(), scene().rpu);
    playback.Next();
    StoreSetting(L"S_DisplayMode", box_value(L"dark"));
    const auto reply = Ask({{L"Command", box_value(L"StatusInfo")}});
    ASSERT_EQ(winrt::to_string(StatusOf(reply)).rfind("Fail: Exception - ", 0), 0u) << "the settings are sound";
    ASSERT_FALSE(reply.HasKey(L"PictureMode"));
    const size_t polls = Logged("displayMode=1 SX_Aura=0 logo=0");
    for (int n = 0; n < kTwoPolls; ++n) playback.Next();
    EXPECT_GT(Logged("displayMode=1 SX_Aura=0 logo=0"), polls) << "the polls did not report the defaults";
}

// Settings with no picture modes make the service report the mode 0, and a damaged mode count the lowest
// number there is; neither names a mode: the transform keeps the mode it starts in, whether the connection comes
// before the engine is built or after it, and at every poll.
TEST_F(ServiceFailureTest, PictureModeBelowTheFirstLeavesTheStartMode) {
    ASSERT_EQ(AskStatus({{L"Command", box_value(L"SetPictureMode")}, {L"Data", box_value(L"SX_Bright")}}), L"OK");
    std::vector<Picture> bright;
    {
        Pipeline reference = StartWithService(scene());
        Playback playback(reference, image(), scene().rpu);
        for (int n = 0; n < kTwoPolls; ++n) bright.push_back(playback.Next());
    }
    ASSERT_EQ(AskStatus({{L"Command", box_value(L"SetPictureMode")}, {L"Data", box_value(L"SX_Dark")}}), L"OK");
    for (const int32_t modeCount : {0, std::numeric_limits<int32_t>::min()}) {
        SCOPED_TRACE(::testing::Message() << "mode count " << modeCount);
        StoreSetting(L"S_MaxMode", box_value(modeCount));
        const auto reply = Ask({{L"Command", box_value(L"StatusInfo")}});
        ASSERT_EQ(winrt::unbox_value_or<int32_t>(reply.TryLookup(L"PictureMode"), -1), modeCount)
            << "the service names a mode";

        for (const bool connectionLast : {false, true}) {
            SCOPED_TRACE(connectionLast ? "connection after the device manager" : "connection first");
            Pipeline pipeline = StartWithService(scene(), !connectionLast);
            if (connectionLast) {
                ASSERT_TRUE(HandOverConnection(pipeline)) << "the service's connection did not open";
            }
            Playback playback(pipeline, image(), scene().rpu);
            for (const Picture& expected : bright) {
                if (LargestDifference(playback.Next(), expected) != 0.0f) {
                    ADD_FAILURE() << "frame " << playback.played() - 1 << " is not in the start mode";
                    break;
                }
            }
        }
    }
    EXPECT_EQ(Logged("displayMode=-1"), 0u);
    EXPECT_EQ(Logged("displayMode=1 "), Logged(kPollLine)) << "a poll reported another mode";
}

} // namespace
} // namespace system_test
