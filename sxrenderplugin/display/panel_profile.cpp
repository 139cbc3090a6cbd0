// The panel records of the colour profile's private tag: which ones fit this device, and applying the
// user's picture mode of the fitting record to the engine.
#include <cstring>
#include <optional>

#include "dmlib/config/dm_config.h"
#include "dmlib/config/dm_settings.h"
#include "sxrenderplugin/display/display_state.h"
#include "sxrenderplugin/display/panel_match.h"
#include "sxrenderplugin/logging/logger.h"

void ProfileState::StoreBlob(std::span<const uint8_t> bytes) {
    m_pNorvaleICCBlock = std::make_unique<uint8_t[]>(bytes.size());
    if (!bytes.empty()) std::memcpy(m_pNorvaleICCBlock.get(), bytes.data(), bytes.size());
    m_norvaleICCBlockSize = static_cast<uint32_t>(bytes.size());
}

namespace sxdisplay {

namespace {

constexpr int32_t kPictureModesListed = 5;
constexpr size_t kAmbientModeWord = 0;
constexpr size_t kOperationalRateWord = 10; // ms
constexpr float kUnitsPerMillisecond = 10000.0f;

std::string EntryName(const uint8_t* entry) {
    return std::string(icc_entry_name(entry));
}

// The ambient push interval (100 ns) for a sampling rate in ms. The rate comes from the display's profile: one
// outside the limits that a configuration file may set, or not a number, gives none, and the interval stays.
std::optional<int32_t> PushInterval(float rateMs) {
    for (const dm_setting_t& row : dm_settings_table) {
        if (std::strcmp(row.name, "ALOperationalRate") != 0) continue;
        if (!(rateMs >= row.minimum && rateMs <= row.maximum)) return std::nullopt;
        return static_cast<int32_t>(rateMs * kUnitsPerMillisecond);
    }
    return std::nullopt;
}

} // namespace

bool ProcessBlobData(ProfileState& profile, std::span<const uint8_t> blob) {
    if (!PanelHeaderValid(blob)) return false;
    const PanelMatch match = MatchPanelRecords(blob, profile.m_deviceIdentity);
    if (match.sdr < 0) {
        if (match.pq >= 0) SPX_LOG(spx::LogLevel::Error, L"SDR/Gamma model does not exist, but HDR/PQ model exist");
        SPX_LOG(spx::LogLevel::Error, L"Required model %s NOT FOUND", profile.m_deviceIdentity.c_str());
        return false;
    }
    profile.m_sdrModelIndex = match.sdr;
    profile.ModelMatchIcc = 1;
    for (int32_t j = 0; j < kPictureModesListed; ++j) {
        if (const uint8_t* entry = icc_profile_get_picture_mode(blob, j, match.sdr))
            SPX_LOG(spx::LogLevel::Info, L"ICC Mode Names   %S", EntryName(entry).c_str());
    }
    profile.m_pqModelIndex = match.pq;
    if (match.pq >= 0) {
        icc_mode_info_t& info = profile.m_pqModeInfo;
        icc_profile_get_mode_info(blob, &info, match.pq);
        for (int32_t k = 0; k < info.picture_mode_count; ++k) {
            const icc_picture_mode_info_t& mode = info.picture_modes[k];
            const std::string name(mode.name, strnlen(mode.name, sizeof mode.name));
            const float* p = mode.primaries;
            SPX_LOG(spx::LogLevel::Info, L"type Icc Picture Mode %d  : %S scale=%f", k, name.c_str(), mode.scale);
            SPX_LOG(spx::LogLevel::Info, L"type Icc mode=%S minLum=%f maxLum=%f prim={%f %f %f %f %f %f %f %f}",
                    name.c_str(), mode.minimum, mode.peak, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
        }
    }
    return true;
}

void CommitIccMode(DisplayState& display, ProfileState& profile, OutputKind output, uint32_t displayMode,
                   int32_t& lastDisplayMode, AmbientState ambient, DisplayEngine* engine) {
    // An external display takes no picture mode of the panel: the mode counts as handled, so that the change is
    // logged once, and the display's return to the panel asks for it again.
    if (!display.Internal()) {
        lastDisplayMode = static_cast<int32_t>(displayMode);
        return;
    }
    if (!profile.ModelMatchIcc) {
        profile.ReleaseBlob();
        return;
    }
    if (!engine) return;

    const int32_t record = output.Pq() ? profile.m_pqModelIndex : profile.m_sdrModelIndex;
    const int32_t result = ModelConfiguration(display, profile, record, displayMode, engine);
    UpdateOnDisplayChange(display, profile, output, engine);
    if (ambient.sensorExists) {
        float words[kDmParamMaxFloats] = {};
        engine->GetParam(dm_key::amsy, words);
        if (ambient.enabled) *ambient.enabled = words[kAmbientModeWord] != 0.0f ? 1 : 0;
        engine->ApplyAmbientConfig();
        if (ambient.pushInterval) {
            if (const std::optional<int32_t> interval = PushInterval(words[kOperationalRateWord]))
                *ambient.pushInterval = *interval;
        }
        SPX_LOG(spx::LogLevel::Info, L"Light Sensor Sampling Rate=%f ms", words[kOperationalRateWord]);
    }
    engine->Commit();
    lastDisplayMode = static_cast<int32_t>(displayMode);

    float gamma[kDmParamMaxFloats] = {}, brightness[kDmParamMaxFloats] = {}, saturation[kDmParamMaxFloats] = {};
    engine->GetParam(dm_key::pgam, gamma);
    engine->GetParam(dm_key::pqbr, brightness);
    engine->GetParam(dm_key::pqsr, saturation);
    const DisplayTarget& t = display.m_currentTarget;
    const float* p = t.primaries;
    SPX_LOG(spx::LogLevel::Info,
            L"type change=%d ICC minLum=%f maxLum=%f prim={%f %f %f %f %f %f %f %f} gamma=%f dBrightness=%f "
            L"Saturation=%f",
            result == 0 ? 1 : 0, t.minLum, t.maxLum, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], gamma[0],
            brightness[0], saturation[0]);
}

int32_t ModelConfiguration(DisplayState& display, const ProfileState& profile, int32_t modeRecord, uint32_t pictureMode,
                           DisplayEngine* engine) {
    if (!profile.m_pNorvaleICCBlock || modeRecord < 0 || !engine) return -1;
    SPX_LOG(spx::LogLevel::Info, L"type: Using model %d mode=%d", modeRecord, static_cast<int32_t>(pictureMode));
    engine->ApplyIccMode(profile.Blob(), pictureMode, static_cast<uint32_t>(modeRecord));
    engine->Commit();
    const int32_t result = engine->WhitePointAdjust();
    // A MEL stream's white-point reset is staged: commit it, or the read-back below (and the target written
    // from it) would put the panel's white back.
    if (result == 0) engine->Commit();

    float values[kDmParamMaxFloats] = {};
    DisplayTarget& icc = display.m_iccTarget;
    engine->GetParam(dm_key::pmxl, values);
    icc.maxLum = values[0];
    engine->GetParam(dm_key::pmnl, values);
    icc.minLum = values[0];
    engine->GetParam(dm_key::pgam, values);
    icc.gamma = values[0];
    engine->GetParam(dm_key::pclp, values);
    std::memcpy(icc.primaries, values, sizeof icc.primaries);
    return result;
}

} // namespace sxdisplay
