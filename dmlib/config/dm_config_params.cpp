// The parameter keys: one row per key says how dm_config_get_param reads it and how dm_config_set_param
// writes it. Plain fields go by offset; keys with dependants or rules have a function of their own.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "dmlib/colour/colour_math.h"
#include "dmlib/colour/output_writers.h"
#include "dmlib/colour/shaping.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/config/dm_config_internal.h"
#include "dmlib/debug/dm_log.h"

namespace {

using Config = __control_config_t;

// How a key is read.
enum class Get : uint8_t {
    kNone,     // -203
    kFloats,   // count floats (or words) copied as they are
    kInt,      // an int32 field, converted to float
    kRaw,      // a 32-bit field's bits
    kConstant, // the row's constant
    kCustom,
};
// How a key is written.
enum class Set : uint8_t {
    kNone,   // -203
    kFloats, // count floats stored unchanged
    kFlag,   // an int32 field = (value != 0)
    kInt,    // an int32 field = the value truncated toward zero
    kRaw,    // a 32-bit field = the value's bits
    kCustom,
};

using GetFn = void (*)(const Config& c, float* out);
using SetFn = int32_t (*)(Config& c, const float* in);

// One key's access rule. The setter and getter trust the row: the kind must match the field's real
// type, and a kCustom side needs its function, since it is called without a null check.
struct ParamRow {
    dm_param_key key;
    Get get;
    Set set;
    size_t offset = 0; // of the field, for the plain kinds
    // Counts 32-bit words for kFloats and kRaw; the integer and flag kinds handle one word
    // whatever it says.
    int32_t count = 1;
    float constant = 0.0f;
    GetFn get_fn = nullptr;
    SetFn set_fn = nullptr;
};

// ---- Rules shared by several keys ------------------------------------------------------------------------------

int32_t to_int(float v) {
    return dm_config_float_to_int(v);
}
// Takes the word's bit pattern, not its numeric value, so callers pack enumerations with
// dm_config_raw_param.
uint32_t raw(const float* in, int32_t index = 0) {
    return dm_config_param_bits(in[index]);
}
float as_float(int32_t v) {
    return static_cast<float>(v);
}

// Clamps to [lo, hi]; a NaN gives lo.
float clamp_or_low(float v, float lo, float hi) {
    // The NaN test is needed because std::clamp returns a NaN unchanged: both of its comparisons
    // are false.
    return std::isnan(v) ? lo : std::clamp(v, lo, hi);
}

// A LUT size clamped to [9, 68]; -201 when clamped.
int32_t set_size_clamped(int32_t& field, float value) {
    const int32_t n = to_int(value);
    field = std::clamp(n, kDmLutSizeMin, kDmLutSizeMax);
    // Compares after truncation, so 33.9 is stored as 33 without a report, while 70 is stored as
    // 68 and gives -201. A NaN truncates to 0 and is stored as 9, also with -201.
    return field != n ? kDmParamClamped : kDmParamOk;
}
// A U or V size: clamped as above, and -202 for an even size, which is stored as it is.
int32_t set_size_odd(int32_t& field, float value) {
    const int32_t result = set_size_clamped(field, value);
    // Clamping takes precedence over the parity report: 70 becomes 68, which is even, yet the
    // result is -201. An input of 32 stays 32 and gives -202.
    if (result != kDmParamOk) return result;
    return field % 2 == 0 ? kDmParamEvenSize : kDmParamOk;
}

int32_t set_shape_bit(Config& c, const float* in, int32_t bit) {
    // Any non-zero input sets the bit, a NaN included; the other bits of shapeFlag are kept.
    c.shapeFlag = in[0] != 0.0f ? c.shapeFlag | bit : c.shapeFlag & ~bit;
    // The slots hold function pointers chosen earlier, so they have to be selected again after the
    // flags change.
    dm_select_shaping_functions(&c);
    return kDmParamOk;
}

// The backlight curve at a PWM level in [1, 255], relative to the reference peak or minimum.
float backlight_level(const Config& c, const float* scales, float reference, float pwm) {
    // The table holds ratios, not luminances: with a reference peak of 1000 cd/m2 and an
    // interpolated scale of 0.6 the level is 600 cd/m2.
    return reference * interp_linear_table(c.backlight.blu_pwm, scales, kDmBacklightPoints, pwm);
}
float clamp_pwm(float pwm) {
    return clamp_or_low(pwm, 1.0f, 255.0f);
}

// Lets one setter reuse another key's checks by sending a 32-bit word through the public entry
// point as float bits.
int32_t set_raw(Config& c, dm_param_key key, uint32_t value) {
    const float bits = dm_config_raw_param(value);
    return dm_config_set_param(&c, key, &bits);
}

// ---- Target display -------------------------------------------------------------------------------------------

int32_t set_panel_primaries(Config& c, const float* in) {
    std::copy(in, in + 8, c.target.TPrimaries);
    // New panel primaries discard the container primaries and switch the RGB equalisation off. A
    // caller that wants either must write pccp or drgb after pclp.
    std::fill(std::begin(c.target.ContainerPrimaries), std::end(c.target.ContainerPrimaries), 0.0f);
    c.rgb_eq_on = 0;
    return kDmParamOk;
}

int32_t set_teotf(Config& c, const float* in) {
    // Stored before the selection, which reads teotf together with teotf_method. The selection's
    // result is passed on, so 1 tells the caller that the pair was replaced.
    c.target.teotf = raw(in);
    return dm_select_eotf(&c);
}

int32_t set_teotf_method(Config& c, const float* in) {
    // Changing the method reselects the same builder and applier as petf does, so the two keys can
    // be written in either order, each write selecting from the current pair.
    c.teotf_method = raw(in);
    return dm_select_eotf(&c);
}

int32_t set_panel_color_space(Config& c, const float* in) {
    const uint32_t space = raw(in);
    // The unsigned comparison also catches negative words. An unknown space leaves the stored one
    // in place, unlike dopf, which falls back to a default.
    if (space >= kDmPanelColorSpaceCount) {
        dm_log(kDmLogLevel, kDmConfigLogTag, "Unknown PanelColorSpace.");
        return kDmParamFallback;
    }
    c.target.panel_color_space = space;
    return kDmParamOk;
}

int32_t set_output_color_space(Config& c, const float* in) {
    // The range word is unsigned: 0 is limited range, anything else full range, and 2 or more is reported.
    // Words past 2 all mean the same, so they reach the matrix function as 2.
    const int32_t range = static_cast<int32_t>(std::min<uint32_t>(raw(in, 1), 2));
    // The range comes from word 1 and the space from word 2; word 0 is not read here.
    const uint32_t space = raw(in, 2);
    // A space past RGB (also a negative one) is treated as RGB and reported.
    const int32_t capped = static_cast<int32_t>(std::min<uint32_t>(space, kDmPanelColorSpaceCount));
    // A space of 9 arrives as 6, one past DM_SPACE_RGB, so the matrix function can still tell it
    // from a real RGB request. The normalised matrix must be filled before it is scaled and before
    // the writer is chosen.
    const int32_t result = dm_rgb_to_ycc_matrix(c.rgb2ycc_norm, capped, range);
    dm_scale_output_matrix(&c);
    dm_select_output_writer(&c); // the half-float writer follows the matrix's offsets
    // Receives the uncapped word, so pcls refuses 6 and above and keeps the previous space. The
    // caller gets the matrix function's result, not this one.
    set_raw(c, dm_key::pcls, space);
    return result;
}

void get_output_clamp(const Config& c, float* out) {
    // Gives the upper and then the lower limit in code values. With PQ these are the encoded
    // target peak and minimum, so they move with pmxl, pmnl and cblp; other transfer functions use
    // the whole range from 0 to 1.
    if (c.target.teotf == PQ) {
        out[0] = pq_encode_fast(c.target.max_linear_luminance);
        out[1] = pq_encode_fast(c.target.min_linear_luminance);
    } else {
        out[0] = 1.0f;
        out[1] = 0.0f;
    }
}

// Picture controls lie in [-1, 1].
template <float Config::*Field>
int32_t set_picture_control(Config& c, const float* in) {
    // Out-of-range input is limited without a report: 1.5 is stored as 1, and a NaN as -1, the low
    // end.
    c.*Field = clamp_or_low(in[0], -1.0f, 1.0f);
    return kDmParamOk;
}

// ---- Backlight, ambient and timing ------------------------------------------------------------------------------

int32_t set_backlight_pwm(Config& c, const float* in) {
    const float pwm = clamp_pwm(in[0]);
    // Scales from reference_target and not from the current target, so repeated calls do not
    // compound: a reference of 1000 cd/m2 at scale 0.5 gives 500 however often the key is written.
    c.target.max_linear_luminance =
        backlight_level(c, c.backlight.blu_max_scale, c.reference_target.max_linear_luminance, pwm);
    // The scales are 0 when the configured minimum is 0, so a zero minimum stays zero at every PWM
    // level.
    c.target.min_linear_luminance =
        backlight_level(c, c.backlight.blu_min_scale, c.reference_target.min_linear_luminance, pwm);
    return kDmParamOk;
}

void get_backlight_levels(const Config& c, float* out) {
    // out[0] carries the PWM in and the peak out, so it has to be read before the results are
    // stored. The computation is the one cblp uses, but the record is left unchanged.
    const float pwm = clamp_pwm(out[0]);
    out[0] = backlight_level(c, c.backlight.blu_max_scale, c.reference_target.max_linear_luminance, pwm);
    out[1] = backlight_level(c, c.backlight.blu_min_scale, c.reference_target.min_linear_luminance, pwm);
}

int32_t set_content_fps(Config& c, const float* in) {
    constexpr float kMinFps = 24.0f;
    constexpr float kMaxFps = 120.0f;
    // A rate outside 24 to 120 is limited without a report, and a NaN gives 24.
    c.content_fps = clamp_or_low(in[0], kMinFps, kMaxFps);
    return kDmParamOk;
}

// ---- Composer LUT options -----------------------------------------------------------------------------------------

int32_t set_composer_size_y(Config& c, const float* in) {
    const int32_t result = set_size_clamped(c.spxLutSizeY, in[0]);
    // Runs whatever the size check reported, because a clamped or even size has been stored as
    // well and the pitches must match it.
    dm_update_composer_pitches(&c);
    return result;
}

int32_t set_composer_size_u(Config& c, const float* in) {
    const int32_t result = set_size_odd(c.spxLutSizeU, in[0]);
    dm_update_composer_pitches(&c);
    return result;
}

int32_t set_composer_size_v(Config& c, const float* in) {
    // Leaves the pitches alone, unlike the Y and U setters.
    return set_size_odd(c.spxLutSizeV, in[0]);
}

int32_t set_hw_1d_size(Config& c, const float* in) {
    constexpr int32_t kMin = 256;
    constexpr int32_t kMax = 1024;
    // Limits silently, so 2000 becomes 1024 with a result of 0. The 3D size below reports the same
    // situation with -201.
    c.hw_1d_lut_size = std::clamp(to_int(in[0]), kMin, kMax);
    return kDmParamOk;
}

int32_t set_hw_3d_size(Config& c, const float* in) {
    return set_size_clamped(c.hw_3d_lut_size, in[0]);
}

// ecio, edio and doof read and write the negation of their disable field.
template <uint32_t Config::*Field>
void get_enabled(const Config& c, float* out) {
    out[0] = c.*Field == 0 ? 1.0f : 0.0f;
}
template <uint32_t Config::*Field>
int32_t set_enabled(Config& c, const float* in) {
    // The key speaks of enabling and the field of disabling: an input of 0 stores 1, and any other
    // value stores 0.
    c.*Field = in[0] == 0.0f;
    // A half-float table centres its chroma only while the output offset is on.
    if constexpr (Field == &Config::disable_dm_output_offset) dm_select_output_writer(&c);
    return kDmParamOk;
}

int32_t set_composer_output_shaping(Config& c, const float* in) {
    // One input drives three fields, including the DM input offset that edio also controls, so
    // whichever of enco and edio is written last decides that offset. Reading enco returns the
    // luma field.
    const int32_t disable = in[0] != 0.0f;
    c.disable_composer_output_luma_shaping = disable;
    c.disable_composer_output_chroma_shaping = disable;
    c.disable_dm_input_offset = static_cast<uint32_t>(disable);
    // Follows the flag writes so that the selection sees their new values.
    dm_select_shaping_functions(&c);
    return kDmParamOk;
}

void get_dm_output_luma_shaping_off(const Config& c, float* out) {
    // Shaping counts as on when its bit is set and the composer output shaping is not disabled.
    // With dmsl at 1 and enco at 1 this returns 1, meaning off.
    out[0] = (c.shapeFlag & kDmShapeDmLuma) && !c.disable_composer_output_luma_shaping ? 0.0f : 1.0f;
}
void get_dm_output_chroma_shaping_off(const Config& c, float* out) {
    out[0] = (c.shapeFlag & kDmShapeDmChroma) && !c.disable_composer_output_chroma_shaping ? 0.0f : 1.0f;
}

// The bit is a template argument because a GetFn receives no key; each instantiation is a plain
// function that fits the table.
template <int32_t Bit>
void get_shape_bit(const Config& c, float* out) {
    out[0] = (c.shapeFlag & Bit) ? 1.0f : 0.0f;
}
template <int32_t Bit>
int32_t set_shape_flag(Config& c, const float* in) {
    return set_shape_bit(c, in, Bit);
}

// ---- DM LUT options -----------------------------------------------------------------------------------------------

int32_t set_dm_size_y(Config& c, const float* in) {
    const int32_t result = set_size_clamped(c.dmLutSizeY, in[0]);
    // A pitch written through dmrp, dmsp, icrp or icsp lasts until the next recalculation, which
    // this setter, dmsu and dopf each trigger.
    dm_update_dm_pitches(&c);
    return result;
}

int32_t set_dm_size_u(Config& c, const float* in) {
    const int32_t result = set_size_odd(c.dmLutSizeU, in[0]);
    dm_update_dm_pitches(&c);
    return result;
}

int32_t set_dm_size_v(Config& c, const float* in) {
    // V is the number of slices, as the icls product shows, so it changes the table's total bytes
    // but not its pitches.
    return set_size_odd(c.dmLutSizeV, in[0]);
}
int32_t set_ocsc_size_y(Config& c, const float* in) {
    // The output-CSC sizes have no pitch fields in the record, so nothing else needs updating
    // here.
    return set_size_clamped(c.dm_ocsc_lut_size_y, in[0]);
}
int32_t set_ocsc_size_u(Config& c, const float* in) {
    return set_size_odd(c.dm_ocsc_lut_size_u, in[0]);
}
int32_t set_ocsc_size_v(Config& c, const float* in) {
    return set_size_odd(c.dm_ocsc_lut_size_v, in[0]);
}

void get_icsc_table_bytes(const Config& c, float* out) {
    // The product is formed in int32 and then converted; a slice pitch of 8000 bytes and a V size
    // of 33 give 264000.
    out[0] = as_float(c.icsc_slice_pitch * c.dmLutSizeV);
}

int32_t set_pixel_format(Config& c, const float* in) {
    const uint32_t format = raw(in);
    const bool valid = format < kDmPixelFormatCount;
    // An unknown format is replaced by DM_PIXEL_UBYTE and everything below still runs. The -203
    // returned in that case therefore comes with a changed record, unlike the -203 for an unknown
    // key.
    c.dmLutPixelFormat = valid ? format : DM_PIXEL_UBYTE;
    // The integer matrix, the byte pitches and the output writer all depend on the sample format,
    // so the format must be stored before these three calls.
    dm_scale_output_matrix(&c);
    dm_update_dm_pitches(&c);
    dm_config_derive(&c);
    return valid ? kDmParamOk : kDmParamUnknownKey;
}

void get_bits_per_component(const Config& c, float* out) {
    out[0] = as_float(dm_bits_per_component(c.dmLutPixelFormat));
}
void get_bytes_per_entry(const Config& c, float* out) {
    out[0] = as_float(dm_bytes_per_entry(c.dmLutPixelFormat));
}

int32_t set_shape_order(Config& c, const float* in) {
    constexpr float kMin = 1.0f;
    constexpr float kMax = 3.0f;
    const float order = in[0];
    int32_t result = kDmParamOk;
    if (std::isnan(order)) {
        // Handled apart from the range test, since a NaN fails both comparisons and would be
        // stored as it is. It gives order 1 with a result of 0, while 0.5 also gives 1 but returns
        // -201.
        c.shapeOrder = kMin;
    } else if (order < kMin || order > kMax) {
        c.shapeOrder = std::clamp(order, kMin, kMax);
        result = kDmParamClamped;
    } else {
        c.shapeOrder = order;
    }
    // The shaping constants are derived from the order at selection. Order 2, for example, gives
    // an inverse of 0.5, k1 = 2 and k2 = 0.5.
    dm_select_shaping_functions(&c);
    return result;
}

// ---- Metadata handling and special modes --------------------------------------------------------------------------

int32_t set_low_power_mode(Config& c, const float* in) {
    // The mode doubles as the value of the level flags it covers (not reduced to 0 or 1).
    const int32_t mode = to_int(in[0]);
    c.low_power_mode = mode;
    // Overwrites whatever dl1m, dl2m and dl4m stored, so mode 0 enables these levels again. The
    // flags for levels 5, 11, 254 and 255 are not touched.
    c.disable_l1 = c.disable_l2 = c.disable_l3 = c.disable_l4 = mode;
    c.disable_l8 = c.disable_l9 = mode;
    return kDmParamOk;
}

int32_t set_low_power_trims_enable(Config& c, const float* in) {
    // The field is a float but holds a whole number: 1.9 is stored as 1 and 0.7 as 0.
    c.low_power_trims.enable = as_float(to_int(in[0]));
    return kDmParamOk;
}

void get_l1_thresh(const Config& c, float* out) {
    // Copies seven words bit for bit, so enable, kind and count arrive as integer bits inside
    // floats, and out needs room for all seven.
    std::memcpy(out, &c.l1_thresh, sizeof(c.l1_thresh));
}

int32_t set_l1_thresh(Config& c, const float* in) {
    // A zero first word leaves the record as it is, including an enable stored earlier.
    if (raw(in, 0) == 0) return kDmParamOk;
    constexpr uint32_t kPresetCount = 12;
    constexpr float kPresetThreshold = 0.01f;
    dm_l1_thresh_t& t = c.l1_thresh;
    t.enable = 1;
    // Word 1 selects a preset: 1 stores kind 2 and 2 stores kind 0, both with count 12 and three
    // thresholds of 0.01. With another value, kind, count and thresholds come from words 2 to 6.
    // These positions match the struct, so a block read while its reserved word is 0 can be
    // written back unchanged.
    switch (raw(in, 1)) {
    case 1:
    case 2:
        t.kind = raw(in, 1) == 1 ? 2 : 0;
        t.count = kPresetCount;
        std::fill(std::begin(t.thresholds), std::end(t.thresholds), kPresetThreshold);
        break;
    default:
        t.kind = raw(in, 2);
        t.count = raw(in, 3);
        std::copy(in + 4, in + 7, t.thresholds);
        break;
    }
    return kDmParamOk;
}

int32_t set_global_dimming(Config& c, const float* in) {
    // orig_gd_enable acts as a gate: while it is 0, a write of 1 still stores 0 and returns
    // success.
    c.gd_config.gd_enable = c.gd_config.orig_gd_enable ? in[0] != 0.0f : 0;
    return kDmParamOk;
}

// ---- The table ------------------------------------------------------------------------------------------------------

#define DM_FIELD(field) offsetof(__control_config_t, field)

// Plain float rows store without validation or rederivation. Writing pmxl, for example, leaves
// reference_target alone, so a later cblp replaces the written peak.
constexpr ParamRow floats(dm_param_key key, size_t offset, int32_t count = 1, bool settable = true) {
    return {key, Get::kFloats, settable ? Set::kFloats : Set::kNone, offset, count};
}
constexpr ParamRow get_floats(dm_param_key key, size_t offset, int32_t count = 1) {
    return floats(key, offset, count, false);
}
constexpr ParamRow flag(dm_param_key key, size_t offset) {
    return {key, Get::kInt, Set::kFlag, offset};
}
constexpr ParamRow integer(dm_param_key key, size_t offset) {
    return {key, Get::kInt, Set::kInt, offset};
}
constexpr ParamRow get_integer(dm_param_key key, size_t offset) {
    return {key, Get::kInt, Set::kNone, offset};
}
// Without a setter the bits are stored directly; with one, reads stay raw and writes go through
// the function.
constexpr ParamRow raw_field(dm_param_key key, size_t offset, SetFn set_fn = nullptr) {
    return {key, Get::kRaw, set_fn ? Set::kCustom : Set::kRaw, offset, 1, 0.0f, nullptr, set_fn};
}
constexpr ParamRow constant(dm_param_key key, float value) {
    return {key, Get::kConstant, Set::kNone, 0, 1, value};
}
// A getter of the field's kind with a setter of its own.
constexpr ParamRow custom_set(dm_param_key key, Get get, size_t offset, SetFn set_fn, int32_t count = 1) {
    return {key, get, Set::kCustom, offset, count, 0.0f, nullptr, set_fn};
}
constexpr ParamRow custom(dm_param_key key, GetFn get_fn, SetFn set_fn) {
    // A null function closes that direction: ocss can be written but not read, and clmp read but
    // not written.
    return {key, get_fn ? Get::kCustom : Get::kNone, set_fn ? Set::kCustom : Set::kNone, 0, 1, 0.0f, get_fn, set_fn};
}

using namespace dm_key;

// The order of rows does not matter, but each offset must name a field of the row's kind, as
// nothing checks the type. pblc copies ten floats across blu_pwm and blu_max_scale, so those two
// arrays must stay adjacent and in that order. The sizes of amsy and ambs follow from their
// structs.
constexpr ParamRow kParams[] = {
    // Target display and picture controls.
    floats(pmxl, DM_FIELD(target.max_linear_luminance)),
    floats(pmnl, DM_FIELD(target.min_linear_luminance)),
    custom_set(pclp, Get::kFloats, DM_FIELD(target.TPrimaries), &set_panel_primaries, 8),
    floats(pccp, DM_FIELD(target.ContainerPrimaries), 8),
    floats(pgam, DM_FIELD(target.gamma)),
    raw_field(petf, DM_FIELD(target.teotf), &set_teotf),
    raw_field(teom, DM_FIELD(teotf_method), &set_teotf_method),
    raw_field(pcls, DM_FIELD(target.panel_color_space), &set_panel_color_space),
    custom(ocss, nullptr, &set_output_color_space),
    floats(rgbe, DM_FIELD(target.RgbEqmat), 9),
    flag(drgb, DM_FIELD(rgb_eq_on)),
    custom(clmp, &get_output_clamp, nullptr),
    floats(olsc, DM_FIELD(olsc)),
    custom_set(pqbr, Get::kFloats, DM_FIELD(brightness), &set_picture_control<&Config::brightness>),
    custom_set(pqbb, Get::kFloats, DM_FIELD(brightnessBias), &set_picture_control<&Config::brightnessBias>),
    custom_set(pqsr, Get::kFloats, DM_FIELD(sat_gain), &set_picture_control<&Config::sat_gain>),
    custom_set(pqcr, Get::kFloats, DM_FIELD(contrast), &set_picture_control<&Config::contrast>),
    custom(pqct, nullptr, &set_picture_control<&Config::color_shift>),
    // Backlight, ambient and timing.
    floats(pblc, DM_FIELD(backlight.blu_pwm), 2 * kDmBacklightPoints), // the PWM levels, then the peak scales
    custom(cblp, nullptr, &set_backlight_pwm),
    custom(gmmp, &get_backlight_levels, nullptr),
    get_floats(gddl, DM_FIELD(backlight.delay_ott_ms)),
    get_floats(amsy, DM_FIELD(ambient_config), sizeof(dm_ambient_config_t) / 4),
    get_floats(ambs, DM_FIELD(ambient_state), sizeof(dm_ambient_state_t) / 4),
    custom_set(cfps, Get::kFloats, DM_FIELD(content_fps), &set_content_fps),
    // Composer LUT options.
    custom_set(sxsy, Get::kInt, DM_FIELD(spxLutSizeY), &set_composer_size_y),
    custom_set(sxsu, Get::kInt, DM_FIELD(spxLutSizeU), &set_composer_size_u),
    custom_set(sxsv, Get::kInt, DM_FIELD(spxLutSizeV), &set_composer_size_v),
    integer(sxrp, DM_FIELD(sxRowPitch)),
    integer(sxsp, DM_FIELD(sx_slice_pitch)),
    custom(sxsl, &get_shape_bit<kDmShapeComposerLuma>, &set_shape_flag<kDmShapeComposerLuma>),
    custom(sxsc, &get_shape_bit<kDmShapeComposerChroma>, &set_shape_flag<kDmShapeComposerChroma>),
    custom(mmrs, &get_shape_bit<kDmShapeMmr>, &set_shape_flag<kDmShapeMmr>),
    custom(dmsl, &get_shape_bit<kDmShapeDmLuma>, &set_shape_flag<kDmShapeDmLuma>),
    custom(dmsc, &get_shape_bit<kDmShapeDmChroma>, &set_shape_flag<kDmShapeDmChroma>),
    flag(sxli, DM_FIELD(spx_lut_index_nm1)),
    flag(dsxo, DM_FIELD(nospxLutNodesOffset)),
    constant(cbpp, 8.0f),
    constant(conc, 4.0f),
    raw_field(e1d3, DM_FIELD(e1d3_mode)),
    custom_set(a131, Get::kInt, DM_FIELD(hw_1d_lut_size), &set_hw_1d_size),
    custom_set(a133, Get::kInt, DM_FIELD(hw_3d_lut_size), &set_hw_3d_size),
    custom(ecio, &get_enabled<&Config::disable_composer_input_offset>,
           &set_enabled<&Config::disable_composer_input_offset>),
    custom(edio, &get_enabled<&Config::disable_dm_input_offset>, &set_enabled<&Config::disable_dm_input_offset>),
    custom(doof, &get_enabled<&Config::disable_dm_output_offset>, &set_enabled<&Config::disable_dm_output_offset>),
    custom_set(enco, Get::kInt, DM_FIELD(disable_composer_output_luma_shaping), &set_composer_output_shaping),
    custom(dosl, &get_dm_output_luma_shaping_off, nullptr),
    custom(dosc, &get_dm_output_chroma_shaping_off, nullptr),
    flag(dfpc, DM_FIELD(disable_fp16_composer)),
    // DM LUT options.
    custom_set(dmsy, Get::kInt, DM_FIELD(dmLutSizeY), &set_dm_size_y),
    custom_set(dmsu, Get::kInt, DM_FIELD(dmLutSizeU), &set_dm_size_u),
    custom_set(dmsv, Get::kInt, DM_FIELD(dmLutSizeV), &set_dm_size_v),
    custom_set(dosy, Get::kInt, DM_FIELD(dm_ocsc_lut_size_y), &set_ocsc_size_y),
    custom_set(dosu, Get::kInt, DM_FIELD(dm_ocsc_lut_size_u), &set_ocsc_size_u),
    custom_set(dosv, Get::kInt, DM_FIELD(dm_ocsc_lut_size_v), &set_ocsc_size_v),
    integer(dmrp, DM_FIELD(dmRowPitch)),
    integer(dmsp, DM_FIELD(dmSlicePitch)),
    integer(icrp, DM_FIELD(icsc_row_pitch)),
    integer(icsp, DM_FIELD(icsc_slice_pitch)),
    custom(icls, &get_icsc_table_bytes, nullptr),
    raw_field(dopf, DM_FIELD(dmLutPixelFormat), &set_pixel_format),
    custom(dmbp, &get_bits_per_component, nullptr),
    custom(dbpp, &get_bytes_per_entry, nullptr),
    constant(dmnc, 4.0f),
    constant(tmps, 513.0f),
    integer(dics, DM_FIELD(input_csc_off)),
    flag(iisr, DM_FIELD(input_is_rgb)),
    integer(DCVG, DM_FIELD(dcvg)),
    integer(dfoc, DM_FIELD(dfoc)),
    custom_set(ddso, Get::kFloats, DM_FIELD(shapeOrder), &set_shape_order),
    {fols, Get::kNone, Set::kInt, DM_FIELD(force_odd_lut_size)},
    flag(dmli, DM_FIELD(dm_lut_index_nm1)),
    flag(ddmo, DM_FIELD(nodmLutNodesOffset)),
    flag(enmt, DM_FIELD(multi_threaded_fill)),
    get_integer(hasz, DM_FIELD(hash_size)),
    get_integer(pcnm, DM_FIELD(num_pre_compute)),
    // Metadata handling and special modes.
    flag(dl1m, DM_FIELD(disable_l1)),
    flag(dl2m, DM_FIELD(disable_l2)),
    flag(dl4m, DM_FIELD(disable_l4)),
    flag(dl5m, DM_FIELD(disable_l5)),
    flag(d255, DM_FIELD(disable_l255)),
    flag(dcvm, DM_FIELD(force_absolute_mode)),
    custom_set(lpme, Get::kInt, DM_FIELD(low_power_mode), &set_low_power_mode),
    custom_set(lpte, Get::kFloats, DM_FIELD(low_power_trims.enable), &set_low_power_trims_enable),
    floats(lpsl, DM_FIELD(low_power_trims.slope)),
    floats(lpof, DM_FIELD(low_power_trims.offset)),
    floats(lppw, DM_FIELD(low_power_trims.power)),
    floats(lpcw, DM_FIELD(low_power_trims.chroma_weight)),
    floats(lpsg, DM_FIELD(low_power_trims.saturation_gain)),
    floats(lpmc, DM_FIELD(low_power_trims.mid_contrast)),
    floats(lpct, DM_FIELD(low_power_trims.clip_trim)),
    custom(l1td, &get_l1_thresh, &set_l1_thresh),
    custom_set(gden, Get::kInt, DM_FIELD(gd_config.gd_enable), &set_global_dimming),
    flag(rois, DM_FIELD(SupportsROI)),
    flag(edm3, DM_FIELD(supports_dm3)),
    flag(dvnm, DM_FIELD(default_vpm_normal_mode)),
    custom_set(hdsc, Get::kFloats, DM_FIELD(hdmi_sink_caps), &dm_config_set_sink_caps, kDmSinkCapsWords),
    raw_field(hdom, DM_FIELD(hdmi_mode), &dm_config_set_hdmi_mode),
};

#undef DM_FIELD

// Compares each pair once at compile time. The lookup stops at the first match, so a second row
// with the same key could never be reached.
constexpr bool keys_unique() {
    for (size_t i = 0; i < std::size(kParams); ++i) {
        for (size_t j = i + 1; j < std::size(kParams); ++j) {
            if (kParams[i].key == kParams[j].key) return false;
        }
    }
    return true;
}
static_assert(keys_unique());

const ParamRow* find_row(dm_param_key key) {
    // A linear scan that returns null for a key without a row; both entry points turn that into
    // -203.
    const auto it =
        std::find_if(std::begin(kParams), std::end(kParams), [key](const ParamRow& r) { return r.key == key; });
    return it == std::end(kParams) ? nullptr : it;
}

template <class T>
T* field_at(Config& c, size_t offset) {
    // The offset is in bytes, hence the step through unsigned char. T has to be the type of the
    // field at that offset.
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(&c) + offset);
}
const unsigned char* bytes_at(const Config& c, size_t offset) {
    return reinterpret_cast<const unsigned char*>(&c) + offset;
}

} // namespace

int32_t dm_config_get_param(const __control_config_t* config, dm_param_key key, float* out) {
    const ParamRow* row = find_row(key);
    if (!row || row->get == Get::kNone) {
        // -1 is also a legal value for some keys, such as a picture control at its lower limit, so
        // callers need the return code to recognise a failure.
        out[0] = -1.0f;
        return kDmParamUnknownKey;
    }
    switch (row->get) {
    case Get::kFloats:
    // Raw fields share the float path because the bits pass unconverted: with teotf at PQ, petf
    // returns a float whose bits are 2, not 2.0f.
    case Get::kRaw: std::memcpy(out, bytes_at(*config, row->offset), sizeof(float) * row->count); break;
    case Get::kInt: {
        int32_t value;
        std::memcpy(&value, bytes_at(*config, row->offset), sizeof(value));
        // Converts the number, unlike the raw case. A float holds every integer exactly up to
        // 16777216; larger ones may be rounded.
        out[0] = static_cast<float>(value);
        break;
    }
    case Get::kConstant: out[0] = row->constant; break;
    // out is handed over untouched, which gmmp relies on to find its PWM in out[0].
    case Get::kCustom: row->get_fn(*config, out); break;
    case Get::kNone: break;
    }
    return kDmParamOk;
}

int32_t dm_config_set_param(__control_config_t* config, dm_param_key key, const float* in) {
    const ParamRow* row = find_row(key);
    // Returns before anything is written, so unknown and read-only keys leave the record
    // unchanged.
    if (!row || row->set == Set::kNone) return kDmParamUnknownKey;
    Config& c = *config;
    switch (row->set) {
    case Set::kFloats:
    // Reads count words from in, so the caller must supply that many: 8 for pccp, 9 for rgbe, 10
    // for pblc.
    case Set::kRaw: std::memcpy(field_at<unsigned char>(c, row->offset), in, sizeof(float) * row->count); break;
    // Stores exactly 0 or 1: 0.2, -3 and a NaN all become 1, and -0.0 becomes 0.
    case Set::kFlag: *field_at<int32_t>(c, row->offset) = in[0] != 0.0f; break;
    case Set::kInt: *field_at<int32_t>(c, row->offset) = to_int(in[0]); break;
    // The setter's own result goes back to the caller. Setters may call dm_config_set_param again
    // for other keys, as hdsc does for hdom, so a single write can nest several levels deep.
    case Set::kCustom: return row->set_fn(c, in);
    case Set::kNone: break;
    }
    return kDmParamOk;
}
