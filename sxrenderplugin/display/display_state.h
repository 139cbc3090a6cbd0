#pragma once

// The transform's picture of the display it renders for: the three targets that feed the engine (built-in,
// the display's advanced-colour report, the panel record of its colour profile), the display monitor it is
// on, and the panel records that fit this device. The rules that pick among them run over these records and
// a DisplayEngine, so that they hold with or without a controller.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <windows.h>

#include "dmlib/config/icc_blob.h"
#include "sxrenderplugin/effect/display_target.h"

// The display the output goes to, and the targets derived from its reports and its profile.
struct DisplayState {
    uint8_t m_monitorInfoValid = 0;
    LPWSTR m_pDisplayPath = nullptr; // task memory
    int32_t m_monitorKind = 3;       // DisplayMonitorConnectionKind; 3 also while no monitor was reported
    int32_t m_prevMonitorKind = 3;
    uint8_t m_prevExtMonitorSX = 0xFF; // 0xFF: not reported yet
    uint8_t mIsExtMonitorSX = 0xFF;
    DisplayTarget m_defaultTarget;
    DisplayTarget m_colorInfoTarget;
    DisplayTarget m_iccTarget;
    DisplayTarget m_currentTarget; // the target last written to the engine

    // Internal when the monitor says so, or while no monitor has been reported.
    bool Internal() const { return m_monitorKind == 0 || !m_monitorInfoValid; }
    // The last report brought the output back to the panel from an external display.
    bool BackOnPanel() const {
        constexpr int32_t kNotReported = 3;
        return Internal() && m_prevMonitorKind != 0 && m_prevMonitorKind != kNotReported;
    }
};

// The panel's colour profile and the panel records that match this device.
struct ProfileState {
    std::wstring m_deviceIdentity; // manufacturer*product*SKU
    uint8_t ModelMatchIcc = 0;
    int32_t m_sdrModelIndex = -1;
    int32_t m_pqModelIndex = -1;
    icc_mode_info_t m_pqModeInfo{};
    uint8_t m_iccPending = 1; // no profile with the private tag has been read yet
    std::string m_pqConfigBase = "C:\\Windows\\System32\\spool\\drivers\\color\\PQconfig";
    std::string m_pqConfigPath = "C:\\Windows\\System32\\spool\\drivers\\color\\PQconfig.sx";
    std::string m_pqOverridePath = "C:\\Windows\\System32\\spool\\drivers\\color\\PQoverride.sx";
    uint8_t m_overrideExists = 0;
    // The search came to the panel's own file before the service had named the panel.
    uint8_t m_panelFileAwaitsIdentity = 0;
    std::unique_ptr<uint8_t[]> m_pNorvaleICCBlock; // private-tag bytes of the profile in use
    uint32_t m_norvaleICCBlockSize = 0;

    std::span<const uint8_t> Blob() const { return {m_pNorvaleICCBlock.get(), m_norvaleICCBlockSize}; }
    void StoreBlob(std::span<const uint8_t> bytes);
    void ReleaseBlob() {
        m_pNorvaleICCBlock.reset();
        m_norvaleICCBlockSize = 0;
    }
};

namespace sxdisplay {

// Output transfer functions (MFVideoTransferFunction) that decide the target.
constexpr uint32_t kTransferBt709 = 1;     // MFVideoTransFunc_10: linear light, absolute
constexpr uint32_t kTransferSrgb = 7;      // MFVideoTransFunc_sRGB
constexpr uint32_t kTransferPq = 15;       // MFVideoTransFunc_2084
constexpr uint32_t kTransferRelative = 17; // MFVideoTransFunc_10_rel: linear light relative to SDR white

// PQ output: the 10-bit PQ surface and the absolute linear-light surface, which the compositor maps to PQ.
constexpr bool IsPqOutput(uint32_t eotf) {
    return eotf == kTransferPq || eotf == kTransferBt709;
}

// Raw values of the engine's target transfer parameter.
constexpr uint32_t kEngineEotfPower = 1;
constexpr uint32_t kEngineEotfPq = 2;

constexpr float kMinValidPeak = 100.0f;     // cd/m2: a report below this is not a display's peak
constexpr float kMaxValidMinimum = 1.0f;    // cd/m2: a black level above this is not believed
constexpr float kBrightnessStep = 1.0f;     // cd/m2: smaller peak changes are ignored
constexpr float kIdentityTolerance = 1e-6f; // L1 distance of an equalisation matrix from the identity

inline constexpr float kBt2020Primaries[8] = {0.708f, 0.292f, 0.170f, 0.797f, 0.131f, 0.046f, 0.3127f, 0.329f};

// What the display concern needs of the engine controller: staged writes, reads of the committed
// configuration, the commit, and the panel and ambient set-ups.
class DisplayEngine {
public:
    virtual ~DisplayEngine() = default;
    virtual void SetParam(uint32_t key, const float* values) = 0;
    virtual int32_t GetParam(uint32_t key, float* out) = 0; // room for kDmParamMaxFloats
    virtual void Commit() = 0;
    virtual uint32_t ApplyIccMode(std::span<const uint8_t> blob, uint32_t pictureMode, uint32_t modeRecord) = 0;
    // Configures the ambient filter from the staged set-up and marks its output valid.
    virtual void ApplyAmbientConfig() = 0;
    // The host's white-point reset for a MEL stream: 0 when it reset the white point, -1 otherwise.
    virtual int32_t WhitePointAdjust() = 0;
};

// The transfer functions of the current and the previous output.
struct OutputKind {
    uint32_t eotf = 0;
    uint32_t prevEotf = 0;
    bool Pq() const { return IsPqOutput(eotf); }
};

// The target rules. engine may be null: then they choose and log but write nothing.
void UpdateOnDisplayChange(DisplayState& display, const ProfileState& profile, OutputKind output,
                           DisplayEngine* engine);
void UpdateOnEotfChange(DisplayState& display, OutputKind output, DisplayEngine* engine);
bool HandlePQ(OutputKind output, DisplayEngine* engine);
bool SetContainerPrimariesWithRgbEq(const DisplayState& display, OutputKind output, DisplayEngine* engine);

// What SetOutputDevice takes from the display's advanced-colour information.
struct AdvancedColor {
    float maxLum = 0.0f; // cd/m2
    float minLum = 0.0f; // cd/m2
    float primaries[8] = {};
};

// Steps under the transform lock: records a valid report, writes and commits it unless the override profile
// stands; an invalid one resets the colour-information and profile targets to the defaults.
void ApplyAdvancedColor(DisplayState& display, const ProfileState& profile, OutputKind output,
                        const AdvancedColor& report, DisplayEngine* engine);
// A brightness change of the display: true when the peak moved and the engine was updated and committed.
bool ApplyBrightnessChange(DisplayState& display, const ProfileState& profile, OutputKind output, float maxLum,
                           DisplayEngine* engine);

// Calibration mode of the companion service: its peak, minimum, gamma and primaries become the target and are
// committed, with the transfer and container parameters of the output; the reset commits the built-in target
// with gamma 2.2 in the same way.
void ApplyCalibration(DisplayState& display, OutputKind output, const DisplayTarget& calibration,
                      DisplayEngine& engine);
void ResetCalibration(DisplayState& display, OutputKind output, DisplayEngine& engine);

// A display-monitor report: true when the display changed enough for the target and the logo to be decided
// again.
bool RecordMonitorReport(DisplayState& display, int32_t connectionKind, bool supportsSx);

// The logo decision: 0 when the logo clock is to restart, -1, -2 or -3 when the logo is to stop.
int32_t DecideLogo(const DisplayState& display, const ProfileState& profile, OutputKind output);

// Panel records of the blob that fit the device; false (logged) when none fits for gamma output.
bool ProcessBlobData(ProfileState& profile, std::span<const uint8_t> blob);
// Applies picture mode displayMode of the matched record; releases a blob without a match. Sets
// lastDisplayMode and the ambient state when an engine exists.
struct AmbientState {
    bool sensorExists = false;
    uint8_t* enabled = nullptr;      // m_ambientEnabled
    int32_t* pushInterval = nullptr; // m_ambientPushInterval, 100 ns
};
void CommitIccMode(DisplayState& display, ProfileState& profile, OutputKind output, uint32_t displayMode,
                   int32_t& lastDisplayMode, AmbientState ambient, DisplayEngine* engine);
int32_t ModelConfiguration(DisplayState& display, const ProfileState& profile, int32_t modeRecord, uint32_t pictureMode,
                           DisplayEngine* engine);

} // namespace sxdisplay
