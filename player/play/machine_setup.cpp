#include "player/play/machine_setup.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/machine.h"

namespace player {

namespace {

// The display's profile lies in the system colour directory, where the runtime finds the profiles it reports.
constexpr char kColourDirectory[] = "C:\\Windows\\System32\\spool\\drivers\\color\\";
constexpr char kProfileName[] = "spectrane-play-display.icm";

// Installed as the machine's own files are written: never through a link that stands at the profile's name.
std::string InstallProfile(const std::string& file) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (!std::filesystem::exists(status)) return file + ": no such profile file";
    if (std::filesystem::is_directory(status)) return file + ": is a folder, not a profile";
    if (!std::filesystem::is_regular_file(status)) return file + ": is not a regular file";
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) return file + ": cannot read the profile";
    std::string fault = platform::machine::WriteMachineFile(std::string(kColourDirectory) + kProfileName, bytes);
    if (!fault.empty()) return file + ": cannot install the profile: " + fault;
    return {};
}

} // namespace

std::string DescribeMachine(const Options& options) {
    // A home that other users can change is not used at all: they could have planted what we would run or
    // laid links where we would write.
    if (std::string problem = platform::machine::HomeProblem(); !problem.empty())
        return "refusing to start: " + problem;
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
