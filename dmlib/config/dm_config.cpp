// The configuration's life cycle: initialisation from the configuration files, the mapping of the file settings
// onto the control fields, and the derivation that keeps matrices, sizes and function slots in step.
#include "dmlib/config/dm_config.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "dmlib/colour/colour_math.h"
#include "dmlib/colour/output_writers.h"
#include "dmlib/colour/shaping.h"
#include "dmlib/config/dm_config_internal.h"
#include "dmlib/debug/dm_log.h"

namespace {

// unique_ptr calls this only for a non-null pointer, so fclose never receives null when a file was
// absent or failed to open.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Returns an empty pointer both for a null path and for a failed fopen, so callers see a single
// "no file" case. The message is a format with one %s that takes the path, and it is logged only
// after a successful open.
FilePtr open_for_reading(const char* path, const char* message) {
    if (!path) return nullptr;
    FilePtr file(std::fopen(path, "rb"));
    if (file) dm_log(kDmLogLevel, kDmConfigLogTag, message, path);
    return file;
}

// The characters of a zero-terminated field before its zero, at most its capacity.
size_t field_length(const char* text, size_t capacity) {
    // std::find returns the end when there is no zero, so an unterminated field gives its full
    // capacity and nothing beyond it is read.
    return static_cast<size_t>(std::find(text, text + capacity, '\0') - text);
}

// The view points into the field itself and copies nothing, so it must not outlive the settings
// record.
std::string_view field_text(const char* text, size_t capacity) {
    return {text, field_length(text, capacity)};
}

// Clears the whole field before copying, so no bytes of an earlier, longer name remain after the
// new one.
void copy_name(char (&field)[kDmNameCapacity], const char* text, size_t capacity) {
    std::memset(field, 0, sizeof(field));
    // Limiting the length to one less than the field keeps its last byte zero. A longer name is
    // cut and still terminated.
    const size_t length = field_length(text, std::min(capacity, sizeof(field) - 1));
    std::memcpy(field, text, length);
}

// The value is truncated to an integer before the clamp, so 33.9 counts as 33, and a NaN becomes 0
// and then follows the clamp like any other size.
int32_t lut_size(float value) {
    return std::clamp(dm_config_float_to_int(value), kDmLutSizeMin, kDmLutSizeMax);
}

// A ratio to the peak or minimum; 0 where that is 0.
float ratio(float value, float reference) {
    return reference != 0.0f ? value / reference : 0.0f;
}

// The output matrix of an IPT or ICtCp panel: full range, with PQ as its transfer function.
void select_opponent_output(__control_config_t* config, uint32_t space) {
    // Integer parameters travel as the bit pattern of a float, so the enumerator is reinterpreted
    // here and not converted to a numeric float.
    const float pq = dm_config_raw_param(PQ);
    dm_config_set_param(config, dm_key::petf, &pq);
    // The normalised matrix must be filled before the scaling, which reads it to produce rgb2ycc.
    // While file settings are being applied, the file's pixel format is not yet in place at this
    // point; dm_config_derive scales again once it is.
    dm_rgb_to_ycc_matrix(config->rgb2ycc_norm, static_cast<int32_t>(space), 1);
    dm_scale_output_matrix(config);
    const float raw_space = dm_config_raw_param(space);
    dm_config_set_param(config, dm_key::pcls, &raw_space);
    config->target.panel_color_space = space;
}

// Must run before apply_backlight, which divides by the peak and minimum luminance stored here.
void apply_target(__control_config_t* c, const dm_file_settings_t& s) {
    c->target.max_linear_luminance = s.Tmax;
    c->target.min_linear_luminance = s.Tmin;
    std::copy(std::begin(s.ContainerPrimaries), std::end(s.ContainerPrimaries), c->target.ContainerPrimaries);
    std::copy(std::begin(s.TPrimaries), std::end(s.TPrimaries), c->target.TPrimaries);
    std::copy(std::begin(s.RgbEqmat), std::end(s.RgbEqmat), c->target.RgbEqmat);
    constexpr float kZero[9] = {};
    constexpr float kIdentityTolerance = 1e-5f;
    // Equalisation stays off for an identity matrix and also for one that is practically zero.
    // Applying a zero matrix would turn every colour black, so it counts as "not set".
    c->rgb_eq_on = !(mat3_is_identity(s.RgbEqmat) || mat3_l1_distance(s.RgbEqmat, kZero) < kIdentityTolerance);
    c->target.gamma = s.Tgamma;
    c->target.tContrast = s.TContrast;
    c->gd_config.gd_enable = c->gd_config.orig_gd_enable = dm_config_float_to_int(s.GlobalDimming);
    c->gd_config.gd_lowest_tmax = s.GDLowestTmax;
}

// Converts light levels in the file into fractions of the target's range. With a peak of 500, a
// BLULight entry of 250 becomes 0.5. A minimum of 0 makes all blu_min_scale entries 0 instead of
// dividing by zero.
void apply_backlight(__control_config_t* c, const dm_file_settings_t& s) {
    const float peak = c->target.max_linear_luminance;
    const float minimum = c->target.min_linear_luminance;
    dm_backlight_t& b = c->backlight;
    for (int32_t k = 0; k < kDmBacklightPoints; ++k) {
        b.blu_pwm[k] = s.BLUPwm[k];
        b.blu_max_scale[k] = ratio(s.BLULight[k], peak);
        b.blu_min_scale[k] = ratio(s.BLULightMin[k], minimum);
    }
    b.response_rise = s.BLUResponseRise;
    b.response_fall = s.BLUResponseFall;
    b.delay_hdmi_ms = s.BLUDelayMilliSecHDMI;
    b.delay_ott_ms = s.BLUDelayMilliSecOTT;
    b.delay_hdmi_ll_ms = s.BLUDelayMilliSecHDMILL;

    dm_adaptive_boost_t& a = c->adaptive_boost;
    a.enable = dm_config_float_to_int(s.AdaptiveBoosting);
    a.highest_tmax = s.ABHighestTmax;
    a.lowest_tmax = s.ABLowestTmax;
    for (int32_t k = 0; k < kDmBacklightPoints; ++k) {
        a.boost_level[k] = s.ABBoostLevel[k];
        // The boost levels are stored as given, while the light belonging to each is made relative
        // to the same peak as the backlight curve.
        a.light_scale[k] = ratio(s.ABLight[k], peak);
    }
    a.response_rise = s.ABResponseRise;
    a.response_fall = s.ABResponseFall;
    a.delay_hdmi_ms = s.ABDelayMilliSecHDMI;
    a.delay_ott_ms = s.ABDelayMilliSecOTT;
    a.delay_hdmi_ll_ms = s.ABDelayMilliSecHDMILL;
}

void apply_ambient(__control_config_t* c, const dm_file_settings_t& s) {
    constexpr float kDefaultSurround = 5.0f; // cd/m2
    constexpr float kToeOffset = 0.0f;       // cd/m2
    dm_ambient_config_t& a = c->ambient_config;
    a.AmbientMode = s.AmbientMode;
    a.TRearLumScale = s.TRearLumScale;
    a.TFrontLuxScale = s.TFrontLuxScale;
    a.TScreenReflection = s.TScreenReflection;
    a.TSurroundReflection = s.TSurroundReflection;
    // The surround and the toe offset are fixed here and do not come from the file.
    a.default_surround = kDefaultSurround;
    a.toe_offset = kToeOffset;
    a.ALDelayMilliSec = s.ALDelayMilliSec;
    a.ALResponseRise = s.ALResponseRise;
    a.ALResponseFall = s.ALResponseFall;
    a.ALOperationalRate = s.ALOperationalRate;
    a.ALThreshold = s.ALThreshold;
    std::copy(std::begin(s.ALSensor1LuxLut), std::end(s.ALSensor1LuxLut), a.ALSensor1LuxLut);
    std::copy(std::begin(s.ALActual1LuxLut), std::end(s.ALActual1LuxLut), a.ALActual1LuxLut);
    std::copy(std::begin(s.ALSensor2LuxLut), std::end(s.ALSensor2LuxLut), a.ALSensor2LuxLut);
    std::copy(std::begin(s.ALActual2LuxLut), std::end(s.ALActual2LuxLut), a.ALActual2LuxLut);
    a.ALSecondSensorType = dm_config_float_to_int(s.ALSecondSensorType);
    a.ALFilterMethod = dm_config_float_to_int(s.ALFilterMethod);

    // The whole state is replaced, so the running ambient values start from the file's rear
    // luminance, front illuminance and white point.
    c->ambient_state = {s.TRearLum, s.TFrontLux, {s.TWhitexy[0], s.TWhitexy[1]}};
}

// The two opponent spaces return early, so the file's TEOTF and its RGB to YCC matrix are ignored
// for them. Names are compared exactly, including case; any other space takes the file's values.
void apply_colour_space(__control_config_t* c, const dm_file_settings_t& s) {
    const std::string_view space = field_text(s.TColorSpace, sizeof(s.TColorSpace));
    if (space == "IPT") return select_opponent_output(c, DM_SPACE_IPT);
    if (space == "ICTCP") return select_opponent_output(c, DM_SPACE_ICTCP);

    const std::string_view eotf = field_text(s.TEOTF, sizeof(s.TEOTF));
    // An unknown or empty name falls through to POWER.
    c->target.teotf = eotf == "BT1886" ? BT1886 : eotf == "PQ" ? PQ : eotf == "SRGB" ? SRGB : POWER;
    // The file's matrix is row-major; the record holds columns, each followed by its row's offset.
    for (int32_t row = 0; row < 3; ++row) {
        // For example, the file's element 2 (row 0, column 2) goes to index 8, and the offset of
        // row 1 goes to index 7. dm_scale_output_matrix relies on the offsets being at 3, 7 and
        // 11.
        for (int32_t column = 0; column < 3; ++column)
            c->rgb2ycc_norm[4 * column + row] = s.RGB2YCCmat[3 * row + column];
        c->rgb2ycc_norm[4 * row + 3] = s.RGB2YCCOffsetNorm[row];
    }
}

void apply_picture(__control_config_t* c, const dm_file_settings_t& s) {
    c->SupportsROI = dm_config_float_to_int(s.SupportsROI);
    copy_name(c->device_model_name, s.DeviceModelName, sizeof(s.DeviceModelName));
    copy_name(c->picture_mode_name, s.PictureModeName, sizeof(s.PictureModeName));
    c->reference_dark_pic_mode_index = dm_config_float_to_int(s.ReferenceDarkPicModeIndex);
    c->brightness = s.DBrightness;
    c->brightnessBias = s.DBrightnessBias;
    c->color_shift = s.DColorShift;
    c->sat_gain = s.DSaturation;
    c->contrast = s.DContrast;
    c->backlight_trim = s.DBacklight;
    c->supports_dm3 = dm_config_float_to_int(s.SupportsDM3);
    c->gd_config.dm3_gd_anchor_pq_coeff = s.GDAnchorPQCoeff;
    c->gd_config.dm3_gd_anchor_power_coeff = s.GDAnchorPowerCoeff;
    c->brightness_preservation = s.BrightnessPreservation;

    // Pairs an integer control field with its float setting, so one loop converts all the level
    // flags. A further level needs just one more row in the table.
    struct LevelFlag {
        int32_t __control_config_t::*field;
        float dm_file_settings_t::*setting;
    };
    constexpr LevelFlag kLevels[] = {
        {&__control_config_t::disable_l1, &dm_file_settings_t::disablelvl1},
        {&__control_config_t::disable_l2, &dm_file_settings_t::disablelvl2},
        {&__control_config_t::disable_l3, &dm_file_settings_t::disablelvl3},
        {&__control_config_t::disable_l4, &dm_file_settings_t::disablelvl4},
        {&__control_config_t::disable_l5, &dm_file_settings_t::disablelvl5},
        {&__control_config_t::disable_l8, &dm_file_settings_t::disablelvl8},
        {&__control_config_t::disable_l9, &dm_file_settings_t::disablelvl9},
        {&__control_config_t::disable_l11, &dm_file_settings_t::disablelvl11},
        {&__control_config_t::disable_l254, &dm_file_settings_t::disablelvl254},
        {&__control_config_t::disable_l255, &dm_file_settings_t::disablelvl255},
    };
    for (const LevelFlag& level : kLevels) c->*level.field = dm_config_float_to_int(s.*level.setting);
    c->force_absolute_mode = dm_config_float_to_int(s.forceabsolutemode);
}

void apply_lut_options(__control_config_t* c, const dm_file_settings_t& s) {
    // The depth is truncated first: up to 8 selects UBYTE, 9 to 16 USHORT and 17 to 32 FLOAT. A
    // larger depth leaves the format as it was. A 10-bit target therefore gets USHORT unless a
    // packing flag below replaces it.
    const int32_t depth = dm_config_float_to_int(s.TBitDepth);
    if (depth < 9) {
        c->dmLutPixelFormat = DM_PIXEL_UBYTE;
    } else if (depth < 17) {
        c->dmLutPixelFormat = DM_PIXEL_USHORT;
    } else if (depth < 33) {
        c->dmLutPixelFormat = DM_PIXEL_FLOAT;
    }
    const std::string_view method = field_text(s.TeotfMethod, sizeof(s.TeotfMethod));
    // An unknown method name means Math. dm_config_derive can still replace the choice with LOG
    // when the transfer function is a table.
    c->teotf_method = method == "Math"   ? EOTF_IMPL_MATH
                      : method == "Sqrt" ? EOTF_IMPL_SQRT
                      : method == "Log"  ? EOTF_IMPL_LOG
                                         : EOTF_IMPL_MATH;
    c->gen_debug_info = dm_config_float_to_int(s.GenDebugInfo);
    // These flags override the format chosen from the bit depth, and the last one set wins: FP16
    // over ZYX, and ZYX over XYZ.
    if (s.DmLut2101010 != 0.0f) c->dmLutPixelFormat = DM_PIXEL_2101010_XYZ;
    if (s.DmLut2101010_zyx != 0.0f) c->dmLutPixelFormat = DM_PIXEL_2101010_ZYX;
    if (s.DmLutFp16 != 0.0f) c->dmLutPixelFormat = DM_PIXEL_HALF;

    c->force_generate_lut = dm_config_float_to_int(s.ForceGenerateLut);
    c->force_backlight = s.ForceBacklight;
    c->force_odd_lut_size = dm_config_float_to_int(s.ForceOddLutSize);
    // The file says "enable" and the fields say "disable", so a setting of 0 turns the flag on.
    c->disable_dm_output_offset = s.EnDmChromaOutputOffset == 0.0f;
    c->disable_dm_input_offset = s.EnDmInputOffset == 0.0f;
    c->disable_composer_input_offset = s.EnComposerInputOffset == 0.0f;
    c->gd_config.gd_linear_thresh = s.GDTriggerLinThresh;
    c->shapeOrder = s.ShapeOrder;
    c->hw_3d_lut_size = kDmDefaultHw3dLutSize;
    c->hw_1d_lut_size = kDmDefaultHw1dLutSize;
    c->multi_threaded_fill = 1;

    constexpr int32_t kAllShaping =
        kDmShapeDmLuma | kDmShapeDmChroma | kDmShapeComposerLuma | kDmShapeComposerChroma | kDmShapeMmr;
    constexpr int32_t kChroma = kDmShapeDmChroma | kDmShapeComposerChroma;
    // This line decides the luma bits and leaves chroma and MMR set; the next two lines then set
    // or clear their own bits. With luma 1, chroma 0 and MMR 1, the result is both luma bits plus
    // MMR.
    c->shapeFlag = s.EnLumaShaping != 0.0f ? kAllShaping : kAllShaping & ~(kDmShapeDmLuma | kDmShapeComposerLuma);
    c->shapeFlag = s.EnChromaShaping != 0.0f ? c->shapeFlag | kChroma : c->shapeFlag & ~kChroma;
    c->shapeFlag = s.EnMmrShaping != 0.0f ? c->shapeFlag | kDmShapeMmr : c->shapeFlag & ~kDmShapeMmr;

    // The sizes must be stored before the pitches are computed, since those are products of them.
    c->spxLutSizeY = lut_size(s.SxLutSizeY);
    c->spxLutSizeU = lut_size(s.SxLutSizeU);
    c->spxLutSizeV = lut_size(s.SxLutSizeV);
    c->dmLutSizeY = lut_size(s.DmLutSizeY);
    c->dmLutSizeU = lut_size(s.DmLutSizeU);
    c->dmLutSizeV = lut_size(s.DmLutSizeV);
    c->dm_ocsc_lut_size_y = lut_size(s.DmOCscLutSizeY);
    c->dm_ocsc_lut_size_u = lut_size(s.DmOCscLutSizeU);
    c->dm_ocsc_lut_size_v = lut_size(s.DmOCscLutSizeV);
    c->nodmLutNodesOffset = s.DmLutNodesOffset == 0.0f;
    c->nospxLutNodesOffset = s.SxLutNodesOffset == 0.0f;
    c->input_is_rgb = s.DmInputIsRgb != 0.0f;
    c->dm_lut_index_nm1 = s.DmLutIndexNm1 != 0.0f;
    c->spx_lut_index_nm1 = s.SxLutIndexNm1 != 0.0f;
    c->disable_fp16_composer = s.disableFP16Comp != 0.0f;
    c->content_fps = kDmDefaultContentFps;
    c->default_vpm_normal_mode = s.DefaultVpmNormalMode != 0.0f;
    c->olsc = 1.0f;
}

void apply_modes(__control_config_t* c, const dm_file_settings_t& s) {
    // Mode 0 sends nothing and leaves the threshold state untouched. Otherwise the first two words
    // carry the integers 1 and the mode as raw bits, and the other five are zero.
    const int32_t l1_mode = dm_config_float_to_int(s.L1ThreshMode);
    if (l1_mode != 0) {
        float words[7] = {dm_config_raw_param(1u), dm_config_raw_param(static_cast<uint32_t>(l1_mode))};
        dm_config_set_param(c, dm_key::l1td, words);
    }
    c->hash_size = dm_config_float_to_int(s.HashSize);
    c->num_pre_compute = dm_config_float_to_int(s.NumPreCompute);
    dm_low_power_trims_t& t = c->low_power_trims;
    // The enable value goes through an integer and back, so a fraction is dropped: 1.7 is stored
    // as 1.0 and 0.5 as 0.0.
    t = {static_cast<float>(dm_config_float_to_int(s.EnLowPowerTrims)),
         s.LpSlope,
         s.LpOffset,
         s.LpPower,
         s.LpChromaWeight,
         s.LpSaturationGain,
         s.LpTMidContrast,
         s.LpClipTrim};
    // This runs whatever the mode, so the level flags that the low-power mode covers follow it.
    dm_config_set_param(c, dm_key::lpme, &s.LowPowerMode);
}

} // namespace

// Converts with truncation towards zero, so -2.7 gives -2. A plain cast of NaN or of an
// out-of-range value is undefined in C++, hence the checks before it. The upper bound is 2^31
// because the largest int32_t has no exact float representation.
int32_t dm_config_float_to_int(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Reinterprets the bits without numeric conversion: 1u becomes a tiny denormal and not 1.0f. The
// receiver must recover it with dm_config_param_bits and not with a cast.
float dm_config_raw_param(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

uint32_t dm_config_param_bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

// Both files are optional, as a null path or failed open passes a null handle to the reader. The
// settings are applied whatever the reader returns, and its result is what the caller gets. The
// files close when the function returns.
int32_t dm_config_init(__control_config_t* config, const char* factory_path, const char* picture_quality_path,
                       uint32_t picture_mode) {
    // The clearing must come first, because the reader fills config, including the file_settings
    // that are applied afterwards. Anything set in config before the call is lost.
    std::memset(config, 0, sizeof(*config));
    const FilePtr picture_quality = open_for_reading(picture_quality_path, "BestPq Config File Opened : %s");
    const FilePtr factory = open_for_reading(factory_path, "Config File Opened : %s");
    const int32_t result = dm_config_read_files(factory.get(), picture_quality.get(), picture_mode, config);
    dm_config_apply_file_settings(config, &config->file_settings);
    config->picture_mode = picture_mode;
    return result;
}

// The order matters: the target comes before the backlight, which divides by its luminances, and
// the derivation follows the pixel format, sizes and transfer function it depends on. The settings
// may live inside config itself, as they do in dm_config_init.
void dm_config_apply_file_settings(__control_config_t* config, const dm_file_settings_t* settings) {
    const dm_file_settings_t& s = *settings;
    apply_target(config, s);
    apply_backlight(config, s);
    apply_ambient(config, s);
    apply_colour_space(config, s);
    apply_picture(config, s);
    apply_lut_options(config, s);
    apply_modes(config, s);
    dm_config_derive(config);
    // The derivation refreshes the pitches only when it changes a size, so they are computed here
    // in any case.
    dm_update_dm_pitches(config);
    dm_update_composer_pitches(config);
    // Copied last, so the reference holds the target as all the steps above have left it.
    config->reference_target = config->target;
}

void dm_scale_output_matrix(__control_config_t* config) {
    const float* in = config->rgb2ycc_norm;
    float* out = config->rgb2ycc;
    const uint32_t format = config->dmLutPixelFormat;
    if (format == DM_PIXEL_FLOAT || format == DM_PIXEL_HALF) {
        std::copy(in, in + 12, out);
        return;
    }
    const int32_t bits = dm_bits_per_component(format);
    float coefficient_scale = std::ldexp(1.0f, bits) - 1.0f;
    float offset_scale = std::ldexp(1.0f, bits);
    float chroma_rounding = 0.0f;
    if (format == DM_PIXEL_SSHORT) {
        // The sign takes one bit, so 16 bits give a coefficient scale of 32767 and an offset scale
        // of 32768.
        coefficient_scale = std::ldexp(1.0f, bits - 1) - 1.0f;
        offset_scale = std::ldexp(1.0f, bits - 1);
    } else if (format != DM_PIXEL_USHORT) {
        chroma_rounding = 0.5f; // UBYTE and the 10-bit packings round their chroma
    }
    // The loop also scales the offsets by the coefficient factor; the three lines after it
    // overwrite them from the input with the proper offset scale. Only the two chroma offsets
    // receive the rounding term.
    for (int32_t i = 0; i < 12; ++i) out[i] = in[i] * coefficient_scale;
    out[3] = in[3] * offset_scale;
    out[7] = in[7] * offset_scale + chroma_rounding;
    out[11] = in[11] * offset_scale + chroma_rounding;
}

// Pitches are in bytes: a row runs along Y, and a slice holds one row for each U step. Call this
// after any change to the sizes or the pixel format.
void dm_update_dm_pitches(__control_config_t* config) {
    constexpr int32_t kIcscEntryBytes = 16; // four floats
    constexpr int32_t kDmComponents = 4;
    config->icsc_row_pitch = config->dmLutSizeY * kIcscEntryBytes;
    config->icsc_slice_pitch = config->icsc_row_pitch * config->dmLutSizeU;
    // The division comes before the multiplication on purpose: 10 bits give 1, and times four
    // components that is the 4 bytes of a packed texel. With 16 bits and a Y size of 33, a row
    // takes 2 * 33 * 4 = 264 bytes.
    config->dmRowPitch = dm_bits_per_component(config->dmLutPixelFormat) / 8 * config->dmLutSizeY * kDmComponents;
    config->dmSlicePitch = config->dmRowPitch * config->dmLutSizeU;
}

// Depends on the composer sizes alone, as its texel size is fixed: a Y size of 33 gives rows of
// 264 bytes.
void dm_update_composer_pitches(__control_config_t* config) {
    constexpr int32_t kComposerTexelBytes = 8; // four 16-bit values
    config->sxRowPitch = config->spxLutSizeY * kComposerTexelBytes;
    config->sx_slice_pitch = config->sxRowPitch * config->spxLutSizeU;
}

// Call this after changing the fields it reads, so that the scaled matrix and the function slots
// match them again. The return value is that of the output writer's selection.
int32_t dm_config_derive(__control_config_t* config) {
    dm_scale_output_matrix(config);
    if (config->force_odd_lut_size) {
        // An even size becomes odd by growing, except at the largest size, which the tables cannot exceed.
        bool changed = false;
        // Takes the size by reference and records whether it changed: 32 becomes 33, while 33
        // stays and leaves the flag alone.
        const auto make_odd = [&changed](int32_t& size) {
            if (size % 2 != 0) return;
            size = size < kDmLutSizeMax ? size + 1 : size - 1;
            changed = true;
        };
        // Only the U and V sizes are made odd; the Y sizes keep their values. An odd count puts a
        // node exactly in the middle of an evenly spaced axis, for example node 16 of 0 to 32.
        make_odd(config->spxLutSizeU);
        make_odd(config->spxLutSizeV);
        make_odd(config->dmLutSizeU);
        make_odd(config->dmLutSizeV);
        make_odd(config->dm_ocsc_lut_size_u);
        make_odd(config->dm_ocsc_lut_size_v);
        // The pitches follow the sizes, so that slices never overlap or run past the table.
        if (changed) {
            dm_update_dm_pitches(config);
            dm_update_composer_pitches(config);
        }
    }
    // This override must precede dm_select_eotf, so that the selection sees the LOG method and not
    // the one named in the file.
    if (config->target.teotf == EOTF_LUT) config->teotf_method = EOTF_IMPL_LOG;
    dm_select_shaping_functions(config);
    dm_select_eotf(config);
    return dm_select_output_writer(config);
}
