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
    set.ambient.AmbientMode = kAmbientOn;
    set.ambient.ALOperationalRate = kAmbientRateMs;
    set.modes = PictureModes();
    return set;
}

} // namespace

std::vector<uint8_t> Write() {
    // The mode record fits the device whose identity is manufacturer, product name and SKU joined by '*'.
    const platform::machine::DeviceIdentity device;
    const std::string identity =
        device.systemManufacturer + "*" + device.systemProductName + "*" + device.systemSku;
    icc_writer::Blob blob;
    // The same panel serves gamma output and, through its PQ record, PQ output.
    blob.records = {{identity, 0, false}, {identity + "(PQ)", 1, false}};
    blob.dataSets = {PanelDataSet(), PanelDataSet()};
    return icc_writer::WriteProfileWithBlob(icc_writer::WriteBlob(blob));
}

} // namespace sample_profile
