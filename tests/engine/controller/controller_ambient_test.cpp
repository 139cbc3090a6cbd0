// The controller's ambient set-up: applying it configures the filter from the current configuration and
// leaves the filter's block for the DM generations that follow.
#include "engine/controller/spx_controller.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// A controller without generators, whose current record and ambient block the test can reach.
class AmbientController : public spx::SpxControllerBase {
public:
    AmbientController() : SpxControllerBase(nullptr, nullptr, 0, 0, true) {}
    void CreateLutGenerators() override {}

    __control_config_t& Current() { return *CurrentConfig().Record(); }
    dm_cvm_ambient_t Output() {
        std::lock_guard lock(m_ambientLock);
        return m_ambientOutput;
    }
};

struct AmbientCase {
    const char* name;
    float mode;     // AmbientMode
    float lux;      // the sample's front illuminance
    float surround; // expected first ambient black, cd/m2
    float reflection;
};

class ControllerAmbient : public ::testing::TestWithParam<AmbientCase> {};

// The worked example of the unsmoothed method: 314.15927 lux over pi with reflections 0.5 and 0.05 give a
// surround of 50 and a reflection of 5; with the ambient mode off the surround is the 5.0 constant.
TEST_P(ControllerAmbient, ApplyingTheSetUpLeavesItsBlockInPlaceOfThePreviousReading) {
    const AmbientCase& row = GetParam();
    AmbientController controller;
    dm_ambient_config_t& setup = controller.Current().ambient_config;
    setup.AmbientMode = row.mode;
    setup.TRearLumScale = 1.0f;
    setup.TFrontLuxScale = 1.0f;
    setup.TScreenReflection = 0.05f;
    setup.TSurroundReflection = 0.5f;
    setup.default_surround = 5.0f;
    setup.toe_offset = 0.0f;
    setup.ALOperationalRate = 250.0f;
    setup.ALThreshold = 0.0f;
    setup.ALFilterMethod = spx::kSxAmbientUnsmoothed;
    controller.Current().ambient_state = {5.0f, row.lux, {0.3127f, 0.329f}};

    // What a sensor reading under the previous picture mode left behind.
    dm_cvm_ambient_t previous{};
    previous.ambient_on = 1.0f;
    previous.tSurroundY = 123.0f;
    previous.tReflectionY = 45.0f;
    controller.SetAmbientOutput(previous);

    ASSERT_EQ(controller.ApplyAmbientConfig(), 0);
    const dm_cvm_ambient_t output = controller.Output();
    EXPECT_EQ(output.ambient_on, row.mode);
    EXPECT_NEAR(output.tSurroundY, row.surround, 1e-4f);
    EXPECT_EQ(output.sSurroundY, 5.0f);
    EXPECT_NEAR(output.tReflectionY, row.reflection, 1e-5f);
    EXPECT_EQ(output.sReflectionY, 0.0f);
    EXPECT_EQ(output.white_x, 0.3127f);
    EXPECT_EQ(output.white_y, 0.329f);
}

INSTANTIATE_TEST_SUITE_P(Modes, ControllerAmbient,
                         ::testing::Values(AmbientCase{"On", 1.0f, 314.15927f, 50.0f, 5.0f},
                                           AmbientCase{"Off", 0.0f, 314.15927f, 5.0f, 0.0f}),
                         [](const ::testing::TestParamInfo<AmbientCase>& row) { return row.param.name; });

} // namespace
