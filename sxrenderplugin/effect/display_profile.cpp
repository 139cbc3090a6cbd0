// The transform's target display, colour-profile files, picture modes and logo decision: the methods that
// bind the display rules to the transform's records, its controller and its lock.
#include <share.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/controller/spx_controller.h"
#include "sxrenderplugin/display/icc_profile.h"
#include "sxrenderplugin/display/panel_match.h"
#include "sxrenderplugin/effect/critical_section.h"
#include "sxrenderplugin/effect/renderer_effect.h"
#include "sxrenderplugin/logging/logger.h"

namespace {

// A file of the profile directory, read through the runtime library.
class ProfileFile final : public sxdisplay::IccProfileSource {
public:
    // The file is borrowed: ParseIcmFile opens it and closes it after the last read.
    ProfileFile(FILE* file, uint64_t size) : m_file(file), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    bool ReadAt(uint64_t offset, std::span<uint8_t> out) override {
        // The first test keeps the subtraction from wrapping. With a size of 100 and an offset of
        // 90, ten bytes fit and eleven do not.
        if (offset > m_size || out.size() > m_size - offset) return false;
        // The cast keeps the value, because the offset is at most the size, which itself came from
        // ftell as a long.
        if (fseek(m_file, static_cast<long>(offset), SEEK_SET) != 0) return false;
        return fread(out.data(), 1, out.size(), m_file) == out.size();
    }

private:
    FILE* m_file;
    uint64_t m_size;
};

// Milliseconds, so ten seconds at most for the connection event in ReadFallbackProfiles.
constexpr DWORD kPanelIdentityWaitMs = 10000;

// The controller as the display rules see it; the white-point reset is the transform's.
class ControllerEngine final : public sxdisplay::DisplayEngine {
public:
    // Holds references only and lives on the stack of RunDisplayRule, so a rule must not keep the
    // pointer it is given.
    ControllerEngine(spx::SpxControllerBase& controller, CRendererEffect& effect, int32_t (CRendererEffect::*reset)())
        : m_controller(controller), m_effect(effect), m_reset(reset) {}
    void SetParam(uint32_t key, const float* values) override { m_controller.SetConfigParam(key, values); }
    int32_t GetParam(uint32_t key, float* out) override { return m_controller.GetConfigParam(key, out); }
    void Commit() override { m_controller.UpdateConfig(); }
    uint32_t ApplyIccMode(std::span<const uint8_t> blob, uint32_t pictureMode, uint32_t modeRecord) override {
        return m_controller.ApplyIccMode(blob, pictureMode, modeRecord);
    }
    void ApplyAmbientConfig() override {
        // The configuration is applied first and only then marked valid.
        m_controller.ApplyAmbientConfig();
        m_controller.SetAmbientValid(true);
    }
    int32_t WhitePointAdjust() override { return (m_effect.*m_reset)(); }

private:
    spx::SpxControllerBase& m_controller;
    CRendererEffect& m_effect;
    int32_t (CRendererEffect::*m_reset)();
};

} // namespace

// The rule runs in either case. Without a controller it gets a null engine and can still update
// the records, so each rule has to accept null. The rule travels as an untyped pointer with a
// function that knows its type, which keeps the adapter class local to this file.
void CRendererEffect::RunDisplayRule(const void* rule,
                                     void (*run)(const void* rule, sxdisplay::DisplayEngine* engine)) {
    if (!m_engine.m_pController) {
        run(rule, nullptr);
        return;
    }
    ControllerEngine engine(*m_engine.m_pController, *this, &CRendererEffect::StreamMEL_WhitePointAdjust);
    run(rule, &engine);
}

// Takes no lock itself; callers hold m_cs so that both values belong to the same moment.
sxdisplay::OutputKind CRendererEffect::CurrentOutputKind() const {
    return {m_streams.m_outputFormat.eotf, m_streams.m_prevOutputFormat.eotf};
}

void CRendererEffect::UpdateOnDisplayChange() {
    WithDisplayEngine([&](sxdisplay::DisplayEngine* engine) {
        sxdisplay::UpdateOnDisplayChange(m_display, m_profile, CurrentOutputKind(), engine);
    });
}

void CRendererEffect::UpdateOnEotfChange() {
    WithDisplayEngine([&](sxdisplay::DisplayEngine* engine) {
        sxdisplay::UpdateOnEotfChange(m_display, CurrentOutputKind(), engine);
    });
}

void CRendererEffect::ModelConfiguration(int32_t modelIndex, uint32_t mode) {
    WithDisplayEngine([&](sxdisplay::DisplayEngine* engine) {
        sxdisplay::ModelConfiguration(m_display, m_profile, modelIndex, mode, engine);
    });
}

void CRendererEffect::ShowLogo() {
    const int32_t decision = sxdisplay::DecideLogo(m_display, m_profile, CurrentOutputKind());
    // Only decision 0 sets the clock to zero; other values mark the logo as not started. The clock
    // is rewritten on each call, so a call while it runs sets it back.
    m_imageProcessor.m_logoClock = decision == 0 ? CInvertModule::Microseconds{0} : CInvertModule::kLogoNotStarted;
}

void CRendererEffect::CommitIccMode() {
    // The rule gets the presence of a light sensor as a plain flag, but the two clock fields by
    // address, so it can change them in place.
    sxdisplay::AmbientState ambient{m_clock.m_pLightSensor != nullptr, &m_clock.m_ambientEnabled,
                                    &m_clock.m_ambientPushInterval};
    // The rule is given this local, and what it holds afterwards is stored back.
    // OnDisplayMonitorReady puts -1 in the field to have the picture mode applied again.
    int32_t lastMode = m_service.m_lastDisplayMode;
    WithDisplayEngine([&](sxdisplay::DisplayEngine* engine) {
        sxdisplay::CommitIccMode(m_display, m_profile, CurrentOutputKind(), m_service.displayMode, lastMode, ambient,
                                 engine);
    });
    m_service.m_lastDisplayMode = lastMode;
}

// The caller holds m_cs. The match is cleared first so that an earlier profile's result cannot
// outlast it; the blob is processed and stored before the mode is committed from those records.
// The logo decision comes last because it reads the updated profile.
void CRendererEffect::TakePanelBlob(std::span<const uint8_t> blob) {
    m_profile.ModelMatchIcc = 0;
    sxdisplay::ProcessBlobData(m_profile, blob);
    m_profile.StoreBlob(blob);
    CommitIccMode();
    m_profile.m_iccPending = 0;
    ShowLogo();
}

// Succeeds only when the private tag was read and taken; a missing file, an unreadable header and
// an absent tag all give E_FAIL. The file is read without the lock, which is taken just for the
// blob.
HRESULT CRendererEffect::ParseIcmFile(const std::string& path) {
    // Binary mode matters: text mode would translate line ends and shift the offsets inside the
    // profile. The share flag lets other programs keep the file open.
    FILE* file = _fsopen(path.c_str(), "rb", _SH_DENYNO);
    if (!file) {
        SPX_LOG(spx::LogLevel::Error, L"File %S open error: %S", path.c_str(), strerror(errno));
        return E_FAIL;
    }
    uint64_t size = 0;
    if (fseek(file, 0, SEEK_END) == 0) {
        const long end = ftell(file);
        // ftell gives -1 on failure. That and an empty file both become size 0, for which ReadAt
        // refuses every read of at least one byte.
        size = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
    fseek(file, 0, SEEK_SET);
    SPX_LOG(spx::LogLevel::Warning, L"ICC %S opened, size=%u", path.c_str(), static_cast<uint32_t>(size));

    ProfileFile source(file, size);
    std::vector<uint8_t> blob;
    const sxdisplay::IccTagStatus status = sxdisplay::ReadPrivateTag(source, blob);
    bool read = false;
    if (status == sxdisplay::IccTagStatus::HeaderUnreadable) {
        SPX_LOG(spx::LogLevel::Error, L"Read icc error=%x", static_cast<uint32_t>(errno));
    } else {
        SPX_LOG(spx::LogLevel::Info, L"Get rgWinRTProfileHeader, start parsing...");
        // Any status but TagAbsent counts as found here, yet only Read delivers a blob. A tag that
        // is present but could not be read still ends in E_FAIL.
        const int found = status == sxdisplay::IccTagStatus::TagAbsent ? 0 : 1;
        SPX_LOG(spx::LogLevel::Info, L"Parse rgWinRTProfileHeader, tagFound = %d", found);
        if (!found) {
            SPX_LOG(spx::LogLevel::Error, L"Tag not found, exit");
        } else if (status == sxdisplay::IccTagStatus::Read) {
            SPX_LOG(spx::LogLevel::Info, L"Start ProcessBlobData");
            CriticalSectionLock lock(m_cs);
            TakePanelBlob(blob);
            read = true;
        }
    }
    fclose(file);
    SPX_LOG(spx::LogLevel::Info, L"ICC file close");
    return read ? S_OK : E_FAIL;
}

bool CRendererEffect::ReadPanelProfile(const std::string& panel) {
    // The identity comes from the display's EDID: one that would leave the colour directory names no file.
    const std::string path = m_profile.m_pqConfigBase + "_" + panel + ".sx";
    // A base of "X" and an identity of "ABC" name "X_ABC.sx". The identity is tested before
    // anything is opened, and a refused one gives false just as an unreadable file does.
    if (sxdisplay::PanelIdentityNamesFile(panel)) return SUCCEEDED(ParseIcmFile(path));
    SPX_LOG(spx::LogLevel::Error, L"File %S open error: %S", path.c_str(), "the panel identity is not a file name");
    return false;
}

// Tries the general file first and the panel's own file only if that one fails. Call it without
// m_cs held: the wait below would otherwise block every other user of the lock.
void CRendererEffect::ReadFallbackProfiles() {
    {
        CriticalSectionLock lock(m_cs);
        // Stops only when a profile was taken and also matched. One that was taken without a match
        // still lets the files have their turn.
        if (!m_profile.m_iccPending && m_profile.ModelMatchIcc) return;
    }
    SPX_LOG(spx::LogLevel::Info, L"API Start ICC PQconfig.sx type");
    bool read = SUCCEEDED(ParseIcmFile(m_profile.m_pqConfigBase + ".sx"));
    if (!read) {
        // The result is not needed: after a timeout the identity is simply still empty, which sets
        // the mark below. The lock stays free during the wait so that other threads can go on.
        WaitForSingleObject(m_service.m_hConnectionReady, kPanelIdentityWaitMs);
        std::string panel;
        {
            // Without an identity yet, the panel's file is read again once a late one comes.
            CriticalSectionLock lock(m_cs);
            panel = m_service.sSystemPanelID;
            m_profile.m_panelFileAwaitsIdentity = panel.empty() ? 1 : 0;
        }
        read = ReadPanelProfile(panel);
    }
    if (read) {
        CriticalSectionLock lock(m_cs);
        m_profile.m_iccPending = 0;
    }
    SPX_LOG(spx::LogLevel::Info, L"API End ICC PQconfig.sx type");
}
