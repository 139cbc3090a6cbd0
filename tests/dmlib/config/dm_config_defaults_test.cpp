/*
 * Follows the defaults from the setting table into the file settings, and from there into the
 * control record with its derived pitches, function pointers and scaled matrices. Most tests start
 * from a record initialised without a file, then either change a copy of its file settings and
 * apply that, or write control fields directly and derive again. The expected numbers therefore
 * depend on both the table and the derivation steps. The last test pins the size of the record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "dmlib/colour/output_writers.h"
#include "dmlib/colour/shaping.h"
#include "dmlib/colour/transfer_functions.h"
#include "dmlib/config/dm_config.h"

namespace {

// The record starts uninitialised, so the values the tests read have to come from dm_config_init.
// The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
__control_config_t DefaultConfig() {
    __control_config_t config;
    EXPECT_EQ(dm_config_init(&config, nullptr, nullptr, 0), 0);
    return config;
}

// Finds a row by a linear search on its name. An unknown name records a failure and returns the
// first row, so the reference stays valid and the test runs on to its other checks.
const dm_setting_t& Row(const char* name) {
    for (const dm_setting_t& row : dm_settings_table) {
        if (std::strcmp(row.name, name) == 0) return row;
    }
    ADD_FAILURE() << "no row " << name;
    return dm_settings_table[0];
}

// The row offset counts bytes from the start of the settings, hence the step through unsigned char
// before the cast to float. The caller skips rows with count 0 before it reads through this
// pointer.
const float* Values(const dm_file_settings_t& s, const dm_setting_t& row) {
    return reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(&s) + row.offset);
}

// A default may lie outside its own limits, as with RGB2YCCOffset, whose minimum is 0 and default
// is -1. The limits must therefore not be applied to defaults, and the reader test below expects
// such values to be stored unchanged.
TEST(ConfigDefaults, TableRowsMatchThePublishedLimitsAndDefaults) {
    struct Expected {
        const char* name;
        int32_t count;
        float minimum, maximum, default_value;
        dm_section_level level;
    };
    // A sample across the groups of the published setting table.
    const Expected rows[] = {
        {"Tmax", 1, 40, 10000, 100, kDmAnySection},
        {"Tmin", 1, 0, 2, 0.005f, kDmAnySection},
        {"RGB2YCCOffset", 3, 0, 8192, -1, kDmPlainSectionOnly},
        {"MSWeightBias", 1, -0.4f, 1, 0, kDmPlainSectionOnly},
        {"DBacklight", 1, 0, 1, 1, kDmAnySection},
        {"disablelvl254", 1, 0, 1, 0, kDmAnySection},
        {"disableresidue", 1, 0, 1, 0, kDmPlainSectionOnly},
        {"BLULightMin", 5, 0, 0.5f, 0, kDmAnySection},
        {"BLUResponseFall", 1, -7.9f, 7.9f, 1, kDmAnySection},
        {"GDAnchorPowerCoeff", 1, 0, 2, 0.5f, kDmPlainSectionOnly},
        {"TContrast", 1, 0, 1e7f, -1, kDmAnySection},
        {"Ambient", 1, 0, 10, 0, kDmAnySection},
        {"AmbientMode", 1, 0, 10, 0, kDmPlainSectionOnly},
        {"TScreenReflection", 1, 0, 0.1f, 0.05f, kDmAnySection},
        {"ALOperationalRate", 1, 16, 1000, 250, kDmAnySection},
        {"ALActual2LuxLut", 12, 0, 30000, 0, kDmAnySection},
        {"vsvdb_Tmin", 1, 1e-5f, 2, -1, kDmAnySection},
        {"vsvdb_TPrimaries", 8, 0, 1, -1, kDmAnySection},
        {"backLightMinLuma", 1, 25, 100, 25, kDmAnySection},
        {"ForceBacklight", 1, -1, 255, -1, kDmAnySection},
        {"ShapeOrder", 1, 0, 2, 1.5f, kDmAnySection},
        {"SxLutSizeV", 1, 9, 65, 33, kDmAnySection},
        {"DmOCscLutSizeU", 1, 9, 65, 47, kDmAnySection},
        {"RgbEqmat", 9, -10, 10, 0, kDmAnySection},
        {"LpClipTrim", 1, -0.5f, 0.5f, 0, kDmAnySection},
        {"NumPreCompute", 1, 0, 100, 11, kDmAnySection},
    };
    for (const Expected& e : rows) {
        SCOPED_TRACE(e.name);
        const dm_setting_t& row = Row(e.name);
        EXPECT_EQ(row.count, e.count);
        EXPECT_EQ(row.minimum, e.minimum);
        EXPECT_EQ(row.maximum, e.maximum);
        EXPECT_EQ(row.default_value, e.default_value);
        EXPECT_EQ(row.level, e.level);
    }
    // 149 distinct names, every field but the parsed sink version named once (Ambient twice).
    std::set<std::string> names;
    std::set<size_t> offsets;
    for (const dm_setting_t& row : dm_settings_table) {
        names.insert(row.name);
        // Two names for one field collapse to a single offset here, which is why this set ends one
        // smaller than the set of names.
        offsets.insert(row.offset);
        EXPECT_LT(std::strlen(row.name), 64u);
        EXPECT_TRUE(row.count == 0 || row.minimum <= row.maximum) << row.name;
    }
    EXPECT_EQ(names.size(), 149u);
    EXPECT_EQ(offsets.size(), 148u);
    EXPECT_EQ(Row("Ambient").offset, Row("AmbientMode").offset);
}

TEST(ConfigDefaults, ReaderWritesEveryDefaultOfTheTable) {
    const __control_config_t config = DefaultConfig();
    const dm_file_settings_t& s = config.file_settings;
    // Fixed defaults and the values that the reader derives afterwards.
    const std::set<std::string> fixed = {"TPrimaries", "TWhitexy", "RgbEqmat", "RGB2YCCmat",
                                         "TContrast",  "BLUPwm",   "BLULight", "BLULightMin"};
    // The rows named in the set above are skipped because the single table default does not
    // describe what is stored. RgbEqmat, for example, has the table default 0 but is stored as an
    // identity matrix.
    for (const dm_setting_t& row : dm_settings_table) {
        if (row.count == 0 || fixed.count(row.name)) continue;
        for (int32_t i = 0; i < row.count; ++i) EXPECT_EQ(Values(s, row)[i], row.default_value) << row.name << i;
    }
    const float p3[8] = {0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.3127f, 0.329f};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.TPrimaries[i], p3[i]);
    // The indices divisible by 4 are 0, 4 and 8, the diagonal of the 3x3 matrix.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(s.RgbEqmat[i], i % 4 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(s.TWhitexy[1], 0.329f);
    // The table's -1 has been replaced by Tmax / Tmin, here 100 / 0.005 = 20000.
    EXPECT_FLOAT_EQ(s.TContrast, 100 / 0.005f);
    EXPECT_STREQ(s.TEOTF, "POWER");
    EXPECT_STREQ(s.TColorSpace, "default");
    EXPECT_STREQ(s.DPowerSavings, "");
    EXPECT_STREQ(s.DeviceModelName, "SpectraneDevice");
    EXPECT_STREQ(s.PictureModeName, "Spectrane");
    EXPECT_STREQ(s.vsvdb_dm_version, "4.0");
    EXPECT_STREQ(s.TeotfMethod, "Sqrt");
    EXPECT_EQ(s.sink_dm_version_major, 4);
}

TEST(ConfigDefaults, ControlFieldsFollowTheDefaultSettings) {
    const __control_config_t c = DefaultConfig();
    EXPECT_EQ(c.target.max_linear_luminance, 100);
    EXPECT_EQ(c.target.gamma, 2.2f);
    EXPECT_EQ(c.target.teotf, POWER);
    EXPECT_EQ(c.teotf_method, EOTF_IMPL_SQRT);
    EXPECT_EQ(c.oeotf_builder, &dm_oeotf_build_sqrt);
    EXPECT_EQ(c.oeotf_apply, &dm_oeotf_apply_sqrt);
    EXPECT_EQ(c.dmLutPixelFormat, DM_PIXEL_UBYTE);
    EXPECT_EQ(c.output_writer, &dm_write_ubyte);
    EXPECT_EQ(c.output_bytes_per_entry, 4u);
    // 31 has the five lowest bits set, so each shaping stage with a bit there starts switched on.
    EXPECT_EQ(c.shapeFlag, 31);
    EXPECT_EQ(c.shapeOrder, 1.5f);
    EXPECT_EQ(c.shaping_slots[0], &dm_shape_luma_forward);
    EXPECT_EQ(c.spxLutSizeY, 33);
    EXPECT_EQ(c.dmLutSizeV, 47);
    // A row runs along Y and a slice spans the U rows: 33 entries of 8 bytes make 264, and 33 such
    // rows make 8712.
    EXPECT_EQ(c.sxRowPitch, 33 * 8);
    EXPECT_EQ(c.sx_slice_pitch, 33 * 8 * 33);
    // The input-CSC table uses 16 bytes per entry whatever the output format is, while the DM
    // pitch below uses output_bytes_per_entry.
    EXPECT_EQ(c.icsc_row_pitch, 47 * 16);
    EXPECT_EQ(c.dmRowPitch, 47 * 4);
    EXPECT_EQ(c.dmSlicePitch, 47 * 4 * 47);
    EXPECT_EQ(c.hw_3d_lut_size, 33);
    EXPECT_EQ(c.hw_1d_lut_size, 1024);
    EXPECT_EQ(c.content_fps, 24);
    EXPECT_EQ(c.olsc, 1);
    EXPECT_EQ(c.multi_threaded_fill, 1);
    EXPECT_EQ(c.disable_dm_output_offset, 1u); // EnDmChromaOutputOffset 0
    EXPECT_EQ(c.disable_dm_input_offset, 0u);
    EXPECT_EQ(c.nodmLutNodesOffset, 1);
    EXPECT_EQ(c.rgb_eq_on, 0);
    EXPECT_EQ(c.hash_size, 12);
    EXPECT_EQ(c.num_pre_compute, 11);
    EXPECT_EQ(c.ambient_config.default_surround, 5.0f);
    EXPECT_EQ(c.ambient_config.ALOperationalRate, 250);
    EXPECT_EQ(c.ambient_state.TRearLum, 5);
    EXPECT_FLOAT_EQ(c.backlight.blu_max_scale[0], 0.0625f);
    EXPECT_FLOAT_EQ(c.backlight.blu_min_scale[4], 1.0f);
    EXPECT_STREQ(c.device_model_name, "SpectraneDevice");
    EXPECT_STREQ(c.picture_mode_name, "Spectrane");
    // The reference target starts as a copy of the target. Backlight scaling starts from the
    // reference, so repeated backlight changes do not accumulate.
    EXPECT_EQ(c.reference_target.max_linear_luminance, c.target.max_linear_luminance);
    EXPECT_EQ(c.reference_target.min_linear_luminance, c.target.min_linear_luminance);
    EXPECT_EQ(c.reference_target.teotf, c.target.teotf);
    EXPECT_EQ(c.reference_target.TPrimaries[7], 0.329f);
    // The identity output matrix in the column layout, scaled to 8 bits with the chroma rounding.
    EXPECT_EQ(c.rgb2ycc_norm[0], 1.0f);
    EXPECT_EQ(c.rgb2ycc_norm[5], 1.0f);
    // The integer matrix is the normalised one times 255. Slot 7 is a chroma offset slot, so with
    // a zero offset only the rounding half remains.
    EXPECT_EQ(c.rgb2ycc[0], 255.0f);
    EXPECT_EQ(c.rgb2ycc[7], 0.5f);
}

TEST(ConfigDefaults, FileSettingsMapOntoTheControlFields) {
    __control_config_t c = DefaultConfig();
    dm_file_settings_t s = c.file_settings;
    s.Tmax = 500;
    s.Tmin = 0;
    // The scale is relative to Tmin. As Tmin is 0 in this test, the expected scale is 0 and not a
    // quotient of 0.3 by zero.
    s.BLULightMin[2] = 0.3f;
    // Boost light is stored relative to the peak: 250 / 500 = 0.5.
    s.ABLight[1] = 250;
    // The file matrix is row-major with three columns, the control matrix keeps four slots per
    // column. Row 0, column 1 therefore moves from index 1 to 1 * 4 + 0 = 4, and the offset of row
    // 2 below goes to 2 * 4 + 3 = 11.
    s.RGB2YCCmat[1] = 0.25f; // row 0, column 1
    s.RGB2YCCOffsetNorm[2] = 0.5f;
    s.TBitDepth = 12;
    s.DmLut2101010 = 1;
    s.DmLutFp16 = 1; // the last of the format flags wins
    std::strcpy(s.TeotfMethod, "Log");
    std::strcpy(s.TEOTF, "SRGB");
    s.EnLumaShaping = 0;
    s.EnMmrShaping = 0;
    // The even size 12 is raised to 13 by the flag on the next line, and the slice pitch has to
    // use the raised size: 376 * 13 = 4888.
    s.DmLutSizeU = 12;
    s.ForceOddLutSize = 1;
    s.L1ThreshMode = 2;
    s.LowPowerMode = 1;
    s.disablelvl5 = 1;
    s.GlobalDimming = 1;
    // One coefficient off the identity is enough to switch equalisation on.
    s.RgbEqmat[1] = 0.5f;
    dm_config_apply_file_settings(&c, &s);
    EXPECT_EQ(c.target.max_linear_luminance, 500);
    EXPECT_EQ(c.backlight.blu_min_scale[2], 0.0f); // minimum 0
    EXPECT_FLOAT_EQ(c.adaptive_boost.light_scale[1], 0.5f);
    EXPECT_EQ(c.rgb2ycc_norm[4], 0.25f);
    EXPECT_EQ(c.rgb2ycc_norm[11], 0.5f);
    EXPECT_EQ(c.dmLutPixelFormat, DM_PIXEL_HALF);
    EXPECT_EQ(c.teotf_method, EOTF_IMPL_LOG);
    EXPECT_EQ(c.target.teotf, SRGB);
    EXPECT_EQ(c.shapeFlag, kDmShapeDmChroma | kDmShapeComposerChroma);
    EXPECT_EQ(c.dmLutSizeU, 13);
    EXPECT_EQ(c.dmRowPitch, 2 * 47 * 4);
    EXPECT_EQ(c.dmSlicePitch, 2 * 47 * 4 * 13);
    EXPECT_EQ(c.l1_thresh.enable, 1u);
    EXPECT_EQ(c.l1_thresh.kind, 0u);
    EXPECT_EQ(c.disable_l1, 1);
    EXPECT_EQ(c.disable_l5, 1);
    EXPECT_EQ(c.gd_config.gd_enable, 1);
    EXPECT_EQ(c.gd_config.orig_gd_enable, 1);
    EXPECT_EQ(c.rgb_eq_on, 1);
}

TEST(ConfigDefaults, OpponentColourSpacesSelectPqOutput) {
    struct Row {
        const char* space;
        uint32_t panel;
        float first_coefficient;
    };
    // TEOTF still says POWER in these settings, so the PQ result comes from the colour space
    // overriding it, in the reference target as well.
    for (const Row& row : {Row{"IPT", DM_SPACE_IPT, 0.4f}, Row{"ICTCP", DM_SPACE_ICTCP, 0.5f}}) {
        __control_config_t c = DefaultConfig();
        dm_file_settings_t s = c.file_settings;
        std::strcpy(s.TColorSpace, row.space);
        dm_config_apply_file_settings(&c, &s);
        EXPECT_EQ(c.target.teotf, PQ);
        EXPECT_EQ(c.target.panel_color_space, row.panel);
        EXPECT_NEAR(c.rgb2ycc_norm[0], row.first_coefficient, 1e-6f);
        EXPECT_EQ(c.reference_target.teotf, PQ);
    }
}

TEST(ConfigDefaults, OddSizesNeverPassTheLargestTable) {
    __control_config_t c = DefaultConfig();
    c.spxLutSizeU = 68;
    c.dmLutSizeU = 32;
    c.force_odd_lut_size = 1;
    // Sizes written straight into the record leave the pitches stale until this call. An even size
    // normally goes up by one, 32 to 33, but 68 goes down to 67.
    dm_config_derive(&c);
    EXPECT_EQ(c.spxLutSizeU, 67);
    EXPECT_EQ(c.dmLutSizeU, 33);
    // The pitches follow, so that no slice runs past its table.
    EXPECT_EQ(c.sx_slice_pitch, c.sxRowPitch * 67);
    EXPECT_EQ(c.dmSlicePitch, c.dmRowPitch * 33);
    EXPECT_EQ(c.icsc_slice_pitch, c.icsc_row_pitch * 33);
}

TEST(ConfigDefaults, RecordKeepsItsPublishedSize) {
    // A field that is added, removed or resized so that the total changes fails here. Swapping two
    // fields of equal size and alignment does not, so the layout itself is not covered.
    EXPECT_EQ(sizeof(__control_config_t), 4144u);
}

} // namespace
