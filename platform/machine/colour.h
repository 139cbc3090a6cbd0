#pragma once

// The described machine's internal display as the runtime reports its colours, the colour profile it hands
// out for it, and the ambient-light sensor.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::machine {

struct DisplayColour {
    float maxLuminance = 500.0f;                                                       // cd/m2
    float minLuminance = 0.05f;                                                        // cd/m2
    float primaries[8] = {0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.3127f, 0.329f}; // R, G, B, white x, y
    int32_t colorKind = 0;                                                             // AdvancedColorKind
    float sdrWhiteLevel = 80.0f;                                                       // cd/m2
    bool hdr10Supported = false;
    bool wideColorAvailable = false;
    bool highDynamicRangeAvailable = false;
    // The display's colour profile: a file of the system colour directory; empty for none.
    std::string profileFile;
    // Machine time that reading the profile takes before its operation completes, in ms.
    uint32_t profileReadMs = 0;
    // The read has ended before the caller registers its completion (a profile the system had at hand), so
    // that the completion runs on the caller's thread.
    bool profileReadFinished = false;
    // A failure code that the profile request itself returns, as when the display has gone; 0 for none.
    int32_t profileRequestFailure = 0;
};

// Copies under the layer's lock, so that a test may change them while the runtime's threads read them.
DisplayColour InternalDisplayColour();
void SetInternalDisplayColour(const DisplayColour& colour);

struct LightSensor {
    bool present = true;
    float lux = 150.0f;
    uint32_t minimumReportIntervalMs = 16;
    bool readingFails = false; // GetCurrentReading gives no reading
    uint32_t readMs = 0;       // machine time that GetCurrentReading takes, in ms
};

LightSensor AmbientLightSensor();
void SetAmbientLightSensor(const LightSensor& sensor);

} // namespace platform::machine

struct IUnknown;

namespace platform::machine {

// The output device that the video pipeline hands a video effect: the internal display's information. The
// caller owns the one reference.
IUnknown* NewDisplayInformation();
// Tells every display information made so far that its advanced-colour information changed; the handlers run
// on a thread of the runtime, and this returns once they have, with the number of handlers that were called.
size_t RaiseAdvancedColorInfoChanged();

} // namespace platform::machine

namespace platform::machine {

// Whether the display monitor with this interface identifier reports that it takes Spectrane video.
bool MonitorSupportsSpectrane(const std::string& deviceId);
void SetMonitorSupportsSpectrane(const std::string& deviceId, bool supports);

} // namespace platform::machine
