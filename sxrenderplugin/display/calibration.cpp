// The companion's calibration values as the target display: they replace the display's own while the service
// is in calibration mode, and the built-in target comes back when it ends.
#include <cstring>

#include "dmlib/config/dm_config.h"
#include "sxrenderplugin/display/display_state.h"

namespace sxdisplay {

namespace {

constexpr float kDefaultGamma = 2.2f;

// Writing the panel primaries zeroes the container primaries and switches RGB equalisation off, so the
// transfer and container parameters are set again before the commit; otherwise PQ output would leave its
// BT.2020 container.
void WriteTarget(DisplayState& display, OutputKind output, const DisplayTarget& target, float gamma,
                 DisplayEngine& engine) {
    DisplayTarget& current = display.m_currentTarget;
    current.maxLum = target.maxLum;
    current.minLum = target.minLum;
    std::memcpy(current.primaries, target.primaries, sizeof current.primaries);
    engine.SetParam(dm_key::pmxl, &current.maxLum);
    engine.SetParam(dm_key::pmnl, &current.minLum);
    engine.SetParam(dm_key::pgam, &gamma);
    engine.SetParam(dm_key::pclp, current.primaries);
    UpdateOnEotfChange(display, output, &engine);
    engine.Commit();
}

} // namespace

void ApplyCalibration(DisplayState& display, OutputKind output, const DisplayTarget& calibration,
                      DisplayEngine& engine) {
    WriteTarget(display, output, calibration, calibration.gamma, engine);
}

void ResetCalibration(DisplayState& display, OutputKind output, DisplayEngine& engine) {
    WriteTarget(display, output, display.m_defaultTarget, kDefaultGamma, engine);
}

} // namespace sxdisplay
