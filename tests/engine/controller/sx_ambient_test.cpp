#include "engine/controller/sx_ambient.h"

#include "platform/machine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace spx;
namespace machine = platform::machine;

constexpr float kPi = 3.1415927f;

// The documented defaults, with the ambient mode on and the first filter method.
dm_ambient_config_t DefaultSetup() {
    dm_ambient_config_t setup{};
    setup.AmbientMode = 1.0f;
    setup.TRearLumScale = 1.0f;
    setup.TFrontLuxScale = 1.0f;
    setup.TScreenReflection = 0.05f;
    setup.TSurroundReflection = 0.5f;
    setup.default_surround = 5.0f;
    setup.toe_offset = 0.0f;
    setup.ALDelayMilliSec = 3000.0f;
    setup.ALResponseRise = 1.0f / 48.0f;
    setup.ALResponseFall = 1.0f / 48.0f;
    setup.ALOperationalRate = 250.0f;
    setup.ALThreshold = 0.0f;
    setup.ALFilterMethod = kSxAmbientSmoothLux;
    return setup;
}

dm_ambient_state_t Sample(float lux, float rear = 5.0f) {
    return {rear, lux, {0.3127f, 0.329f}};
}

// A filter fed with timestamps from the machine's tick count, on a stopped clock that the test moves.
class AmbientFilter : public ::testing::Test {
protected:
    void SetUp() override {
        machine::StopClock();
        machine::AttachDebugger();
        SxAmbientCreate(filter);
    }
    void TearDown() override {
        machine::DetachDebugger();
        machine::StartClock();
    }

    void Configure(const dm_ambient_config_t& setup) { SxAmbientConfigure(filter, &setup); }

    // Lets `ms` pass and feeds the sample at the new time.
    void FeedAfter(int64_t ms, const dm_ambient_state_t& sample) {
        machine::AdvanceClock(std::chrono::milliseconds(ms));
        SxAmbientUpdate(filter, &sample, static_cast<int64_t>(GetTickCount64()));
    }

    const dm_cvm_ambient_t& Output() const { return *SxAmbientGetOutput(filter); }

    bool Logged(const std::string& text) const {
        for (const std::string& line : machine::DebuggerOutput()) {
            if (line.find(" : W : SxAmbient : " + text + "\n") != std::string::npos) return true;
        }
        return false;
    }

    SxAmbientHolder filter;
};

TEST_F(AmbientFilter, CreationConfiguresTheDefaults) {
    const dm_ambient_config_t expected = [] {
        dm_ambient_config_t setup = DefaultSetup();
        setup.AmbientMode = 0.0f;
        return setup;
    }();
    const SxAmbientFilter& state = *filter;
    EXPECT_EQ(std::memcmp(&state.setup, &expected, sizeof expected), 0);
    EXPECT_EQ(state.windowLength, 25);
    EXPECT_EQ(state.curve1Valid, 0u);
    EXPECT_EQ(state.lastTimestamp, 0);
}

TEST_F(AmbientFilter, RateAndDelayGiveTheWindow) {
    struct Row {
        float delay, rate;
        int32_t window;
        float rateUsed;
        bool warns;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        {3000, 250, 25, 250, false}, {0, 250, 1, 250, false},      {200000, 16, 601, 16, false},
        {3000, 10, 375, 16, false},  {3000, 5000, 7, 1000, false}, {3000, 0, 25, 250, true},
        {3000, nan, 375, 16, false}, {-1000, 250, 1, 250, false},  {nan, 250, 1, 250, false},
    };
    for (const Row& row : rows) {
        machine::AttachDebugger();
        dm_ambient_config_t setup = DefaultSetup();
        setup.ALDelayMilliSec = row.delay;
        setup.ALOperationalRate = row.rate;
        Configure(setup);
        EXPECT_EQ(filter->windowLength, row.window) << row.delay << " ms at " << row.rate;
        EXPECT_EQ(filter->setup.ALOperationalRate, row.rateUsed) << row.rate;
        EXPECT_EQ(Logged("SX Ambient invalid alOperationalRate_ms -resetting to 5fps "), row.warns) << row.rate;
    }
}

TEST_F(AmbientFilter, SmoothsTowardTheWindowMedianInPqAtTheRiseAndFallRates) {
    dm_ambient_config_t setup = DefaultSetup();
    setup.ALResponseFall = 1.0f / 96.0f; // 0.0625 per step of 250 ms; the rise is 0.125
    Configure(setup);
    const float dim = 100 * kPi;    // lux of a 100 cd/m2 white surround
    const float bright = 400 * kPi; // 400 cd/m2

    // The first sample fills the window of 25.
    FeedAfter(1000, Sample(dim));
    EXPECT_FLOAT_EQ(Output().tSurroundY, 50.0f);
    EXPECT_FLOAT_EQ(Output().tReflectionY, 5.0f);
    EXPECT_FLOAT_EQ(Output().sSurroundY, 5.0f);
    EXPECT_FLOAT_EQ(Output().sReflectionY, 0.0f);
    EXPECT_FLOAT_EQ(Output().white_x, 0.3127f);
    EXPECT_FLOAT_EQ(Output().white_y, 0.329f);
    EXPECT_EQ(Output().ambient_on, 1.0f);

    // One bright sample of 25 leaves the median where it was.
    FeedAfter(250, Sample(bright));
    EXPECT_NEAR(Output().tSurroundY, 50.0f, 0.01f);

    // Twelve more periods make the bright ones the majority: 12 rising steps from PQ(314.16) toward
    // PQ(1256.6), 1 - (1 - 0.125)^12 of the way, decode to 952.61 lux and a surround of 151.61 cd/m2.
    FeedAfter(3000, Sample(bright));
    EXPECT_NEAR(Output().tSurroundY, 151.612f, 0.05f);
    EXPECT_NEAR(Output().tReflectionY, 15.1612f, 0.005f);

    // Thirteen dim periods bring the median back: falling steps at 0.0625 give 509.07 lux.
    FeedAfter(3250, Sample(dim));
    EXPECT_NEAR(Output().tSurroundY, 81.020f, 0.05f);
    EXPECT_NEAR(Output().tReflectionY, 8.1020f, 0.005f);
}

TEST_F(AmbientFilter, SmoothingFactorAboveOneIsHeldAtOne) {
    // A response of 1.0 at 250 ms would be a factor of 6 per step and swing the output further each step;
    // at 1 the output lands on the median.
    dm_ambient_config_t setup = DefaultSetup();
    setup.ALResponseRise = 1.0f;
    setup.ALResponseFall = 1.0f;
    Configure(setup);
    FeedAfter(1000, Sample(100 * kPi));
    FeedAfter(3250, Sample(400 * kPi));
    EXPECT_NEAR(Output().tSurroundY, 200.0f, 0.05f);
    EXPECT_NEAR(Output().tReflectionY, 20.0f, 0.005f);
}

TEST_F(AmbientFilter, EachMethodDerivesSurroundAndReflectionFromLuxAndRear) {
    struct Row {
        int32_t method;
        float mode, frontScale, rearScale, lux, rear;
        float surround, reflection; // output words 1 and 3
    };
    const Row rows[] = {
        {kSxAmbientUnsmoothed, 1, 1, 1, 314.15927f, 5, 50, 5},
        {kSxAmbientSmoothLux, 1, 1, 1, 314.15927f, 5, 50, 5},
        {kSxAmbientSmoothDerived, 1, 1, 1, 314.15927f, 5, 50, 5},
        {kSxAmbientUnsmoothed, 0, 1, 1, 314.15927f, 5, 5, 0}, // ambient off: the default surround
        {kSxAmbientUnsmoothed, 0.5f, 1, 1, 314.15927f, 5, 27.5f, 2.5f},
        {kSxAmbientUnsmoothed, 1, 1, 1, 0, 0, 5, 0},              // no rear reading: 5 cd/m2
        {kSxAmbientUnsmoothed, 1, 1, 1, 314.15927f, 80, 80, 5},   // the rear luminance dominates
        {kSxAmbientUnsmoothed, 1, 2, 3, 314.15927f, 40, 120, 10}, // both scaled
    };
    for (const Row& row : rows) {
        SxAmbientCreate(filter);
        dm_ambient_config_t setup = DefaultSetup();
        setup.ALFilterMethod = row.method;
        setup.AmbientMode = row.mode;
        setup.TFrontLuxScale = row.frontScale;
        setup.TRearLumScale = row.rearScale;
        Configure(setup);
        FeedAfter(1000, Sample(row.lux, row.rear));
        EXPECT_NEAR(Output().tSurroundY, row.surround, 1e-4f) << "method " << row.method << " mode " << row.mode;
        EXPECT_NEAR(Output().tReflectionY, row.reflection, 1e-5f) << "method " << row.method << " mode " << row.mode;
        EXPECT_EQ(Output().ambient_on, row.mode);
    }
}

TEST_F(AmbientFilter, HysteresisIgnoresChangesWithinTheThreshold) {
    dm_ambient_config_t setup = DefaultSetup();
    setup.ALFilterMethod = kSxAmbientUnsmoothed;
    setup.ALThreshold = 0.1f;
    Configure(setup);
    const float rears[] = {100, 105, 111, 105};
    const float held[] = {100, 100, 111, 111};
    for (int i = 0; i < 4; ++i) {
        FeedAfter(250, Sample(0, rears[i]));
        EXPECT_FLOAT_EQ(Output().tSurroundY, held[i]) << "rear " << rears[i];
    }
}

TEST_F(AmbientFilter, LuxCurvesApplyOnlyWhenTheyRiseStrictly) {
    struct Row {
        float actual1Step;  // the sensor-1 curve maps 20 i to actual1Step i
        float actual2Step;  // the sensor-2 curve maps 20 i to actual2Step i
        int32_t secondType; // 0: the second sensor measures the rear luminance
        float lux, rear;
        float surround;
    };
    const Row rows[] = {
        {40, 0, 0, 50 * kPi, 5, 50},       // lux doubled by curve 1
        {0, 0, 0, 50 * kPi, 5, 25},        // a flat curve is not used
        {40, 0, 0, 300 * kPi, 5, 70.028f}, // past the last breakpoint the curve holds its end, 440 lux
        {0, 60, 0, 0, 10, 30},             // rear tripled by curve 2
        {0, 60, 1, 0, 10, 10},             // but not for another kind of second sensor
    };
    for (const Row& row : rows) {
        SxAmbientCreate(filter);
        dm_ambient_config_t setup = DefaultSetup();
        setup.ALFilterMethod = kSxAmbientUnsmoothed;
        setup.ALSecondSensorType = row.secondType;
        for (int i = 0; i < 12; ++i) {
            setup.ALSensor1LuxLut[i] = setup.ALSensor2LuxLut[i] = 20.0f * i;
            setup.ALActual1LuxLut[i] = row.actual1Step * i;
            setup.ALActual2LuxLut[i] = row.actual2Step * i;
        }
        Configure(setup);
        EXPECT_EQ(filter->curve1Valid, row.actual1Step > 0 ? 1u : 0u);
        EXPECT_EQ(filter->curve2Valid, row.actual2Step > 0 ? 1u : 0u);
        FeedAfter(1000, Sample(row.lux, row.rear));
        EXPECT_NEAR(Output().tSurroundY, row.surround, 1e-3f) << row.actual1Step << " " << row.actual2Step;
    }
}

TEST_F(AmbientFilter, UnknownMethodLogsAndChangesNothingButTheTimestamp) {
    dm_ambient_config_t setup = DefaultSetup();
    setup.ALFilterMethod = 7;
    Configure(setup);
    FeedAfter(1000, Sample(314.15927f));
    EXPECT_TRUE(Logged("Invalid FILTER_MODE"));
    EXPECT_EQ(Output().tSurroundY, 0.0f);
    EXPECT_EQ(Output().tReflectionY, 0.0f);
    EXPECT_EQ(filter->lastTimestamp, static_cast<int64_t>(GetTickCount64()));
}

TEST_F(AmbientFilter, NoSampleOrNoWholePeriodKeepsTheTimestampAndEarlierTimeMovesItBack) {
    Configure(DefaultSetup());
    FeedAfter(1000, Sample(100 * kPi));
    const int64_t first = filter->lastTimestamp;

    machine::AdvanceClock(std::chrono::milliseconds(1000));
    SxAmbientUpdate(filter, nullptr, static_cast<int64_t>(GetTickCount64()));
    EXPECT_EQ(filter->lastTimestamp, first);

    const dm_ambient_state_t bright = Sample(400 * kPi);
    SxAmbientUpdate(filter, &bright, first + 249);
    EXPECT_EQ(filter->lastTimestamp, first);
    EXPECT_FLOAT_EQ(Output().tSurroundY, 50.0f);

    // Going back: no ring writes, no smoothing, the output re-encoded as it was.
    SxAmbientUpdate(filter, &bright, first - 500);
    EXPECT_EQ(filter->lastTimestamp, first - 500);
    EXPECT_NEAR(Output().tSurroundY, 50.0f, 0.01f);
}

TEST_F(AmbientFilter, ShortenedWindowTakesNewSamplesInsideIt) {
    dm_ambient_config_t setup = DefaultSetup();
    setup.ALResponseRise = setup.ALResponseFall = 1.0f; // the output is the median
    Configure(setup);
    FeedAfter(1000, Sample(100 * kPi));
    FeedAfter(3250, Sample(200 * kPi)); // 13 of 25 entries
    EXPECT_NEAR(Output().tSurroundY, 100.0f, 0.05f);

    setup.ALDelayMilliSec = 1000; // a window of 9
    Configure(setup);
    ASSERT_EQ(filter->windowLength, 9);
    FeedAfter(1250, Sample(400 * kPi)); // 5 of 9 entries
    EXPECT_NEAR(Output().tSurroundY, 200.0f, 0.05f);
}

TEST_F(AmbientFilter, TimestampZeroAfterAConfigureRefillsTheWindowEachTime) {
    Configure(DefaultSetup());
    filter->lastTimestamp = 0;
    const dm_ambient_state_t first = Sample(100 * kPi), second = Sample(400 * kPi);
    SxAmbientUpdate(filter, &first, 0);
    EXPECT_FLOAT_EQ(Output().tSurroundY, 50.0f);
    SxAmbientUpdate(filter, &second, 0);
    EXPECT_FLOAT_EQ(Output().tSurroundY, 200.0f);
    EXPECT_EQ(filter->lastTimestamp, 0);
}

TEST(AmbientFilterHolder, EmptyHolderIsLeftAlone) {
    SxAmbientHolder empty;
    const dm_ambient_state_t sample = Sample(1.0f);
    SxAmbientConfigure(empty, nullptr);
    SxAmbientUpdate(empty, &sample, 1000);
    EXPECT_EQ(SxAmbientGetOutput(empty), nullptr);
    SxAmbientCreate(empty);
    EXPECT_NE(SxAmbientGetOutput(empty), nullptr);
    SxAmbientDestroy(empty);
    EXPECT_EQ(empty, nullptr);
}

} // namespace
