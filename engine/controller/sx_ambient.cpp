#include "engine/controller/sx_ambient.h"

#include "dmlib/colour/colour_math.h"
#include "engine/log/sx_log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace spx {

namespace {

constexpr const char* kTag = "SxAmbient";
constexpr float kPi = 3.1415927f;
constexpr int32_t kLuxCurvePoints = 12;
// Taken for the rear luminance while the rear sensor reads nothing, cd/m2.
constexpr float kDefaultRearLuminance = 5.0f;

// Operational rate, ms per filter step.
constexpr float kDefaultRate = 250.0f;
constexpr float kMinRate = 16.0f;
constexpr float kMaxRate = 1000.0f;

void WriteDefaults(dm_ambient_config_t& setup) {
    setup.AmbientMode = 0.0f;
    setup.TRearLumScale = 1.0f;
    setup.TFrontLuxScale = 1.0f;
    setup.TScreenReflection = 0.05f;
    setup.TSurroundReflection = 0.5f;
    setup.default_surround = 5.0f;
    setup.toe_offset = 0.0f;
    setup.ALDelayMilliSec = 3000.0f;
    setup.ALResponseRise = 1.0f / 48.0f;
    setup.ALResponseFall = 1.0f / 48.0f;
    setup.ALOperationalRate = kDefaultRate;
    setup.ALThreshold = 0.0f;
}

bool RisesStrictly(const float* sensor, const float* actual) {
    for (int32_t i = 1; i < kLuxCurvePoints; ++i) {
        if (!(sensor[i] > sensor[i - 1]) || !(actual[i] > actual[i - 1])) return false;
    }
    return true;
}

float RateInUse(float rate) {
    if (rate == 0.0f) {
        EngineLog(LogLevel::Warning, kTag, "SX Ambient invalid alOperationalRate_ms -resetting to 5fps ");
        return kDefaultRate;
    }
    if (!(rate >= kMinRate)) return kMinRate;
    return std::min(rate, kMaxRate);
}

// 2 trunc(delay / rate) + 1 samples, within [1, kSxAmbientMaxWindow]: a negative or unreadable delay
// leaves only the latest sample.
int32_t WindowLength(float delayMs, float rate) {
    const double periods = std::trunc(static_cast<double>(delayMs) / rate);
    if (!(periods > 0.0)) return 1;
    return static_cast<int32_t>(std::min(2.0 * periods + 1.0, static_cast<double>(kSxAmbientMaxWindow)));
}

// Whole operational periods between two timestamps, truncated toward zero and held to 32 bits.
int32_t StepsBetween(int64_t from, int64_t to, float rate) {
    const double steps = std::trunc(static_cast<double>(to - from) / rate);
    constexpr double kMost = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(steps, -kMost, kMost));
}

// The smoothing factor per step. The responses are given per frame at 24 frames a second, and a step of
// `rate` ms spans rate x 24 / 1000 of them. The factor is a fraction of the way to the median: past 1 each
// step would overshoot by more than it corrects (a response of 1.0 at 250 ms gives 6), so it is held to [0, 1].
float SmoothingFactor(float rate, float response) {
    const float alpha = rate * 24.0f / 1000.0f * response;
    if (!(alpha > 0.0f)) return 0.0f;
    return std::min(alpha, 1.0f);
}

float UpdateChannel(SxAmbientChannel& channel, const dm_ambient_config_t& setup, int32_t windowLength, int32_t steps,
                    float value) {
    const int32_t n = windowLength;
    if (steps >= n) {
        channel.ringIndex = 0;
        std::fill(channel.ring, channel.ring + n, value);
        channel.output = value;
        return channel.output;
    }
    // A window shortened by a new set-up starts its ring again at the front, so that the sample lands
    // inside the window.
    if (channel.ringIndex >= n) channel.ringIndex = 0;
    for (int32_t i = 0; i < steps; ++i) {
        channel.ring[channel.ringIndex] = value;
        if (++channel.ringIndex >= n) channel.ringIndex = 0;
    }
    sort_floats_ascending(channel.sorted, channel.ring, n);
    const float median = channel.sorted[n / 2];

    const float response = median > channel.output ? setup.ALResponseRise : setup.ALResponseFall;
    const float alpha = SmoothingFactor(setup.ALOperationalRate, response);
    // Smooth in PQ rather than in lux, so that a step looks equally fast in a dark room and a bright one.
    float y = pq_encode(channel.output);
    const float m = pq_encode(median);
    for (int32_t i = 0; i < steps; ++i) y = (1.0f - alpha) * y + alpha * m;
    channel.output = pq_decode(y);
    return channel.output;
}

// Keeps the held value unless the new one differs from it by more than the threshold's share of it.
void Hold(float& held, float value, float threshold) {
    if (threshold == 0.0f || std::fabs(held - value) > held * threshold) held = value;
}

void FilterStep(SxAmbientFilter& state, const dm_ambient_state_t& sample, int32_t steps) {
    const dm_ambient_config_t& setup = state.setup;
    float lux = sample.TFrontLux;
    float rear = sample.TRearLum == 0.0f ? kDefaultRearLuminance : sample.TRearLum;
    if (state.curve1Valid)
        lux = interp_linear_table(setup.ALSensor1LuxLut, setup.ALActual1LuxLut, kLuxCurvePoints, lux);
    if (setup.ALSecondSensorType == 0 && state.curve2Valid) {
        rear = interp_linear_table(setup.ALSensor2LuxLut, setup.ALActual2LuxLut, kLuxCurvePoints, rear);
    }
    const float frontLux = setup.TFrontLuxScale * lux;
    const float rearLum = setup.TRearLumScale * rear;

    switch (setup.ALFilterMethod) {
    case kSxAmbientSmoothLux: {
        const float smoothed = UpdateChannel(state.surroundChannel, setup, state.windowLength, steps, frontLux);
        // A white surround of E lux reflects E / pi cd/m2.
        const float emitted = smoothed / kPi;
        state.surround = std::max(rearLum, setup.TSurroundReflection * emitted);
        state.reflection = setup.TScreenReflection * emitted;
        break;
    }
    case kSxAmbientSmoothDerived: {
        const float emitted = frontLux / kPi;
        state.surround = UpdateChannel(state.surroundChannel, setup, state.windowLength, steps,
                                       std::max(rearLum, setup.TSurroundReflection * emitted));
        state.reflection =
            UpdateChannel(state.reflectionChannel, setup, state.windowLength, steps, setup.TScreenReflection * emitted);
        break;
    }
    case kSxAmbientUnsmoothed: {
        const float emitted = frontLux / kPi;
        state.surround = std::max(rearLum, setup.TSurroundReflection * emitted);
        state.reflection = setup.TScreenReflection * emitted;
        break;
    }
    default: EngineLog(LogLevel::Warning, kTag, "Invalid FILTER_MODE"); return;
    }

    Hold(state.heldSurround, state.surround, setup.ALThreshold);
    Hold(state.heldReflection, state.reflection, setup.ALThreshold);

    const float mode = setup.AmbientMode;
    state.output.tSurroundY = state.heldSurround * mode + std::max(0.0f, 1.0f - mode) * setup.default_surround;
    state.output.sSurroundY = setup.default_surround;
    state.output.tReflectionY = state.heldReflection * mode;
    state.output.sReflectionY = setup.toe_offset;
    state.output.white_x = sample.TWhitexy[0];
    state.output.white_y = sample.TWhitexy[1];
}

} // namespace

void SxAmbientCreate(SxAmbientHolder& holder) {
    holder = std::make_unique<SxAmbientFilter>();
    std::memset(holder.get(), 0, sizeof(SxAmbientFilter));
    SxAmbientConfigure(holder, nullptr);
}

void SxAmbientDestroy(SxAmbientHolder& holder) {
    holder.reset();
}

void SxAmbientConfigure(SxAmbientHolder& holder, const dm_ambient_config_t* setup) {
    if (!holder) return;
    SxAmbientFilter& state = *holder;
    if (setup) {
        state.setup = *setup;
        state.curve1Valid = RisesStrictly(state.setup.ALSensor1LuxLut, state.setup.ALActual1LuxLut) ? 1u : 0u;
        state.curve2Valid = RisesStrictly(state.setup.ALSensor2LuxLut, state.setup.ALActual2LuxLut) ? 1u : 0u;
    } else {
        WriteDefaults(state.setup);
    }
    state.setup.ALOperationalRate = RateInUse(state.setup.ALOperationalRate);
    state.windowLength = WindowLength(state.setup.ALDelayMilliSec, state.setup.ALOperationalRate);
}

void SxAmbientUpdate(SxAmbientHolder& holder, const dm_ambient_state_t* sample, int64_t timestampMs) {
    if (!holder) return;
    SxAmbientFilter& state = *holder;
    const int32_t steps = state.lastTimestamp == 0
                              ? state.windowLength
                              : StepsBetween(state.lastTimestamp, timestampMs, state.setup.ALOperationalRate);
    if (steps != 0 && sample) {
        FilterStep(state, *sample, steps);
        state.lastTimestamp = timestampMs;
    }
    state.output.ambient_on = state.setup.AmbientMode;
}

const dm_cvm_ambient_t* SxAmbientGetOutput(const SxAmbientHolder& holder) {
    return holder ? &holder->output : nullptr;
}

} // namespace spx
