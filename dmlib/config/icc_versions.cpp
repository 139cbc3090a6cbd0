// The four versions of a panel data set: applying one picture mode to the configuration, listing the picture
// modes, and finding one entry. One reader serves all versions, steered by the version's layout.
#include <cmath>
#include <cstring>

#include "dmlib/colour/colour_math.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/config/icc_blob.h"
#include "dmlib/config/icc_blob_layout.h"
#include "dmlib/debug/dm_log.h"

using namespace icc_layout;

namespace {

constexpr float kMinGamma = 1.8f;
constexpr float kMaxGamma = 2.8f;
constexpr float kEqualisationOffThreshold = 1e-5f;
constexpr int32_t kVersion2 = 2;
constexpr int32_t kVersion3 = 3;

// Clamps to [lo, hi]; NaN gives lo.
float clamp_or_low(float value, float lo, float hi) {
    if (!(value > lo)) return lo;
    return value < hi ? value : hi;
}

// Transfer-function codes of the blob as the configuration's teotf; unknown codes are POWER.
uint32_t teotf_of_code(int8_t code) {
    switch (code) {
    case 0: return BT1886;
    case 2: return PQ;
    case 3: return SRGB;
    default: return POWER;
    }
}

// The panel values of one picture mode: base values with the entry's deltas and scales (versions 1 to 3).
struct PanelValues {
    float peak;
    float minimum;
    float primaries[8];
};

PanelValues panel_values(const DataSetLayout& layout, std::span<const uint8_t> data_set,
                         std::span<const uint8_t> mode) {
    PanelValues v{};
    v.peak = read_f32(data_set, kBasePeak);
    v.minimum = read_f32(data_set, kBaseMinimum);
    read_f32s(data_set, kBasePrimaries, v.primaries, 8);
    if (layout.has_mode_deltas) {
        v.peak = read_f32(mode, entry::kPeakScale) * v.peak;
        v.minimum = read_f32(mode, entry::kMinimumScale) * v.minimum;
        for (int32_t k = 0; k < 8; ++k) v.primaries[k] += read_f32(mode, entry::kPrimariesDelta + 4 * k);
    }
    return v;
}

std::span<const uint8_t> picture_mode_entry(const DataSetLayout& layout, std::span<const uint8_t> data_set, int32_t p) {
    const size_t entry_size = static_cast<size_t>(layout.picture_mode_size);
    return data_set.subspan(static_cast<size_t>(layout.picture_modes) + static_cast<size_t>(p) * entry_size,
                            entry_size);
}

void apply_backlight(__control_config_t* config, const DataSetLayout& layout, std::span<const uint8_t> data_set,
                     std::span<const uint8_t> mode) {
    dm_backlight_t& backlight = config->backlight;
    backlight.response_rise = read_f32(data_set, layout.response_rise);
    backlight.response_fall = read_f32(data_set, layout.response_fall);
    backlight.delay_ott_ms = read_f32(data_set, layout.delay_ott);
    if (layout.has_mode_deltas) backlight.delay_ott_ms += read_f32(mode, entry::kDelayOttDelta);
    read_f32s(data_set, layout.pwm_levels, backlight.blu_pwm, kDmBacklightPoints);
    if (layout.peak_scales != kAbsent) {
        read_f32s(data_set, layout.peak_scales, backlight.blu_max_scale, kDmBacklightPoints);
    } else {
        // Scales relative to the brightest level. A panel without a backlight curve (a last level of 0, or
        // none at all) gets zero scales, as the configuration files give for a zero minimum, rather than 0/0.
        float light[kDmBacklightPoints];
        read_f32s(data_set, layout.light_levels, light, kDmBacklightPoints);
        const float brightest = light[kDmBacklightPoints - 1];
        const bool usable = std::isfinite(brightest) && brightest != 0.0f;
        for (int32_t k = 0; k < kDmBacklightPoints; ++k)
            backlight.blu_max_scale[k] = usable ? light[k] / brightest : 0.0f;
    }
    if (layout.min_scales != kAbsent) {
        read_f32s(data_set, layout.min_scales, backlight.blu_min_scale, kDmBacklightPoints);
    }
}

void apply_picture_controls(__control_config_t* config, std::span<const uint8_t> mode) {
    const auto control = [mode](int32_t at) { return clamp_or_low(read_f32(mode, at), -1.0f, 1.0f); };
    config->brightness = control(entry::kBrightness);
    config->sat_gain = control(entry::kSaturation);
    config->color_shift = control(entry::kColourShift);
    config->contrast = control(entry::kContrast);
    config->picture_control5 = control(entry::kPictureControl5);
}

void copy_ambient_block(dm_ambient_config_t& out, std::span<const uint8_t> block) {
    // The two constant words of the configuration (default surround, toe offset) have no place in the block.
    out.AmbientMode = read_f32(block, ambient::kAmbientMode);
    out.TRearLumScale = read_f32(block, ambient::kTRearLumScale);
    out.TFrontLuxScale = read_f32(block, ambient::kTFrontLuxScale);
    out.TScreenReflection = read_f32(block, ambient::kTScreenReflection);
    out.TSurroundReflection = read_f32(block, ambient::kTSurroundReflection);
    out.ALDelayMilliSec = read_f32(block, ambient::kALDelayMilliSec);
    out.ALResponseRise = read_f32(block, ambient::kALResponseRise);
    out.ALResponseFall = read_f32(block, ambient::kALResponseFall);
    out.ALOperationalRate = read_f32(block, ambient::kALOperationalRate);
    out.ALThreshold = read_f32(block, ambient::kALThreshold);
    read_f32s(block, ambient::kALSensor1LuxLut, out.ALSensor1LuxLut, 12);
    read_f32s(block, ambient::kALActual1LuxLut, out.ALActual1LuxLut, 12);
    read_f32s(block, ambient::kALSensor2LuxLut, out.ALSensor2LuxLut, 12);
    read_f32s(block, ambient::kALActual2LuxLut, out.ALActual2LuxLut, 12);
    out.ALSecondSensorType = read_i32(block, ambient::kALSecondSensorType);
    out.ALFilterMethod = read_i32(block, ambient::kALFilterMethod);
}

void apply_ambient(__control_config_t* config, int32_t version, const DataSetLayout& layout,
                   std::span<const uint8_t> data_set, std::span<const uint8_t> mode, uint8_t flags) {
    config->ambient_config.AmbientMode = 0.0f;
    if (layout.screen_reflection != kAbsent) {
        config->ambient_config.TScreenReflection = read_f32(data_set, layout.screen_reflection);
    }
    if (version == kVersion3 && (flags & kIccModeFlagAmbient) && read_i8(mode, entry::kAmbientFlag) != 0) {
        copy_ambient_block(config->ambient_config,
                           data_set.subspan(static_cast<size_t>(layout.ambient_block), ambient::kSize));
    }
}

uint32_t apply_version(int32_t version, __control_config_t* config, std::span<const uint8_t> data_set, int32_t p,
                       uint8_t flags) {
    const DataSetLayout& layout = kDataSetLayouts[version];
    const int32_t count = checked_picture_mode_count(layout, data_set);
    if (p < 0 || p >= count) return 1;
    const std::span<const uint8_t> mode = picture_mode_entry(layout, data_set, p);

    // Peak, minimum and primaries go through their keys, which keep the dependent fields in step; the primaries
    // key also clears the container primaries and switches equalisation off.
    PanelValues panel = panel_values(layout, data_set, mode);
    // A peak, minimum or primary that no display has would blank the picture: such a mode is not applied.
    if (!dm_target_within_limits(panel.peak, panel.minimum, panel.primaries, nullptr)) {
        dm_log(kDmLogLevel, layout.log_tag, "Panel values outside the display limits, mode %d not applied", p);
        return 1;
    }
    dm_config_set_param(config, dm_key::pmxl, &panel.peak);
    dm_config_set_param(config, dm_key::pmnl, &panel.minimum);
    dm_config_set_param(config, dm_key::pclp, panel.primaries);

    dm_target_block_t& target = config->target;
    target.tContrast = read_f32(data_set, layout.target_contrast);
    if (layout.rgb_eq_matrix != kAbsent) {
        read_f32s(data_set, layout.rgb_eq_matrix, target.RgbEqmat, 9);
        // Version 2 switches equalisation on for a matrix that does something, as the configuration files do;
        // version 3 leaves it off.
        if (version == kVersion2) {
            constexpr float kZero[9] = {};
            const bool inactive = mat3_is_identity(target.RgbEqmat) ||
                                  mat3_l1_distance(target.RgbEqmat, kZero) < kEqualisationOffThreshold;
            config->rgb_eq_on = inactive ? 0 : 1;
        }
    }

    const float gamma =
        clamp_or_low(read_f32(data_set, kBaseGamma) + read_f32(mode, entry::kGammaDelta), kMinGamma, kMaxGamma);
    dm_config_set_param(config, dm_key::pgam, &gamma);
    // Written directly, then the builder and applier of the new transfer: nothing derives the record again
    // between an apply and the tables built from it.
    target.teotf = teotf_of_code(read_i8(data_set, layout.transfer_code));
    dm_select_eotf(config);
    if (read_i8(data_set, layout.custom_gamma_flag) != 0) {
        dm_log(kDmLogLevel, layout.log_tag, "WARNING:Custom Gamma lut not supported in Control Path");
    }

    config->gd_config.gd_enable = 0;
    config->gd_config.orig_gd_enable = 0;
    config->gd_config.gd_lowest_tmax = read_f32(data_set, layout.gd_lowest_tmax);

    apply_backlight(config, layout, data_set, mode);
    apply_picture_controls(config, mode);
    apply_ambient(config, version, layout, data_set, mode, flags);

    config->reference_target = config->target;
    return 0;
}

int32_t mode_info_version(int32_t version, icc_mode_info_t* info, std::span<const uint8_t> data_set) {
    const DataSetLayout& layout = kDataSetLayouts[version];
    const int32_t count = checked_picture_mode_count(layout, data_set);
    if (count < 0) return 0;
    // The record has room for five picture modes; further ones are not listed.
    info->picture_mode_count = count < kIccModeInfoCapacity ? count : kIccModeInfoCapacity;
    for (int32_t i = 0; i < info->picture_mode_count; ++i) {
        const std::span<const uint8_t> mode = picture_mode_entry(layout, data_set, i);
        icc_picture_mode_info_t& out = info->picture_modes[i];
        copy_name(out.name, mode.data());
        const PanelValues panel = panel_values(layout, data_set, mode);
        out.peak = panel.peak;
        out.minimum = panel.minimum;
        std::memcpy(out.primaries, panel.primaries, sizeof(out.primaries));
        out.scale = 1.0f;
    }
    return 0;
}

const uint8_t* picture_mode_version(int32_t version, std::span<const uint8_t> data_set, int32_t p) {
    const DataSetLayout& layout = kDataSetLayouts[version];
    const int32_t count = checked_picture_mode_count(layout, data_set);
    if (p < 0 || p >= count) return nullptr;
    return picture_mode_entry(layout, data_set, p).data();
}

} // namespace

std::string_view icc_entry_name(const uint8_t* entry) {
    const char* text = reinterpret_cast<const char*>(entry);
    const void* end = std::memchr(text, '\0', kIccNameSize);
    return {text, end ? static_cast<size_t>(static_cast<const char*>(end) - text) : kIccNameSize};
}

uint32_t icc_profile_apply_v0(__control_config_t* config, std::span<const uint8_t> data_set, int32_t p) {
    return apply_version(0, config, data_set, p, 0);
}
uint32_t icc_profile_apply_v1(__control_config_t* config, std::span<const uint8_t> data_set, int32_t p) {
    return apply_version(1, config, data_set, p, 0);
}
uint32_t icc_profile_apply_v2(__control_config_t* config, std::span<const uint8_t> data_set, int32_t p) {
    return apply_version(2, config, data_set, p, 0);
}
uint32_t icc_profile_apply_v3(__control_config_t* config, std::span<const uint8_t> data_set, int32_t p, uint8_t flags) {
    return apply_version(3, config, data_set, p, flags);
}

int32_t icc_profile_mode_info_v0(icc_mode_info_t* info, std::span<const uint8_t> data_set) {
    return mode_info_version(0, info, data_set);
}
int32_t icc_profile_mode_info_v1(icc_mode_info_t* info, std::span<const uint8_t> data_set) {
    return mode_info_version(1, info, data_set);
}
int32_t icc_profile_mode_info_v2(icc_mode_info_t* info, std::span<const uint8_t> data_set) {
    return mode_info_version(2, info, data_set);
}
int32_t icc_profile_mode_info_v3(icc_mode_info_t* info, std::span<const uint8_t> data_set) {
    return mode_info_version(3, info, data_set);
}

const uint8_t* icc_profile_picture_mode_v0(std::span<const uint8_t> data_set, int32_t p) {
    return picture_mode_version(0, data_set, p);
}
const uint8_t* icc_profile_picture_mode_v1(std::span<const uint8_t> data_set, int32_t p) {
    return picture_mode_version(1, data_set, p);
}
const uint8_t* icc_profile_picture_mode_v2(std::span<const uint8_t> data_set, int32_t p) {
    return picture_mode_version(2, data_set, p);
}
const uint8_t* icc_profile_picture_mode_v3(std::span<const uint8_t> data_set, int32_t p) {
    return picture_mode_version(3, data_set, p);
}
