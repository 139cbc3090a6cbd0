// The HDMI sink: its capabilities (key hdsc) and the output mode that they allow (key hdom).
#include <algorithm>

#include "dmlib/colour/colour_math.h"
#include "dmlib/colour/output_writers.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/config/dm_config_internal.h"
#include "dmlib/debug/dm_log.h"

namespace {

using Config = __control_config_t;

// Goes through the public setter, so the key's own rules and dependants run as they would for an
// outside caller.
int32_t set(Config& c, dm_param_key key, float value) {
    return dm_config_set_param(&c, key, &value);
}
// Packs the word into a float's bits, because petf, pcls and hdom read bits and not a numeric
// value. The number 3.0f has the bits 0x40400000 and would not be taken as mode 3.
int32_t set_raw(Config& c, dm_param_key key, uint32_t value) {
    const float bits = dm_config_raw_param(value);
    return dm_config_set_param(&c, key, &bits);
}

// The sink's capabilities, and the HDMI mode they allow.
float sink(const Config& c, int32_t word) {
    return c.hdmi_sink_caps[word];
}
bool sink_low_latency_yuv(const Config& c) {
    return sink(c, dm_sink_word::kLowLatencyYuv0) != 0.0f || sink(c, dm_sink_word::kLowLatencyYuv1) != 0.0f;
}
bool sink_low_latency_rgb(const Config& c) {
    return sink(c, dm_sink_word::kLowLatencyRgb) != 0.0f;
}
bool sink_normal_mode(const Config& c) {
    return sink(c, dm_sink_word::kNormalMode) != 0.0f;
}

// The sink's own peak, minimum and primaries become the target.
int32_t target_the_sink(Config& c) {
    // These writes change the target alone. reference_target keeps its peak and minimum, so cblp
    // and gmmp still scale from the earlier reference.
    int32_t result = set(c, dm_key::pmxl, sink(c, dm_sink_word::kPeak));
    result |= set(c, dm_key::pmnl, sink(c, dm_sink_word::kMinimum));
    // pclp also zeroes the container primaries and clears rgb_eq_on.
    result |= dm_config_set_param(&c, dm_key::pclp, c.hdmi_sink_caps + dm_sink_word::kPrimaries);
    return result;
}

// PQ out of the output matrix of a colour space and range.
int32_t select_pq_output(Config& c, uint32_t space, int32_t range) {
    int32_t result = set_raw(c, dm_key::petf, PQ);
    dm_rgb_to_ycc_matrix(c.rgb2ycc_norm, static_cast<int32_t>(space), range);
    // Reads the normalised matrix, so it has to follow the call that fills it.
    dm_scale_output_matrix(&c);
    dm_select_output_writer(&c); // the half-float writer follows the matrix's offsets
    return result | set_raw(c, dm_key::pcls, space);
}

} // namespace

int32_t dm_config_set_sink_caps(__control_config_t& c, const float* in) {
    // The words are stored first because the tests below and the hdom setter read them from the
    // record.
    std::copy(in, in + kDmSinkCapsWords, c.hdmi_sink_caps);
    const float* primaries = c.hdmi_sink_caps + dm_sink_word::kPrimaries;
    dm_log(kDmLogLevel, kDmConfigLogTag, "VSVDB Tmax=%f", sink(c, dm_sink_word::kPeak));
    dm_log(kDmLogLevel, kDmConfigLogTag, "VSVDB Tmin=%f", sink(c, dm_sink_word::kMinimum));
    dm_log(kDmLogLevel, kDmConfigLogTag, "VSVDB Tprimaries=%f %f %f %f %f %f", primaries[0], primaries[1], primaries[2],
           primaries[3], primaries[4], primaries[5]);
    uint32_t mode = 0;
    if (!sink_normal_mode(c)) {
        // A sink with none of these modes leaves hdmi_mode and the target as they were;
        // supports_dm3 is still set.
        if (!sink_low_latency_yuv(c) && !sink_low_latency_rgb(c)) return set(c, dm_key::edm3, 1.0f);
        dm_log(kDmLogLevel, kDmConfigLogTag, "Spectrane Sink Supports LL Mode");
        // YUV wins when the sink offers both low-latency forms.
        mode = sink_low_latency_yuv(c) ? 1 : 2;
    } else {
        dm_log(kDmLogLevel, kDmConfigLogTag, "Spectrane Sink Supports Normal Mode");
        mode = c.default_vpm_normal_mode ? 3 : 4;
    }
    // Runs the whole hdom setter, so storing the capabilities also rewrites the target and the
    // output matrix.
    const int32_t result = set_raw(c, dm_key::hdom, mode);
    return result | set(c, dm_key::edm3, 1.0f);
}

int32_t dm_config_set_hdmi_mode(__control_config_t& c, const float* in) {
    constexpr int32_t kLimited = 0;
    constexpr int32_t kFull = 1;
    constexpr float kAbsolutePeak = 10000.0f;
    const uint32_t mode = dm_config_param_bits(in[0]);
    // Tested against the stored capabilities, so hdsc has to come before hdom. The transition
    // states 5 and 6 cannot be requested.
    const bool supported = (mode == 1 && sink_low_latency_yuv(c)) || (mode == 2 && sink_low_latency_rgb(c)) ||
                           ((mode == 3 || mode == 4) && sink_normal_mode(c));
    if (!supported) {
        dm_log(kDmLogLevel, kDmConfigLogTag, "Sink doesnt support specified HDMI mode.");
        return kDmParamFallback;
    }
    switch (mode) {
    case 1:
        dm_log(kDmLogLevel, kDmConfigLogTag, "Spectrane Source in LL YUV Mode");
        c.force_absolute_mode = 0;
        c.hdmi_mode = 1;
        // The evaluation order of the operands of | is unspecified, so neither call may rely on
        // the other having run.
        return target_the_sink(c) | select_pq_output(c, DM_SPACE_BT2020, kLimited);
    case 2:
        dm_log(kDmLogLevel, kDmConfigLogTag, "Spectrane Source in LL RGB Mode");
        c.force_absolute_mode = 0;
        c.hdmi_mode = 2;
        return target_the_sink(c) | select_pq_output(c, DM_SPACE_RGB, kFull);
    case 3:
        // Vision-processing mode passes absolute PQ; the transition state 5 settles on the next call.
        if (c.hdmi_mode != 3 && c.hdmi_mode != 5) {
            dm_log(kDmLogLevel, kDmConfigLogTag, "Spectrane Source in Transition to VPM  Mode");
            c.hdmi_mode = 5;
            // The nested call finds state 5 and skips this branch, so a request made in mode 1
            // takes hdmi_mode through 1, 5 and 3.
            return set_raw(c, dm_key::hdom, 3);
        }
        dm_log(kDmLogLevel, kDmConfigLogTag, "Spectrane Source in VPM  Mode");
        c.hdmi_mode = 3;
        c.force_absolute_mode = 1;
        // Covers PQ's full range up to 10000 cd/m2 in place of the sink's peak and minimum. The
        // target primaries are not written here.
        return set(c, dm_key::pmxl, kAbsolutePeak) | set(c, dm_key::pmnl, 0.0f) |
               select_pq_output(c, DM_SPACE_IPT, kFull);
    default: // 4
        if (c.hdmi_mode != 4 && c.hdmi_mode != 6) {
            dm_log(kDmLogLevel, kDmConfigLogTag, "Spectrane Source in Transition to GPM  Mode");
            c.hdmi_mode = 6;
            // Same scheme as mode 3, with 6 as the transition state.
            return set_raw(c, dm_key::hdom, 4);
        }
        dm_log(kDmLogLevel, kDmConfigLogTag, "Spectrane Source in GPM  Mode");
        c.force_absolute_mode = 0;
        c.hdmi_mode = 4;
        // Same colour space and range as mode 3, but with the sink's own luminance and primaries.
        return target_the_sink(c) | select_pq_output(c, DM_SPACE_IPT, kFull);
    }
}
