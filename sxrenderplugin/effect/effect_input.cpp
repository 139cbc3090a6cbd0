// The input method: the media clock and what it schedules (service status, calibration, light sensor), then,
// under the transform lock, the device check, the sample's RPUs and the held sample.
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>

#include <mferror.h>

#include "dmlib/config/dm_config.h"
#include "dmlib/config/dm_settings.h"
#include "engine/controller/spx_controller.h"
#include "engine/controller/sx_ambient.h"
#include "sxrenderplugin/appservice/appservice.h"
#include "sxrenderplugin/effect/caught_failure.h"
#include "sxrenderplugin/effect/critical_section.h"
#include "sxrenderplugin/effect/renderer_effect.h"
#include "sxrenderplugin/logging/logger.h"

namespace {

// Sample durations outside this range (100 ns) are not believed; a 23.976 Hz frame is used instead.
constexpr uint64_t kShortestDuration = 80'000;
constexpr uint64_t kLongestDuration = 5'000'000;
constexpr int64_t kFallbackDuration = 417'083;
constexpr int64_t kStatusPollPeriod = 20'000'000; // two seconds of media time
constexpr int64_t kSensorReadPeriod = 10'000'000; // one second of media time
constexpr int64_t kUnitsPerMillisecond = 10'000;

constexpr uint64_t kCalibrationBlankAfterMs = 900'000; // fifteen minutes

std::atomic<uint32_t> g_inputCalls{0};
// Shared by every transform of the process: when calibration mode began, in tick milliseconds; 0 outside it.
std::atomic<uint64_t> g_calibrationStart{0};

// Values that no display can have (a gamma of 0, a peak of 0, a minimum above the peak, a NaN) would blank the
// picture: only a calibration within the setting table's limits is applied.
bool WithinDisplayLimits(const CalibrationData& data) {
    return dm_target_within_limits(data.maxLuminance, data.minLuminance, data.primaries, &data.gamma);
}

} // namespace

// The service's calibration mode: its values replace the target display's while it lasts, and the display's
// own come back when it ends. The service is asked without the transform lock (the first question may open a
// connection and wait for it); the engine is written under it.
void CRendererEffect::UpdateCalibration() {
    AppServiceSupport* service = m_service.m_pAppService.get();
    const bool calibrating = service && service->ConnectionValid() && service->CalibrationMode();
    std::optional<CalibrationData> data;
    if (calibrating) {
        uint64_t expected = 0;
        const uint64_t now = GetTickCount64();
        if (!g_calibrationStart.compare_exchange_strong(expected, now) && now - expected > kCalibrationBlankAfterMs) {
            m_intake.outputBlanked.store(1);
        }
        data = service->GetCalibrationData();
    }

    CriticalSectionLock lock(m_cs);
    spx::SpxControllerBase* controller = m_engine.m_pController.get();
    if (calibrating) {
        if (!data || !controller) return;
        // The last values stay; the refusal is told once, not at every sample that finds the same reply.
        if (!WithinDisplayLimits(*data)) {
            if (!m_intake.calibrationRefused) {
                SPX_LOG(spx::LogLevel::Warning, L"Values Adjust   Config   outside the display limits, not applied");
            }
            m_intake.calibrationRefused = 1;
            return;
        }
        m_intake.calibrationRefused = 0;
        m_intake.calibrationApplied = 1;
        DisplayTarget calibration;
        calibration.maxLum = data->maxLuminance;
        calibration.minLum = data->minLuminance;
        calibration.gamma = data->gamma;
        std::copy(std::begin(data->primaries), std::end(data->primaries), calibration.primaries);
        WithDisplayEngine([&](sxdisplay::DisplayEngine* engine) {
            sxdisplay::ApplyCalibration(m_display, CurrentOutputKind(), calibration, *engine);
        });
        LogCalibration(*controller, data->equalizer);
        return;
    }
    m_intake.calibrationRefused = 0;
    if (!m_intake.calibrationApplied) return;
    g_calibrationStart.store(0);
    SPX_LOG(spx::LogLevel::Warning, L"Values Adjust Config RESET");
    if (m_profile.ModelMatchIcc && m_profile.m_pNorvaleICCBlock) {
        // The picture mode is applied again under the lock of this same call.
        m_service.m_lastDisplayMode = -1;
    } else if (controller) {
        WithDisplayEngine([&](sxdisplay::DisplayEngine* engine) {
            sxdisplay::ResetCalibration(m_display, CurrentOutputKind(), *engine);
        });
        SPX_LOG(spx::LogLevel::Warning, L"type change to default maxlum/prim in calibration");
    }
    m_intake.calibrationApplied = 0;
}

void CRendererEffect::LogCalibration(spx::SpxControllerBase& controller, const float (&eq)[9]) {
    float readBack[kDmParamMaxFloats] = {};
    controller.GetConfigParam(dm_key::pmxl, readBack);
    SPX_LOG(spx::LogLevel::Warning, L"Values Adjust   Config   maxLum = %f", readBack[0]);
    controller.GetConfigParam(dm_key::pmnl, readBack);
    SPX_LOG(spx::LogLevel::Warning, L"Values Adjust   Config   minLum = %f", readBack[0]);
    controller.GetConfigParam(dm_key::pgam, readBack);
    SPX_LOG(spx::LogLevel::Warning, L"Values Adjust   Config   Gamma = %f", readBack[0]);
    controller.GetConfigParam(dm_key::pclp, readBack);
    SPX_LOG(spx::LogLevel::Warning, L"Values Adjust   Config   prim={%f,%f,%f,%f,%f,%f,%f,%f}", readBack[0],
            readBack[1], readBack[2], readBack[3], readBack[4], readBack[5], readBack[6], readBack[7]);
    SPX_LOG(spx::LogLevel::Warning,
            L"Values Adjust Config   PASSED ONLY      EqMtx = %f  %f  %f       %f  %f  %f       %f  %f  %f", eq[0],
            eq[1], eq[2], eq[3], eq[4], eq[5], eq[6], eq[7], eq[8]);
}

// The periodic status poll: the request goes out without the transform lock and without waiting. Its reply is
// taken by the first input call after it arrives (TakeStatusReply), so that a mode chosen on the settings page
// reaches the picture within one poll.
void CRendererEffect::PollStatus() {
    if (AppServiceSupport* service = m_service.m_pAppService.get())
        service->GetStatus(nullptr, nullptr, nullptr, false);
    CriticalSectionLock lock(m_cs);
    SPX_LOG(spx::LogLevel::Info, L"displayMode=%d SX_Aura=%d logo=%d", static_cast<int>(m_service.displayMode),
            static_cast<int>(m_clock.m_auraMode), static_cast<int>(m_service.logo));
}

// The values of a status reply that has arrived since the last input call, stored under the transform lock.
void CRendererEffect::TakeStatusReply() {
    AppServiceSupport* service = m_service.m_pAppService.get();
    const auto reply = service ? service->TakeStatusReply() : std::nullopt;
    if (!reply) return;
    CriticalSectionLock lock(m_cs);
    if (reply->mode && *reply->mode >= 0) {
        m_service.displayMode = static_cast<uint32_t>(*reply->mode);
        m_clock.m_auraMode = *reply->mode == 3 ? 1 : 0;
    }
    if (reply->logoOff) m_service.logo = *reply->logoOff;
}

// The latest light reading into the controller's ambient filter, while the applied picture mode asks for it.
// The mode's settings and the controller are the transform lock's.
void CRendererEffect::PushAmbientLight() {
    CriticalSectionLock lock(m_cs);
    PlaybackClock& clock = m_clock;
    if (!(clock.m_mediaTime > clock.m_nextAmbientPush) || !clock.m_ambientEnabled) return;
    clock.m_nextAmbientPush += clock.m_ambientPushInterval;
    // A schedule that lies behind the clock (the mode has only now begun to follow the light, or a long
    // interval has passed) starts again from now rather than pushing on every sample until it catches up.
    if (clock.m_mediaTime > clock.m_nextAmbientPush)
        clock.m_nextAmbientPush = clock.m_mediaTime + clock.m_ambientPushInterval;
    const float lux = std::atomic_ref<float>(clock.m_lightSensorValue).load();
    spx::SpxControllerBase* controller = m_engine.m_pController.get();
    if (lux < 0.0f || !controller) return;
    SPX_LOG(spx::LogLevel::Warning, L"Light Sensor Value -- Push Value   raw = %f  Val = %f", lux, lux);
    float sample4[kDmParamMaxFloats] = {};
    controller->GetConfigParam(dm_key::ambs, sample4);
    dm_ambient_state_t& ambient = controller->AmbientSample();
    static_assert(sizeof(ambient) <= sizeof(sample4));
    std::memcpy(&ambient, sample4, sizeof(ambient));
    ambient.TFrontLux = lux;
    spx::SxAmbientUpdate(controller->AmbientFilter(), &ambient, clock.m_mediaTime / kUnitsPerMillisecond);
    if (const dm_cvm_ambient_t* output = spx::SxAmbientGetOutput(controller->AmbientFilter())) {
        controller->SetAmbientOutput(*output);
        controller->SetAmbientValid(true);
    }
}

// A sample in memory whose buffer cannot hold a frame of the input type would fail every output call while it is
// held, and keep every later sample out: it is refused here with the code the output call would give. Textures
// are the device's to check.
HRESULT CRendererEffect::InputFrameFits(IMFSample* sample) {
    Microsoft::WRL::ComPtr<IMFMediaBuffer> buffer;
    HRESULT hr = sample->GetBufferByIndex(0, buffer.GetAddressOf());
    if (FAILED(hr)) return hr;
    Microsoft::WRL::ComPtr<IMFDXGIBuffer> texture;
    if (SUCCEEDED(buffer.As(&texture))) return S_OK;
    const ImageFormat& format = m_streams.m_inputFormat;
    sxstream::BufferLockGuard lock;
    return lock.Lock(buffer.Get(), MF2DBuffer_LockFlags_Read, BufferBytesOf(format),
                     static_cast<LONG>(format.rowBytes));
}

HRESULT CRendererEffect::ProcessInput(DWORD inputStreamId, IMFSample* sample, DWORD flags) {
    if (g_inputCalls.fetch_add(1) == 0) SPX_LOG(spx::LogLevel::Info, L"1st call");
    if (!sample) return E_POINTER;
    if (flags != 0) return E_INVALIDARG;
    if (inputStreamId != 0) return MF_E_INVALIDSTREAMNUMBER;

    try {
        LONGLONG duration = 0;
        if (FAILED(sample->GetSampleDuration(&duration)) || static_cast<uint64_t>(duration) < kShortestDuration ||
            static_cast<uint64_t>(duration) > kLongestDuration) {
            duration = kFallbackDuration;
        }
        PlaybackClock& clock = m_clock;
        clock.m_mediaTime += duration;

        TakeStatusReply();
        if (clock.m_mediaTime > clock.m_nextStatusPoll) {
            clock.m_nextStatusPoll += kStatusPollPeriod;
            if (clock.m_mediaTime > clock.m_nextStatusPoll)
                clock.m_nextStatusPoll = clock.m_mediaTime + kStatusPollPeriod;
            PollStatus();
        }

        UpdateCalibration();

        if (clock.m_mediaTime > clock.m_nextSensorRead) {
            std::atomic_ref<uint8_t> pending(clock.m_lightSensorReadPending);
            if (clock.m_pLightSensor && pending.exchange(1) == 0) ReadLightSensorValue();
            clock.m_nextSensorRead += kSensorReadPeriod;
        }

        PushAmbientLight();
    } catch (...) {
        SPX_LOG(spx::LogLevel::Error, L"Critical Error in APP Service or Configuration Update");
        LogCaughtFailure();
    }

    try {
        CriticalSectionLock lock(m_cs);
        if (!m_streams.m_pInputType || !m_streams.m_pOutputType || m_streams.m_pInputSample) return MF_E_NOTACCEPTING;
        if (static_cast<int32_t>(m_service.displayMode) != m_service.m_lastDisplayMode && m_profile.ModelMatchIcc &&
            m_profile.m_pNorvaleICCBlock) {
            SPX_LOG(spx::LogLevel::Warning, L"API Start Mode Change type last=%u new=%u", m_service.m_lastDisplayMode,
                    m_service.displayMode);
            CommitIccMode();
            SPX_LOG(spx::LogLevel::Warning, L"API End Mode Change type");
        }
        const HRESULT device = EnsureDevice();
        if (FAILED(device)) return device;
        if (const HRESULT fits = InputFrameFits(sample); FAILED(fits)) return fits;
        if (ProcessStream_RPU(sample) >= 0 && m_engine.m_pController) m_engine.m_pController->WakePreGeneration();
        m_streams.m_pInputSample = sample;
        return device;
    } catch (...) {
        SPX_LOG(spx::LogLevel::Error, L"Critical Error in  ProcessInput  ");
        LogCaughtFailure();
        return E_FAIL;
    }
}
