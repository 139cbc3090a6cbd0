// The companion's settings reach the running picture: a picture mode, a calibration, and the room's light
// while the mode asks for it.
#include <algorithm>
#include <iterator>
#include <string>

#include "platform/machine.h"
#include "tests/system/service_fixture.h"

namespace system_test {
namespace {

namespace machine = platform::machine;
using picture_vectors::Scene;
using winrt::box_value;

// Two pictures of the same frames through the same tables differ by rounding at most.
constexpr float kSamePicture = 1.5f / 1023.0f;

// A mode chosen through the service shows from the status poll that brings it, and shows as a transform
// started in that mode shows it.
TEST_F(ServiceTest, PictureModeChosenThroughTheServiceReachesThePicture) {
    const Scene& scene = FindScene("bright-to-sdr");
    const Image image = PatchImage(scene.patches, MFVideoFormat_P010);
    InstallDisplayProfile(SampleProfile());
    ASSERT_EQ(AskStatus({{L"Command", box_value(L"LogoControl")}, {L"Data", box_value(0)}}), L"OK");

    ASSERT_EQ(AskStatus({{L"Command", box_value(L"SetPictureMode")}, {L"Data", box_value(L"SX_Dark")}}), L"OK");
    Picture dark;
    {
        Pipeline reference = StartWithService(scene);
        dark = Playback(reference, image, scene.rpu).Play(2);
    }
    ASSERT_EQ(AskStatus({{L"Command", box_value(L"SetPictureMode")}, {L"Data", box_value(L"SX_Bright")}}), L"OK");
    Pipeline pipeline = StartWithService(scene);
    Playback playback(pipeline, image, scene.rpu);
    const Picture bright = playback.Play(2);
    ASSERT_GT(LargestDifference(bright, dark), kSamePicture) << "the two modes look alike";

    ASSERT_EQ(AskStatus({{L"Command", box_value(L"SetPictureMode")}, {L"Data", box_value(L"SX_Dark")}}), L"OK");
    Picture changed;
    constexpr int kDark = 0; // the transform counts the service's modes from 0
    EXPECT_TRUE(ShowsOnceAPollReportsMode(playback, kDark, [&](const Picture& shown) {
        changed = shown;
        return LargestDifference(shown, bright) > kSamePicture;
    })) << "the picture did not change at the poll that brought the mode";
    EXPECT_LE(LargestDifference(changed, dark), kSamePicture) << "the new mode shows otherwise than at a start";
    EXPECT_EQ(Logged("API Start Mode Change type last=1 new=0"), 1u);
}

// Calibration values equal to another display's make the transform show that display's picture, until
// calibration mode ends.
TEST_F(ServiceTest, CalibrationThroughTheServiceSetsTheTargetDisplay) {
    const Scene& shown = FindScene("within-range");
    const Scene& panel = FindScene("mmr-and-trims");
    ASSERT_EQ(shown.output, panel.output);
    Pipeline pipeline = StartWithService(panel);
    Playback playback(pipeline, PatchImage(shown.patches, MFVideoFormat_P010), shown.rpu);
    ASSERT_FALSE(PatchMismatches(playback.Play(2), shown.patches, false).empty())
        << "both displays give the same picture";

    constexpr float kDefaultGamma = 2.2f;
    const wchar_t* const primaries[] = {L"Primary_1", L"Primary_2", L"Primary_3", L"Primary_4",
                                        L"Primary_5", L"Primary_6", L"Primary_7", L"Primary_8"};
    ASSERT_EQ(std::size(primaries), shown.primaries.size());
    winrt::Windows::Foundation::Collections::ValueSet request;
    request.Insert(L"Command", box_value(L"SetCalibrateData"));
    request.Insert(L"TMin", box_value(shown.minimum));
    request.Insert(L"TMax", box_value(shown.peak));
    request.Insert(L"SetGamma", box_value(kDefaultGamma));
    for (size_t i = 0; i < std::size(primaries); ++i) request.Insert(primaries[i], box_value(shown.primaries[i]));
    ASSERT_EQ(StatusOf(Send(request)), L"OK");
    ASSERT_EQ(AskStatus({{L"Command", box_value(L"SetCalibrateMode")}}), L"OK");

    // The status reply tells of calibration mode, the calibration request that follows brings the values, and
    // the frames after the transform has taken them (and said so) use them.
    std::vector<std::string> faults;
    EXPECT_TRUE(ShowsOnceLogged(playback, "Values Adjust   Config   maxLum = 1000.000000", [&](const Picture& picture) {
        faults = PatchMismatches(picture, shown.patches, false);
        return faults.empty();
    }));
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
    EXPECT_GE(Logged("Values Adjust   Config   maxLum = 1000.000000"), 1u);

    ASSERT_EQ(AskStatus({{L"Command", box_value(L"SetCalibrateMode")}, {L"Data", box_value(0)}}), L"OK");
    EXPECT_TRUE(ShowsOnceLogged(playback, "Values Adjust Config RESET",
                                [&](const Picture&) { return Logged("Values Adjust Config RESET") > 0; }));
    EXPECT_EQ(Logged("Values Adjust Config RESET"), 1u);
    EXPECT_FALSE(PatchMismatches(playback.Next(), shown.patches, false).empty()) << "calibration still in force";
}

// Calibration values that no display can have (a gamma of 0, below zero or huge, a peak of 0, a minimum above
// the peak) would blank the picture: they are not applied, the picture stays as it was and one line says so.
TEST_F(ServiceTest, CalibrationValuesThatNoDisplayHasAreNotApplied) {
    struct Row {
        const char* name;
        const wchar_t* setting;
        float value;
    };
    const Row rows[] = {
        {"gamma 0", L"S_Gamma", 0.0f},
        {"gamma -2.2", L"S_Gamma", -2.2f},
        {"gamma 3e38", L"S_Gamma", 3e38f},
        {"peak 0", L"S_Tmax", 0.0f},
        {"minimum above the peak", L"S_Tmin", 400.0f},
    };
    constexpr char kRefused[] = "Values Adjust   Config   outside the display limits, not applied";
    const Scene& scene = FindScene("within-range");
    const Image image = PatchImage(scene.patches, MFVideoFormat_P010);
    ASSERT_EQ(AskStatus({{L"Command", box_value(L"LogoControl")}, {L"Data", box_value(0)}}), L"OK");
    Picture uncalibrated;
    {
        Pipeline reference = StartWithService(scene);
        uncalibrated = Playback(reference, image, scene.rpu).Play(2);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(AskStatus({{L"Command", box_value(L"SetCalibrateMode")}, {L"Data", box_value(0)}}), L"OK");
        StoreSetting(row.setting, box_value(row.value));
        ASSERT_EQ(AskStatus({{L"Command", box_value(L"SetCalibrateMode")}}), L"OK");
        Pipeline pipeline = StartWithService(scene);
        Playback playback(pipeline, image, scene.rpu);
        const size_t before = Logged(kRefused);
        EXPECT_TRUE(ShowsOnceLogged(playback, kRefused, [&](const Picture&) { return Logged(kRefused) > before; }))
            << "the values were not refused";
        for (int n = 0; n < kPollFrames; ++n) {
            if (LargestDifference(playback.Next(), uncalibrated) != 0.0f) {
                ADD_FAILURE() << "frame " << playback.played() - 1 << " took the values";
                break;
            }
        }
        EXPECT_EQ(Logged(kRefused), before + 1);
    }
    EXPECT_EQ(Logged("Values Adjust   Config   maxLum"), 0u);
}

// The room's light changes the picture while the picture mode follows it, and only then.
TEST_F(ServiceTest, LightChangeReachesThePictureOnlyInAModeThatFollowsIt) {
    struct Row {
        const wchar_t* mode;
        bool follows;
    };
    const Row rows[] = {{L"SX_Aura", true}, {L"SX_Bright", false}};
    const Scene& scene = FindScene("bright-to-sdr");
    const Image image = PatchImage(scene.patches, MFVideoFormat_P010);
    InstallDisplayProfile(SampleProfile());
    ASSERT_EQ(AskStatus({{L"Command", box_value(L"LogoControl")}, {L"Data", box_value(0)}}), L"OK");
    constexpr float kRoom = 150.0f, kSunlit = 20'000.0f;
    // The light filter settles within a few seconds of media time; a sensor is read once a second.
    constexpr int kSettleFrames = 10 * 24, kReadFrames = 3 * 24;

    for (const Row& row : rows) {
        SCOPED_TRACE(winrt::to_string(row.mode));
        machine::LightSensor sensor;
        sensor.lux = kRoom;
        machine::SetAmbientLightSensor(sensor);
        ASSERT_EQ(AskStatus({{L"Command", box_value(L"SetPictureMode")}, {L"Data", box_value(row.mode)}}), L"OK");
        Pipeline pipeline = StartWithService(scene);
        Playback playback(pipeline, image, scene.rpu);
        Picture settled = playback.Next(), shown = playback.Next();
        while (LargestDifference(shown, settled) > 0 && playback.played() < kSettleFrames) {
            settled = shown;
            shown = playback.Next();
        }
        ASSERT_EQ(LargestDifference(shown, settled), 0.0f) << "the picture never settled";

        sensor.lux = kSunlit;
        machine::SetAmbientLightSensor(sensor);
        const int changed = playback.played();
        float moved = 0;
        while (moved <= kSamePicture && playback.played() < changed + kReadFrames)
            moved = std::max(moved, LargestDifference(playback.Next(), settled));
        EXPECT_EQ(moved > kSamePicture, row.follows) << "largest change " << moved;
    }
}

} // namespace
} // namespace system_test
