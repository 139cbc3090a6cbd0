#include "player/play/machine_setup.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/machine.h"

namespace player {

namespace {

// The display's profile lies in the system colour directory, where the runtime finds the profiles it reports.
constexpr char kColourDirectory[] = "C:\\Windows\\System32\\spool\\drivers\\color\\";
constexpr char kProfileName[] = "spectrane-play-display.icm";

std::string InstallProfile(const std::string& file) {
    namespace fs = std::filesystem;
    const fs::path target = platform::machine::LinuxPath(std::string(kColourDirectory) + kProfileName);
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return file + ": no such profile file";
    fs::create_directories(target.parent_path(), error);
    fs::copy_file(file, target, fs::copy_options::overwrite_existing, error);
    if (error) return file + ": cannot install the profile: " + error.message();
    return {};
}

} // namespace

std::string DescribeMachine(const Options& options) {
    auto& graphics = platform::machine::GraphicsMachine();
    graphics.adapter = platform::machine::Adapter::Gpu;
    graphics.videoProcessor = options.videoProcessor;

    platform::machine::DisplayColour colour;
    colour.maxLuminance = options.display.peak;
    colour.minLuminance = options.display.minimum;
    std::copy(std::begin(options.display.primaries), std::end(options.display.primaries), colour.primaries);
    if (!options.profile.empty()) {
        std::string error = InstallProfile(options.profile);
        if (!error.empty()) return error;
        colour.profileFile = kProfileName;
    }
    platform::machine::SetInternalDisplayColour(colour);

    platform::machine::LightSensor sensor;
    sensor.present = options.lux.has_value();
    sensor.lux = options.lux.value_or(0.0f);
    platform::machine::SetAmbientLightSensor(sensor);
    return {};
}

} // namespace player
