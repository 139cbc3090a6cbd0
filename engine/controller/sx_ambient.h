#pragma once

// The ambient-light filter: turns light-sensor readings into the ambient block of the tone curve. A median
// over a time window, then a one-pole smoothing in PQ whose speed differs for rising and falling light, then
// a hysteresis that ignores small changes.
#include "dmlib/config/dm_config.h"
#include "dmlib/tone/cvm_types.h"

#include <cstdint>
#include <memory>

namespace spx {

// The longest median window, in samples.
constexpr int32_t kSxAmbientMaxWindow = 601;

struct SxAmbientChannel {
    float output; // the smoothed value
    float ring[kSxAmbientMaxWindow];
    float sorted[kSxAmbientMaxWindow];
    int32_t ringIndex;
};

struct SxAmbientFilter {
    int32_t windowLength; // odd, 1 .. kSxAmbientMaxWindow
    SxAmbientChannel surroundChannel;
    SxAmbientChannel reflectionChannel; // filter method 1 only
    float surround;                     // cd/m2, before the hysteresis
    float reflection;                   // cd/m2, before the hysteresis
    float heldSurround;
    float heldReflection;
    dm_cvm_ambient_t output;
    dm_ambient_config_t setup; // the last set-up, with the operational rate in use
    uint32_t curve1Valid;      // the sensor-1 lux tables rise strictly
    uint32_t curve2Valid;      // the sensor-2 tables rise strictly
    int64_t lastTimestamp;     // ms of the last accepted sample; 0 = none
};
static_assert(sizeof(SxAmbientFilter) == 9960);

// Filter methods of the set-up's ALFilterMethod.
constexpr int32_t kSxAmbientSmoothLux = 0;     // smooth the sensor, then derive both values
constexpr int32_t kSxAmbientSmoothDerived = 1; // derive both values, then smooth each
constexpr int32_t kSxAmbientUnsmoothed = 2;

using SxAmbientHolder = std::unique_ptr<SxAmbientFilter>;

// A zero-filled state configured with the defaults, replacing any state the holder had.
void SxAmbientCreate(SxAmbientHolder& holder);
void SxAmbientDestroy(SxAmbientHolder& holder);
// Takes the set-up, or the defaults without one. Keeps the window's contents and the last timestamp.
void SxAmbientConfigure(SxAmbientHolder& holder, const dm_ambient_config_t* setup);
// Feeds one sample taken at `timestampMs`; the filter advances one step per operational period since the last
// sample, and restarts from the sample when a whole window has passed (or there was none).
void SxAmbientUpdate(SxAmbientHolder& holder, const dm_ambient_state_t* sample, int64_t timestampMs);
// The ambient block for the tone curve; null without a state.
const dm_cvm_ambient_t* SxAmbientGetOutput(const SxAmbientHolder& holder);

} // namespace spx
