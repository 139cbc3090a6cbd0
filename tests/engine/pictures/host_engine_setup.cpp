/*
 * Configures an engine controller with the parameter writes of the host's effect: stream settings
 * first, then the display target, then the transfer function, and at the end the update and the
 * creation of the table generators. SetUpAsEffect runs the sequence; it picks a target from the
 * stream's colour information and passes values on through small helpers that pad them to the full
 * parameter width. The order matters, because some steps read back what the controller holds by
 * then and choose their writes from it.
 */
#include "tests/engine/pictures/host_engine_setup.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "dmlib/config/dm_config.h"

namespace pictures_test {

namespace {

using Primaries = std::array<float, 8>;
// Chromaticities as x, y pairs for red, green, blue and white. Both sets share the D65 white
// point, 0.3127 and 0.329.
constexpr Primaries kBt709 = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.329f};
constexpr Primaries kBt2020 = {0.708f, 0.292f, 0.170f, 0.797f, 0.131f, 0.046f, 0.3127f, 0.329f};
// The default member values of DisplayInfo serve as the built-in target.
constexpr DisplayInfo kDefaultTarget{};
// Colour information below this peak is not believed; a black level above the limit is replaced.
constexpr float kLowestPeak = 100.0f, kHighestBlack = 1.0f;
constexpr uint32_t kPetfPower = 1, kPetfPq = 2;

// Floats past the given values are sent as zero. The list may hold at most kDmParamMaxFloats
// values, the size of the array it is copied into.
void Write(spx::SpxControllerBase& controller, dm_param_key key, std::initializer_list<float> values) {
    float in[kDmParamMaxFloats] = {};
    std::copy(values.begin(), values.end(), in);
    controller.SetConfigParam(key, in);
}

void WriteRaw(spx::SpxControllerBase& controller, dm_param_key key, uint32_t value) {
    Write(controller, key, {dm_config_raw_param(value)});
}

void WritePrimaries(spx::SpxControllerBase& controller, dm_param_key key, const Primaries& p) {
    float in[kDmParamMaxFloats] = {};
    std::copy(p.begin(), p.end(), in);
    controller.SetConfigParam(key, in);
}

// Counterpart of WriteRaw: an integer parameter travels as the bit pattern of the first float.
// memcpy keeps those bits, whereas a cast would convert the number, and the bits of 2 read as a
// float would become 0.
uint32_t ReadRaw(const spx::SpxControllerBase& controller, dm_param_key key) {
    float out[kDmParamMaxFloats] = {};
    controller.GetConfigParam(key, out);
    uint32_t bits;
    std::memcpy(&bits, &out[0], sizeof bits);
    return bits;
}

// Covers kTransferLinear as well, which is set up just like PQ; kTransferLinearRelative is not
// included and takes the other branches.
bool IsPq(const OutputKind& output) {
    return output.transfer == kTransferPq || output.transfer == kTransferLinear;
}

// The target the effect renders for, chosen among the colour information and the built-in default.
struct Target {
    float peak, minimum;
    Primaries primaries;
};

Target ChooseTarget(const StreamSetup& setup) {
    DisplayInfo info = setup.display;
    // A low peak discards the whole record, primaries included: a peak of 80 brings in every
    // default. With a peak of 600 and a minimum of 2, just the minimum is replaced.
    if (info.peak < kLowestPeak) info = kDefaultTarget;
    if (info.minimum > kHighestBlack) info.minimum = kDefaultTarget.minimum;
    // An internal display: SDR output goes to the built-in target, anything else to the panel's own values.
    Target target = setup.output.transfer == kTransferSrgb
                        ? Target{kDefaultTarget.peak, kDefaultTarget.minimum, kDefaultTarget.primaries}
                        : Target{info.peak, info.minimum, info.primaries};
    if (IsPq(setup.output)) target.peak = info.peak;
    return target;
}

void WriteTransfer(spx::SpxControllerBase& controller, const StreamSetup& setup, const Target& target) {
    if (IsPq(setup.output)) {
        WriteRaw(controller, dm_key::petf, kPetfPq);
        Write(controller, dm_key::drgb, {1.0f});
    } else if (ReadRaw(controller, dm_key::petf) == kPetfPq) {
        // Reached only if the controller still holds PQ. With any other transfer function in
        // place, petf, drgb and olsc stay as they are.
        WriteRaw(controller, dm_key::petf, kPetfPower);
        Write(controller, dm_key::drgb, {0.0f});
        Write(controller, dm_key::olsc, {1.0f});
    }
    // The container: BT.709 for relative linear light; for PQ BT.2020 unless an RGB equalisation is in force.
    if (setup.output.transfer == kTransferLinearRelative) {
        WritePrimaries(controller, dm_key::pccp, kBt709);
    } else if (IsPq(setup.output)) {
        float eq[kDmParamMaxFloats] = {};
        controller.GetConfigParam(dm_key::rgbe, eq);
        float offIdentity = 0;
        // The nine values form a 3x3 matrix whose diagonal lies at indices 0, 4 and 8, so the
        // identity sums to 0. A first entry of 0.9 gives 0.1, far over the tolerance, and the
        // target's own primaries are written.
        for (int i = 0; i < 9; ++i) offIdentity += std::fabs(eq[i] - (i % 4 == 0 ? 1.0f : 0.0f));
        WritePrimaries(controller, dm_key::pccp, offIdentity < 1e-6f ? kBt2020 : target.primaries);
    } else {
        WritePrimaries(controller, dm_key::pccp, target.primaries);
    }
}

} // namespace

// Needs an exact match and returns null for an unknown name. The result points into kOutputKinds,
// so the caller must not free it.
const OutputKind* FindOutputKind(const std::string& name) {
    for (const OutputKind& kind : kOutputKinds)
        if (name == kind.name) return &kind;
    return nullptr;
}

void SetUpAsEffect(spx::SpxControllerBase& controller, const StreamSetup& setup) {
    for (dm_param_key key : {dm_key::enmt, dm_key::ddmo, dm_key::dmli, dm_key::dsxo, dm_key::sxli, dm_key::dfpc})
        Write(controller, key, {1.0f});
    // Durations count in units of 100 ns: 400,000 gives 25 frames per second. A duration of
    // 1,000,000 gives 10, which is raised to 24 below, as is the 0 used for a missing or negative
    // duration.
    const float rate = setup.sampleDuration > 0 ? float(10'000'000 / setup.sampleDuration) : 0.0f;
    Write(controller, dm_key::cfps, {std::max(rate, 24.0f)});
    WriteRaw(controller, dm_key::dopf, setup.output.format == DXGI_FORMAT_R16G16B16A16_FLOAT ? 4 : 1);
    WriteRaw(controller, dm_key::ecio, 0);
    if (const VideoLutPath* luts = setup.videoLuts) {
        // Replaces the dopf value written above, so with video tables it is 1 even for a
        // half-float output.
        WriteRaw(controller, dm_key::dopf, 1);
        WriteRaw(controller, dm_key::e1d3, 1);
        Write(controller, dm_key::a131, {float(luts->size1D)});
        for (dm_param_key key : {dm_key::sxsy, dm_key::sxsu, dm_key::sxsv})
            Write(controller, key, {float(luts->size3D)});
        float dmSize[kDmParamMaxFloats] = {};
        // This size comes from the controller and not from the setup; the first value of a133 is
        // used for all three axes.
        controller.GetConfigParam(dm_key::a133, dmSize);
        for (dm_param_key key : {dm_key::dmsy, dm_key::dmsu, dm_key::dmsv}) Write(controller, key, {dmSize[0]});
    }
    controller.ApplyAmbientConfig();

    // The display change, then the transfer function once more, as the effect's set-up runs them.
    const Target target = ChooseTarget(setup);
    Write(controller, dm_key::pmxl, {target.peak});
    Write(controller, dm_key::pmnl, {target.minimum});
    WritePrimaries(controller, dm_key::pclp, target.primaries);
    WriteTransfer(controller, setup, target);
    WriteTransfer(controller, setup, target);

    // The generators are created last, when the writes above have been made and the configuration
    // updated, since table sizes and formats depend on it.
    controller.UpdateConfig();
    controller.CreateLutGenerators();
}

} // namespace pictures_test
