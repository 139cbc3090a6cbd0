#include "player/profiles/sample_profile.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/machine/display.h"
#include "player/authoring/icc_profile_writer.h"

namespace sample_profile {

namespace {

// The panel: a 500 cd/m2 P3 display with a deep black, as the player's default display reports itself.
constexpr float kPanelPeak = 500.0f;
constexpr float kPanelMinimum = 0.05f;
constexpr float kAmbientOn = 1.0f;
constexpr float kAmbientRateMs = 100.0f;
// The room as the panel sees it: the sensor reads the light falling on the screen, a matte bezel and wall
// send back half of it, the glass 5 %. The filter takes the median of half a second and follows it within a
// few steps, quickly enough to see in a short clip.
constexpr float kScreenReflection = 0.05f;
constexpr float kSurroundReflection = 0.5f;
constexpr float kAmbientDelayMs = 500.0f;
constexpr float kAmbientResponse = 0.25f;

// The settings service's picture modes, in its order: dark, bright, vivid and Aura. Each changes the picture
// in a way one can see: dark lowers the peak, vivid widens the gamut and steepens the gamma, Aura follows
// the room's light.
std::vector<icc_writer::PictureMode> PictureModes() {
    icc_writer::PictureMode dark{"SX_Dark"};
    dark.peakScale = 0.4f;
    dark.gammaDelta = 0.2f;
    icc_writer::PictureMode bright{"SX_Bright"};
    icc_writer::PictureMode vivid{"SX_Vivid"};
    vivid.gammaDelta = -0.2f;
    const float wider[8] = {0.01f, -0.01f, -0.01f, 0.01f, 0.0f, -0.005f, 0.0f, 0.0f};
    std::copy(std::begin(wider), std::end(wider), vivid.primariesDelta);
    icc_writer::PictureMode aura{"SX_Aura"};
    aura.ambient = true;
    return {dark, bright, vivid, aura};
}

icc_writer::DataSet PanelDataSet() {
    icc_writer::DataSet set;
    set.peak = kPanelPeak;
    set.minimum = kPanelMinimum;
    icc_writer::Ambient& ambient = set.ambient;
    ambient.AmbientMode = kAmbientOn;
    ambient.TRearLumScale = 1.0f;
    ambient.TFrontLuxScale = 1.0f;
    ambient.TScreenReflection = kScreenReflection;
    ambient.TSurroundReflection = kSurroundReflection;
    ambient.ALDelayMilliSec = kAmbientDelayMs;
    ambient.ALResponseRise = kAmbientResponse;
    ambient.ALResponseFall = kAmbientResponse;
    ambient.ALOperationalRate = kAmbientRateMs;
    set.modes = PictureModes();
    return set;
}

} // namespace

std::vector<uint8_t> Write() {
    // The mode record fits the device whose identity is manufacturer, product name and SKU joined by '*'.
    const platform::machine::DeviceIdentity device;
    const std::string identity = device.systemManufacturer + "*" + device.systemProductName + "*" + device.systemSku;
    icc_writer::Blob blob;
    // The same panel serves gamma output and, through its PQ record, PQ output. Both records let the panel's
    // ambient settings apply, so that a picture mode that asks for them follows the room's light.
    blob.records = {{identity, 0, true}, {identity + "(PQ)", 1, true}};
    blob.dataSets = {PanelDataSet(), PanelDataSet()};
    return icc_writer::WriteProfileWithBlob(icc_writer::WriteBlob(blob));
}

} // namespace sample_profile
