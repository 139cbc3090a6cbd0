// The 149 named settings of the configuration files, their limits and defaults.
#include <cstring>
#include <iterator>

#include "dmlib/config/dm_settings.h"

namespace {

// Builds a numeric row. A count above 0 is what marks a row as numeric, and it says how many
// consecutive floats start at the offset. The row holds a single pair of limits and a single
// default, so the elements of an array field all share them. The level falls back to any section,
// so a table line names a level only when the setting is restricted.
constexpr dm_setting_t number(const char* name, size_t offset, int32_t count, float minimum, float maximum,
                              float default_value, dm_section_level level = kDmAnySection) {
    // The initialiser is positional and has to follow the member order of dm_setting_t; the
    // literal 0 is the text capacity, which a numeric row does not use. Minimum, maximum and
    // default are neighbouring floats, so swapping two of them would still compile.
    return {name, offset, count, 0, minimum, maximum, default_value, level};
}

// Builds a text row. Count 0 marks it as text, so its zero limits and zero default carry no
// meaning. The capacity includes the terminating zero, and a text row takes no level argument
// because it may stand in every section.
constexpr dm_setting_t text(const char* name, size_t offset, int32_t capacity) {
    return {name, offset, 0, capacity, 0.0f, 0.0f, 0.0f, kDmAnySection};
}

} // namespace

// A row per setting; the field of a row is the field of the same name, except "Ambient", the older name of
// AmbientMode.
#define DM_AT(field) offsetof(dm_file_settings_t, field)
// One argument yields both the name string and the offset, so the two cannot drift apart:
// DM_NUM(Tmax, 1, 40.0f, 10000.0f, 100.0f) becomes a row named "Tmax" at the offset of Tmax. The
// count is not derived from the field. It must be kept equal to the array length by hand, since a
// larger number would make the row reach into the fields that follow.
#define DM_NUM(field, ...) number(#field, DM_AT(field), __VA_ARGS__)
// Fixes the count at 1 and the limits at 0 and 1. The limits alone do not force a whole number, so
// 0.5 lies within them too. There is no level argument, which is why disableresidue, a setting
// with the same range but for plain headers only, is written with DM_NUM.
#define DM_FLAG(field, default_value) number(#field, DM_AT(field), 1, 0.0f, 1.0f, default_value)
// Takes the capacity from the field itself, so resizing the array in the structure updates the
// row. DPowerSavings, for example, gets 4, which leaves three characters before the terminating
// zero.
#define DM_TEXT(field) text(#field, DM_AT(field), static_cast<int32_t>(sizeof(dm_file_settings_t::field)))
constexpr dm_section_level kPlain = kDmPlainSectionOnly;

// Rows are tied to fields by offset, so their order is free and differs from the structure's. A
// default need not lie within its own limits: vsvdb_Tmax accepts 40 to 10000 but defaults to -1, a
// value no in-range setting can have, so range-checking the defaults would reject such rows.
// AmbientMode and "Ambient" share one field, so their defaults must agree; only their levels
// differ, the older name being accepted in every section.
const dm_setting_t dm_settings_table[] = {
    // Target display.
    DM_NUM(Tmax, 1, 40.0f, 10000.0f, 100.0f),
    DM_NUM(Tmin, 1, 0.0f, 2.0f, 0.005f),
    DM_NUM(Tgamma, 1, 1.0f, 4.0f, 2.2f),
    DM_NUM(TPrimaries, 8, 0.0f, 1.0f, 0.0f), // fixed default: P3 primaries, D65 white
    DM_NUM(ContainerPrimaries, 8, 0.0f, 1.0f, 0.0f),
    DM_NUM(RGB2YCCmat, 9, -8.0f, 8.0f, 0.0f), // fixed default: identity
    DM_NUM(RGB2YCCOffset, 3, 0.0f, 8192.0f, -1.0f, kPlain),
    DM_NUM(RGB2YCCOffsetNorm, 3, 0.0f, 1.0f, 0.0f),
    DM_NUM(ReferenceDarkPicModeIndex, 1, 0.0f, 9.0f, 0.0f),
    DM_NUM(RgbEqmat, 9, -10.0f, 10.0f, 0.0f), // fixed default: identity
    DM_TEXT(TEOTF),
    DM_TEXT(TColorSpace),
    DM_TEXT(DPowerSavings),
    DM_TEXT(DeviceModelName),
    DM_TEXT(PictureModeName),
    DM_NUM(TBitDepth, 1, 8.0f, 32.0f, 8.0f),
    DM_TEXT(TeotfMethod),
    // Trims and picture controls.
    DM_NUM(MSWeight, 1, 0.5f, 2.0f, 1.0f, kPlain),
    DM_NUM(TrimOffsetBias, 1, -0.4f, 0.4f, 0.0f, kPlain),
    DM_NUM(TrimPowerBias, 1, -0.4f, 0.4f, 0.0f, kPlain),
    DM_NUM(TrimChromaWeightBias, 1, -0.4f, 0.4f, 0.0f, kPlain),
    DM_NUM(TrimSlopeBias, 1, -0.5f, 0.5f, 0.0f, kPlain),
    DM_NUM(BrightnessPreservation, 1, 0.0f, 1.0f, 1.0f, kPlain),
    DM_NUM(MSWeightBias, 1, -0.4f, 1.0f, 0.0f, kPlain),
    DM_NUM(DBrightness, 1, -1.0f, 1.0f, 0.0f),
    DM_NUM(DBrightnessBias, 1, -1.0f, 1.0f, 0.0f),
    DM_NUM(DContrast, 1, -1.0f, 1.0f, 0.0f),
    DM_NUM(DColorShift, 1, -1.0f, 1.0f, 0.0f),
    DM_NUM(DSaturation, 1, -1.0f, 1.0f, 0.0f),
    // Flags and fractions in [0, 1] that default to 1.
    DM_FLAG(DBacklight, 1.0f),
    DM_FLAG(SupportsROI, 1.0f),
    DM_FLAG(ABResponseRise, 1.0f),
    DM_FLAG(ABResponseFall, 1.0f),
    DM_FLAG(ALResponseRise, 1.0f),
    DM_FLAG(ALResponseFall, 1.0f),
    DM_FLAG(support_normal_spectrane, 1.0f),
    DM_FLAG(support_lowlatency_v1_12b, 1.0f),
    DM_FLAG(support_lowlatency_yuv_spectrane, 1.0f),
    DM_FLAG(hdr10_support_blueray_md, 1.0f),
    DM_FLAG(EnDmInputOffset, 1.0f),
    DM_FLAG(EnComposerInputOffset, 1.0f),
    DM_FLAG(EnLumaShaping, 1.0f),
    DM_FLAG(EnChromaShaping, 1.0f),
    DM_FLAG(EnMmrShaping, 1.0f),
    DM_FLAG(DmLutIndexNm1, 1.0f),
    DM_FLAG(SxLutIndexNm1, 1.0f),
    // Flags that default to 0.
    DM_FLAG(disablelvl1, 0.0f),
    DM_FLAG(disablelvl2, 0.0f),
    DM_FLAG(disablelvl3, 0.0f),
    DM_FLAG(disablelvl4, 0.0f),
    DM_FLAG(disablelvl5, 0.0f),
    DM_FLAG(disablelvl8, 0.0f),
    DM_FLAG(disablelvl9, 0.0f),
    DM_FLAG(disablelvl10, 0.0f),
    DM_FLAG(disablelvl11, 0.0f),
    DM_FLAG(disablelvl254, 0.0f),
    DM_FLAG(disablelvl255, 0.0f),
    DM_FLAG(forceabsolutemode, 0.0f),
    DM_FLAG(SupportsDM3, 0.0f),
    DM_FLAG(GlobalDimming, 0.0f),
    DM_FLAG(AdaptiveBoosting, 0.0f),
    DM_FLAG(ALSecondSensorType, 0.0f),
    DM_FLAG(support_lowlatency_rgb_spectrane, 0.0f),
    DM_FLAG(support_12b_yuv_422, 0.0f),
    DM_FLAG(support_10b_yuv_rgb_444, 0.0f),
    DM_FLAG(support_12b_yuv_rgb_444, 0.0f),
    DM_FLAG(support_2160P60, 0.0f),
    DM_FLAG(support_backlightCtrl, 0.0f),
    DM_FLAG(GenDebugInfo, 0.0f),
    DM_FLAG(DmLut2101010, 0.0f),
    DM_FLAG(DmLut2101010_zyx, 0.0f),
    DM_FLAG(DmLutFp16, 0.0f),
    DM_FLAG(ForceGenerateLut, 0.0f),
    DM_FLAG(ForceOddLutSize, 0.0f),
    DM_FLAG(EnDmChromaOutputOffset, 0.0f),
    DM_FLAG(DmLutNodesOffset, 0.0f),
    DM_FLAG(SxLutNodesOffset, 0.0f),
    DM_FLAG(disableFP16Comp, 0.0f),
    DM_FLAG(DmInputIsRgb, 0.0f),
    DM_FLAG(DefaultVpmNormalMode, 0.0f),
    DM_FLAG(LowPowerMode, 0.0f),
    DM_FLAG(EnLowPowerTrims, 0.0f),
    DM_NUM(disableresidue, 1, 0.0f, 1.0f, 0.0f, kPlain),
    // Backlight and global dimming.
    DM_NUM(BLUPwm, 5, 0.0f, 255.0f, 0.0f),
    DM_NUM(ABBoostLevel, 5, 0.0f, 255.0f, 0.0f),
    DM_NUM(BLULight, 5, 0.0f, 10000.0f, 0.0f),
    DM_NUM(ABLight, 5, 0.0f, 10000.0f, 0.0f),
    DM_NUM(BLULightMin, 5, 0.0f, 0.5f, 0.0f),
    DM_NUM(GDLowestTmax, 1, 0.0f, 1000.0f, 5.0f),
    DM_NUM(BLUDelayMilliSecHDMI, 1, 0.0f, 1000.0f, 0.0f),
    DM_NUM(BLUDelayMilliSecOTT, 1, 0.0f, 1000.0f, 0.0f),
    DM_NUM(BLUDelayMilliSecHDMILL, 1, 0.0f, 1000.0f, 0.0f),
    DM_NUM(ABDelayMilliSecHDMI, 1, 0.0f, 1000.0f, 0.0f),
    DM_NUM(ABDelayMilliSecOTT, 1, 0.0f, 1000.0f, 0.0f),
    DM_NUM(ABDelayMilliSecHDMILL, 1, 0.0f, 1000.0f, 0.0f),
    DM_NUM(BLUResponseRise, 1, -7.9f, 7.9f, 1.0f),
    DM_NUM(BLUResponseFall, 1, -7.9f, 7.9f, 1.0f),
    DM_NUM(GDAnchorPQCoeff, 1, 0.0f, 2.0f, 1.0f, kPlain),
    DM_NUM(GDAnchorPowerCoeff, 1, 0.0f, 2.0f, 0.5f, kPlain),
    DM_NUM(TContrast, 1, 0.0f, 1e7f, -1.0f),
    DM_NUM(ABHighestTmax, 1, 100.0f, 10000.0f, 1000.0f),
    DM_NUM(ABLowestTmax, 1, 5.0f, 1000.0f, 5.0f),
    // Ambient light.
    DM_NUM(AmbientMode, 1, 0.0f, 10.0f, 0.0f, kPlain),
    number("Ambient", DM_AT(AmbientMode), 1, 0.0f, 10.0f, 0.0f),
    DM_NUM(TFrontLux, 1, 0.0f, 30000.0f, 0.0f),
    DM_NUM(TFrontLuxScale, 1, 0.0f, 100.0f, 1.0f),
    DM_NUM(TRearLumScale, 1, 0.0f, 100.0f, 1.0f),
    DM_NUM(TRearLum, 1, 0.0f, 10000.0f, 5.0f),
    DM_NUM(TWhitexy, 2, 0.0f, 1.0f, 0.0f), // fixed default: D65
    DM_NUM(TSurroundReflection, 1, 0.0f, 1.0f, 0.5f),
    DM_NUM(TScreenReflection, 1, 0.0f, 0.1f, 0.05f),
    DM_NUM(ALDelayMilliSec, 1, 0.0f, 5000.0f, 0.0f),
    DM_NUM(ALOperationalRate, 1, 16.0f, 1000.0f, 250.0f),
    DM_NUM(ALThreshold, 1, 0.0f, 0.2f, 0.0f),
    DM_NUM(ALFilterMethod, 1, 0.0f, 2.0f, 0.0f),
    DM_NUM(L1ThreshMode, 1, 0.0f, 2.0f, 0.0f),
    DM_NUM(ALSensor1LuxLut, 12, 0.0f, 30000.0f, 0.0f),
    DM_NUM(ALActual1LuxLut, 12, 0.0f, 30000.0f, 0.0f),
    DM_NUM(ALSensor2LuxLut, 12, 0.0f, 30000.0f, 0.0f),
    DM_NUM(ALActual2LuxLut, 12, 0.0f, 30000.0f, 0.0f),
    // The sink.
    DM_NUM(vsvdb_version, 1, 0.0f, 2.0f, 2.0f),
    DM_NUM(vsvdb_Tmax, 1, 40.0f, 10000.0f, -1.0f),
    DM_NUM(vsvdb_Tmin, 1, 1e-5f, 2.0f, -1.0f),
    DM_NUM(vsvdb_TPrimaries, 8, 0.0f, 1.0f, -1.0f),
    DM_NUM(vsvdb_GlobalDimming, 1, 0.0f, 1.0f, -1.0f),
    DM_TEXT(vsvdb_dm_version),
    DM_NUM(backLightMinLuma, 1, 25.0f, 100.0f, 25.0f),
    DM_NUM(hdr10_Tavg, 1, 0.0f, 1000.0f, 20.0f),
    // LUT options.
    DM_NUM(ForceBacklight, 1, -1.0f, 255.0f, -1.0f),
    DM_NUM(GDTriggerLinThresh, 1, 0.0f, 10.0f, 0.1f),
    DM_NUM(ShapeOrder, 1, 0.0f, 2.0f, 1.5f),
    DM_NUM(SxLutSizeY, 1, 9.0f, 65.0f, 33.0f),
    DM_NUM(SxLutSizeU, 1, 9.0f, 65.0f, 33.0f),
    DM_NUM(SxLutSizeV, 1, 9.0f, 65.0f, 33.0f),
    DM_NUM(DmLutSizeY, 1, 9.0f, 65.0f, 47.0f),
    DM_NUM(DmLutSizeU, 1, 9.0f, 65.0f, 47.0f),
    DM_NUM(DmLutSizeV, 1, 9.0f, 65.0f, 47.0f),
    DM_NUM(DmOCscLutSizeY, 1, 9.0f, 65.0f, 47.0f),
    DM_NUM(DmOCscLutSizeU, 1, 9.0f, 65.0f, 47.0f),
    DM_NUM(DmOCscLutSizeV, 1, 9.0f, 65.0f, 47.0f),
    // Low-power trims and the engine's cache.
    DM_NUM(LpSlope, 1, -0.5f, 0.5f, 0.0f),
    DM_NUM(LpOffset, 1, -0.5f, 0.5f, 0.0f),
    DM_NUM(LpPower, 1, -0.5f, 0.5f, 0.0f),
    DM_NUM(LpChromaWeight, 1, -0.5f, 0.5f, 0.0f),
    DM_NUM(LpSaturationGain, 1, -0.5f, 0.5f, 0.0f),
    DM_NUM(LpTMidContrast, 1, -0.5f, 0.5f, 0.0f),
    DM_NUM(LpClipTrim, 1, -0.5f, 0.5f, 0.0f),
    DM_NUM(HashSize, 1, 0.0f, 100.0f, 12.0f),
    DM_NUM(NumPreCompute, 1, 0.0f, 100.0f, 11.0f),
};
static_assert(std::size(dm_settings_table) == kDmSettingCount);

#undef DM_AT
#undef DM_NUM
#undef DM_FLAG
#undef DM_TEXT

namespace {

// Scans the table from the top and returns the first row with exactly this name, case included, or
// null when there is none. The pointer leads into the static table, so it stays valid for the
// whole run and may be cached.
const dm_setting_t* find_setting(const char* name) {
    for (const dm_setting_t& row : dm_settings_table) {
        if (std::strcmp(row.name, name) == 0) return &row;
    }
    return nullptr;
}

// Written so that a NaN fails.
bool within(const dm_setting_t* row, float value) {
    // The null test comes first so that a name absent from the table makes the check fail instead
    // of being dereferenced. Both limits are inclusive: for Tmax, 40 and 10000 pass and 39.9 does
    // not. Rewriting this as a negated "below or above" test would let a NaN through, because
    // every ordered comparison with NaN is false.
    return row && value >= row->minimum && value <= row->maximum;
}

} // namespace

// Draws its limits from the same rows that describe the configuration settings, so editing one of
// those four rows also changes which displays are accepted here. A peak of 1000, a minimum of
// 0.005, primaries between 0 and 1 and a gamma of 2.2 pass.
bool dm_target_within_limits(float peak, float minimum, std::span<const float, 8> primaries, const float* gamma) {
    // The four lookups run once, on the first call, and later calls only compare numbers; the
    // language makes the initialisation of these local statics thread-safe. Renaming one of these
    // settings in the table requires the same change here, or the lookup stays null and the values
    // checked against it are refused.
    static const dm_setting_t* const peak_row = find_setting("Tmax");
    static const dm_setting_t* const minimum_row = find_setting("Tmin");
    static const dm_setting_t* const primaries_row = find_setting("TPrimaries");
    static const dm_setting_t* const gamma_row = find_setting("Tgamma");
    // With the present limits the largest minimum, 2, is already below the smallest peak, 40, so
    // the last comparison decides nothing until a limit is changed to let the two ranges overlap.
    if (!within(peak_row, peak) || !within(minimum_row, minimum) || !(minimum < peak)) return false;
    // Each of the eight coordinates is tested on its own against the one pair of limits in the
    // row; the first one outside 0 to 1 refuses the whole target.
    for (float value : primaries) {
        if (!within(primaries_row, value)) return false;
    }
    // A null gamma means the caller has none to check, and the target is accepted on its other
    // values. A given gamma must lie within 1 to 4, so 0.9 is refused.
    return !gamma || within(gamma_row, *gamma);
}
