// The target rules: which of the three targets reaches the engine, and the transfer-function and container
// parameters that follow from the output.
#include <cmath>
#include <cstring>

#include "dmlib/config/dm_config.h"
#include "engine/log/sx_log.h"
#include "sxrenderplugin/display/display_state.h"
#include "sxrenderplugin/logging/logger.h"
#include "sxrenderplugin/logging/name_tables.h"

namespace sxdisplay {

namespace {

// The engine takes every parameter through a float pointer, so an integer value goes in with its
// bits copied unchanged. A cast would convert instead: raw 1 must arrive as the bit pattern
// 0x00000001, not as 1.0f, whose bits are 0x3F800000.
void SetRaw(DisplayEngine& engine, uint32_t key, uint32_t raw) {
    float slot = 0.0f;
    std::memcpy(&slot, &raw, sizeof slot);
    engine.SetParam(key, &slot);
}

void SetFloat(DisplayEngine& engine, uint32_t key, float value) {
    engine.SetParam(key, &value);
}

// Reverses SetRaw: reads the parameter and takes the bits of its first float as an integer. The
// buffer has kDmParamMaxFloats entries because GetParam is given no size.
uint32_t GetRaw(DisplayEngine& engine, uint32_t key) {
    float values[kDmParamMaxFloats] = {};
    engine.GetParam(key, values);
    uint32_t raw = 0;
    std::memcpy(&raw, &values[0], sizeof raw);
    return raw;
}

// Copies the luminance limits and the primaries but not gamma, so a target keeps the gamma it had.
// The one that ModelConfiguration reads into m_iccTarget therefore survives a copy over that
// target.
void CopyTarget(DisplayTarget& to, const DisplayTarget& from) {
    to.maxLum = from.maxLum;
    to.minLum = from.minLum;
    std::memcpy(to.primaries, from.primaries, sizeof to.primaries);
}

std::wstring TransferName(uint32_t eotf) {
    return Util::LookupName(Util::g_transferFunctionNames, static_cast<int32_t>(eotf));
}

// The format must hold exactly ten floating-point fields in this order: minimum, maximum, then the
// eight primaries.
void LogTarget(const wchar_t* format, const DisplayTarget& t) {
    const float* p = t.primaries;
    SPX_LOG(spx::LogLevel::Info, format, t.minLum, t.maxLum, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

} // namespace

// Picks the source of m_currentTarget, writes it to the engine and then lets UpdateOnEotfChange
// set what depends on the transfer function. Without an engine the target is still updated and
// logged. Nothing is committed here: the callers do that once their own parameters are staged too.
void UpdateOnDisplayChange(DisplayState& display, const ProfileState& profile, OutputKind output,
                           DisplayEngine* engine) {
    const int internal = display.Internal() ? 1 : 0;
    // A loaded profile block is enough here; neither the model match nor the record index is
    // checked. ModelConfiguration fills m_iccTarget, which is why CommitIccMode calls it before
    // this method.
    if (profile.m_pNorvaleICCBlock && internal) {
        CopyTarget(display.m_currentTarget, display.m_iccTarget);
        SPX_LOG(spx::LogLevel::Info, L"UpdateOnDisplayChange type use ICC, internal=%d", internal);
    } else if (output.eotf == kTransferSrgb && internal) {
        CopyTarget(display.m_currentTarget, display.m_defaultTarget);
        SPX_LOG(spx::LogLevel::Info, L"UpdateOnDisplayChange type use Default, internal=%d", internal);
    } else {
        CopyTarget(display.m_currentTarget, display.m_colorInfoTarget);
        SPX_LOG(spx::LogLevel::Info, L"UpdateOnDisplayChange type use Win no Icc");
    }
    // The display's own peak always wins for PQ output.
    if (output.Pq()) {
        // Only the peak is replaced; the minimum and primaries stay with the source chosen above.
        // On the internal panel with a profile peak of 500 and a reported peak of 600, PQ output
        // gets 600 with the profile's primaries.
        display.m_currentTarget.maxLum = display.m_colorInfoTarget.maxLum;
        SPX_LOG(spx::LogLevel::Info, L"type PQ Brightness maxLum=%f", display.m_currentTarget.maxLum);
    }
    LogTarget(L"type UpdateOnDisplayChange minLum=%f maxLum=%f prim={%f %f %f %f %f %f %f %f}",
              display.m_currentTarget);
    if (engine) {
        SetFloat(*engine, dm_key::pmxl, display.m_currentTarget.maxLum);
        SetFloat(*engine, dm_key::pmnl, display.m_currentTarget.minLum);
        // Also zeroes the container primaries and switches RGB equalisation off; the next step sets both again.
        engine->SetParam(dm_key::pclp, display.m_currentTarget.primaries);
    }
    // Must come after the target is settled and the panel primaries are written, because the
    // container primaries may be taken from m_currentTarget.
    UpdateOnEotfChange(display, output, engine);
}

void UpdateOnEotfChange(DisplayState& display, OutputKind output, DisplayEngine* engine) {
    // HandlePQ comes first and does its work as part of the test. The block runs only for an
    // output that is not PQ while the engine still reads back PQ, so any other curve already in
    // the engine is left alone.
    if (!HandlePQ(output, engine) && engine && GetRaw(*engine, dm_key::petf) == kEngineEotfPq) {
        SetRaw(*engine, dm_key::petf, kEngineEotfPower);
        SPX_LOG(spx::LogLevel::Error, L"UpdateOnEotfChange: Type change eotf=POWER, prev=%s",
                TransferName(output.prevEotf).c_str());
        // Undoes the 1.0 that HandlePQ wrote when PQ was switched on.
        SetFloat(*engine, dm_key::drgb, 0.0f);
        SPX_LOG(spx::LogLevel::Info, L"UpdateOnEotfChange: type Gamma disable compensation matrix");
        SetFloat(*engine, dm_key::olsc, 1.0f);
        SPX_LOG(spx::LogLevel::Info, L"UpdateOnEotfChange: type Gamma set linearScale=1");
    }
    SetContainerPrimariesWithRgbEq(display, output, engine);
}

// The result says whether the output is PQ, not whether the engine was changed: with a null engine
// it still logs and returns true.
bool HandlePQ(OutputKind output, DisplayEngine* engine) {
    if (!output.Pq()) return false;
    if (engine) SetRaw(*engine, dm_key::petf, kEngineEotfPq);
    SPX_LOG(spx::LogLevel::Info, L"HandlePQ: Type change eotf=PQ, prev=%s", TransferName(output.prevEotf).c_str());
    if (engine) SetFloat(*engine, dm_key::drgb, 1.0f);
    SPX_LOG(spx::LogLevel::Info, L"HandlePQ: type enable compensation matrix");
    return true;
}

// Chooses the container primaries: Rec.709 for the relative transfer, Rec.2020 or the panel's own
// for PQ, and the panel's own for the rest. True is returned only for Rec.2020. The panel's own
// are read from m_currentTarget, so that must be up to date.
bool SetContainerPrimariesWithRgbEq(const DisplayState& display, OutputKind output, DisplayEngine* engine) {
    if (output.eotf == kTransferRelative) {
        if (engine) engine->SetParam(dm_key::pccp, sxhost::kBt709Primaries);
        spx::EngineLog(spx::LogLevel::Warning, spx::SXLogW::kTag, "ContainerPrimaries type use ACM Rec709 SDR");
        return false;
    }
    if (output.Pq()) {
        bool bt2020 = display.mIsExtMonitorSX == 1;
        // Without an engine there is no matrix to examine, so only the external monitor's flag can
        // select Rec.2020.
        if (!bt2020 && engine) {
            float rgbe[kDmParamMaxFloats] = {};
            engine->GetParam(dm_key::rgbe, rgbe);
            float distance = 0.0f;
            // Sums how far the 3x3 matrix is from identity; indices 0, 4 and 8 are the diagonal.
            // An identity matrix gives 0, and one whose first entry is 0.9 gives about 0.1. A NaN
            // entry makes the comparison below false, which selects the panel primaries.
            for (int i = 0; i < 9; ++i) distance += std::fabs(rgbe[i] - (i % 4 == 0 ? 1.0f : 0.0f));
            bt2020 = distance < kIdentityTolerance;
        }
        if (bt2020) {
            if (engine) engine->SetParam(dm_key::pccp, kBt2020Primaries);
            SPX_LOG(spx::LogLevel::Warning, L"ContainerPrimaries type use Rec2020 PQ");
            return true;
        }
        if (engine) engine->SetParam(dm_key::pccp, display.m_currentTarget.primaries);
        SPX_LOG(spx::LogLevel::Warning, L"ContainerPrimaries type use Panel PQ");
        return false;
    }
    if (engine) engine->SetParam(dm_key::pccp, display.m_currentTarget.primaries);
    SPX_LOG(spx::LogLevel::Warning, L"ContainerPrimaries type use Panel Gamma");
    return false;
}

void ApplyAdvancedColor(DisplayState& display, const ProfileState& profile, OutputKind output,
                        const AdvancedColor& report, DisplayEngine* engine) {
    DisplayTarget& info = display.m_colorInfoTarget;
    // Written as a negated comparison so that a NaN peak is rejected as well. The defaults then
    // replace both the reported and the profile target, while m_currentTarget and the engine are
    // not touched on this path.
    if (!(report.maxLum >= kMinValidPeak)) {
        SPX_LOG(spx::LogLevel::Warning, L"Invalid AdvanceColorInfo.maxLum=%f, use defualt maxLum=%f", report.maxLum,
                display.m_defaultTarget.maxLum);
        CopyTarget(info, display.m_defaultTarget);
        CopyTarget(display.m_iccTarget, display.m_defaultTarget);
        return;
    }
    std::memcpy(info.primaries, report.primaries, sizeof info.primaries);
    info.minLum = report.minLum;
    // The negation catches NaN too. Only the minimum falls back to the default; the reported
    // primaries and peak are kept.
    if (!(info.minLum <= kMaxValidMinimum)) {
        SPX_LOG(spx::LogLevel::Warning, L"Tmin type changed from %f to %f", info.minLum,
                display.m_defaultTarget.minLum);
        info.minLum = display.m_defaultTarget.minLum;
    }
    info.maxLum = report.maxLum;
    // The report is already stored at this point, so a later UpdateOnDisplayChange can use it even
    // when nothing is applied now.
    if (!engine || profile.m_overrideExists) return;

    // The same rule as every other display change, so that the order in which display, profile and output
    // arrive does not decide the target; it also sets the transfer and container parameters that the
    // panel primaries reset.
    UpdateOnDisplayChange(display, profile, output, engine);
    engine->Commit();
    LogTarget(L"type change SetOutputDevice AdvancedColorInfo minLum=%f maxLum=%f prim={%f %f %f %f %f %f %f %f}",
              display.m_currentTarget);
}

// Returns whether a new peak was stored, which can be true without an engine. The new peak need
// not reach the target: on the internal panel with a profile loaded and output other than PQ,
// UpdateOnDisplayChange keeps the profile's peak.
bool ApplyBrightnessChange(DisplayState& display, const ProfileState& profile, OutputKind output, float maxLum,
                           DisplayEngine* engine) {
    DisplayTarget& info = display.m_colorInfoTarget;
    bool changed = false;
    // The difference is measured from the last accepted peak, which ignored reports leave
    // unchanged, so a slow drift of small steps gets through once their sum exceeds
    // kBrightnessStep. A NaN fails the first test and changes nothing.
    if (maxLum >= kMinValidPeak && std::fabs(maxLum - info.maxLum) > kBrightnessStep) {
        SPX_LOG(spx::LogLevel::Info, L"AdvancedColorInfoChanged type Brightness Change Detected old=%f win maxLum=%f",
                info.maxLum, maxLum);
        info.maxLum = maxLum;
        changed = true;
        if (engine) {
            UpdateOnDisplayChange(display, profile, output, engine);
            engine->Commit();
        }
    }
    if (engine) {
        float peak[kDmParamMaxFloats] = {};
        engine->GetParam(dm_key::pmxl, peak);
        SPX_LOG(spx::LogLevel::Info, L"AdvancedColorInfoChanged type end maxLum=%f", peak[0]);
    }
    return changed;
}

// Stores the report and tells whether it is a change. Both previous values must be saved before
// they are overwritten. Repeating the same report returns false, since previous and current are
// then equal.
bool RecordMonitorReport(DisplayState& display, int32_t connectionKind, bool supportsSx) {
    display.m_prevMonitorKind = display.m_monitorKind;
    display.m_monitorKind = connectionKind;
    display.m_prevExtMonitorSX = display.mIsExtMonitorSX;
    display.mIsExtMonitorSX = supportsSx ? 1 : 0;
    display.m_monitorInfoValid = 1;
    constexpr int32_t kNotReported = 3;
    // Leaving kind 3 is not a change by itself, so 3 to 0 gives false while 0 to 3 gives true. A
    // changed SX flag counts only when the new kind is not 0.
    return (display.m_prevMonitorKind != display.m_monitorKind && display.m_prevMonitorKind != kNotReported) ||
           (display.m_monitorKind != 0 && display.m_prevExtMonitorSX != display.mIsExtMonitorSX);
}

// Zero means start the logo; each negative value names a reason to end it: -1 no model match, -2
// no record for this output, -3 an external display without both PQ and SX.
int32_t DecideLogo(const DisplayState& display, const ProfileState& profile, OutputKind output) {
    const bool pq = output.Pq();
    if (display.Internal()) {
        if (!profile.ModelMatchIcc) {
            SPX_LOG(spx::LogLevel::Warning, L"end logo internal !modelMatch type");
            return -1;
        }
        // ProcessBlobData accepts a profile with an SDR record alone, so a matched panel can still
        // have a PQ index of -1; PQ output then ends in -2.
        if ((pq ? profile.m_pqModelIndex : profile.m_sdrModelIndex) >= 0) {
            SPX_LOG(spx::LogLevel::Warning, L"start logo internal modelMatch type");
            return 0;
        }
        SPX_LOG(spx::LogLevel::Warning, L"end logo internal unknown type");
        return -2;
    }
    if (pq && display.mIsExtMonitorSX != 0) {
        SPX_LOG(spx::LogLevel::Warning, L"start logo ext pq&sx type");
        return 0;
    }
    SPX_LOG(spx::LogLevel::Warning, L"end logo ext !(pq&sx) type, pq=%d, mIsExtMonitorSX=%d", pq ? 1 : 0,
            int(display.mIsExtMonitorSX));
    return -3;
}

} // namespace sxdisplay
