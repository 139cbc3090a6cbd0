#pragma once

// The named settings of the display-management configuration: the file-settings block that heads every
// configuration record, the table of the 149 settings with their limits and defaults, and the reader of the
// configuration text files (a "Global" section and one section per picture mode).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

struct __control_config_t;

// One value per named setting, in the order of the configuration record. All floats unless said; flags are
// floats 0 or 1; text fields hold a terminating zero.
struct dm_file_settings_t {
    float Tgamma;
    float Tmax; // cd/m2
    float Tmin; // cd/m2
    float TPrimaries[8];
    float ContainerPrimaries[8];
    float RgbEqmat[9];   // row-major
    float RGB2YCCmat[9]; // row-major
    float RGB2YCCOffsetNorm[3];
    char TEOTF[32];
    char TColorSpace[32];
    float DBrightness;
    float DBrightnessBias;
    float DContrast;
    float DColorShift;
    float DBacklight;
    float DSaturation;
    char DPowerSavings[4];
    float SupportsROI;
    float SupportsDM3;
    float ReferenceDarkPicModeIndex;
    char DeviceModelName[256];
    char PictureModeName[260];
    float RGB2YCCOffset[3];
    float MSWeight;
    float TrimSlopeBias;
    float TrimOffsetBias;
    float TrimPowerBias;
    float MSWeightBias;
    float TrimChromaWeightBias;
    float BrightnessPreservation;
    float BLUPwm[5];
    float BLULight[5];
    float BLULightMin[5];
    float BLUDelayMilliSecHDMI;
    float BLUDelayMilliSecOTT;
    float BLUDelayMilliSecHDMILL;
    float BLUResponseRise;
    float BLUResponseFall;
    float GlobalDimming;
    float GDAnchorPQCoeff;
    float GDAnchorPowerCoeff;
    float TContrast;
    float GDLowestTmax;
    float AdaptiveBoosting;
    float ABHighestTmax;
    float ABLowestTmax;
    float ABDelayMilliSecHDMI;
    float ABDelayMilliSecOTT;
    float ABDelayMilliSecHDMILL;
    float ABResponseRise;
    float ABResponseFall;
    float ABBoostLevel[5];
    float ABLight[5];
    float AmbientMode; // also written by the older name "Ambient"
    float TFrontLux;
    float TFrontLuxScale;
    float TRearLum;
    float TRearLumScale;
    float TWhitexy[2];
    float TSurroundReflection;
    float TScreenReflection;
    float ALDelayMilliSec;
    float ALResponseRise;
    float ALResponseFall;
    float ALOperationalRate;
    float ALThreshold;
    float ALFilterMethod;
    float ALSensor1LuxLut[12];
    float ALActual1LuxLut[12];
    float ALSensor2LuxLut[12];
    float ALActual2LuxLut[12];
    float ALSecondSensorType;
    float vsvdb_version;
    float vsvdb_Tmax;
    float vsvdb_Tmin;
    float vsvdb_TPrimaries[8];
    float vsvdb_GlobalDimming;
    char vsvdb_dm_version[32];
    int32_t sink_dm_version_major; // parsed from vsvdb_dm_version
    int32_t sink_dm_version_minor;
    float support_normal_spectrane;
    float support_lowlatency_v1_12b;
    float support_lowlatency_yuv_spectrane;
    float support_lowlatency_rgb_spectrane;
    float support_2160P60;
    float support_12b_yuv_422;
    float support_10b_yuv_rgb_444;
    float support_12b_yuv_rgb_444;
    float support_backlightCtrl;
    float backLightMinLuma;
    float hdr10_Tavg;
    float hdr10_support_blueray_md;
    float forceabsolutemode;
    float disableresidue;
    float disablelvl1;
    float disablelvl2;
    float disablelvl3;
    float disablelvl4;
    float disablelvl5;
    float disablelvl8;
    float disablelvl9;
    float disablelvl10;
    float disablelvl11;
    float disablelvl254;
    float disablelvl255;
    float TBitDepth;
    char TeotfMethod[32];
    float GenDebugInfo;
    float DmLut2101010;
    float DmLut2101010_zyx;
    float DmLutFp16;
    float ForceGenerateLut;
    float ForceBacklight;
    float ForceOddLutSize;
    float EnDmChromaOutputOffset;
    float EnDmInputOffset;
    float EnComposerInputOffset;
    float GDTriggerLinThresh;
    float ShapeOrder;
    float EnLumaShaping;
    float EnChromaShaping;
    float EnMmrShaping;
    float SxLutSizeY;
    float SxLutSizeU;
    float SxLutSizeV;
    float DmLutSizeY;
    float DmLutSizeU;
    float DmLutSizeV;
    float DmOCscLutSizeY;
    float DmOCscLutSizeU;
    float DmOCscLutSizeV;
    float DmLutNodesOffset;
    float SxLutNodesOffset;
    float DmLutIndexNm1;
    float SxLutIndexNm1;
    float disableFP16Comp;
    float DmInputIsRgb;
    float DefaultVpmNormalMode;
    float L1ThreshMode;
    float LowPowerMode;
    float EnLowPowerTrims;
    float LpSlope;
    float LpOffset;
    float LpPower;
    float LpChromaWeight;
    float LpSaturationGain;
    float LpTMidContrast;
    float LpClipTrim;
    float HashSize;
    float NumPreCompute;
};
static_assert(sizeof(dm_file_settings_t) == 1644);
static_assert(offsetof(dm_file_settings_t, TEOTF) == 160);
static_assert(offsetof(dm_file_settings_t, DeviceModelName) == 264);
static_assert(offsetof(dm_file_settings_t, vsvdb_dm_version) == 1296);
static_assert(offsetof(dm_file_settings_t, TeotfMethod) == 1440);

// Where a setting may stand: level 0 settings in every section, level 1 only under a plain header.
enum dm_section_level : uint8_t { kDmAnySection = 0, kDmPlainSectionOnly = 1 };

// The kind of a section header: "Global" on a line of its own, or "[Global]" with anything after the bracket.
// The numbers are the highest section level that the kind accepts.
enum dm_header_kind : int32_t { kDmHeaderBracketed = 0, kDmHeaderPlain = 1 };

// One row of the setting table. A text row has count 0 and names its character field; a numeric row names its
// first float and the number of floats.
struct dm_setting_t {
    const char* name;
    size_t offset;    // of the field in dm_file_settings_t
    int32_t count;    // 1, 2, 3, 5, 8, 9 or 12 floats; 0 for text
    int32_t capacity; // text rows: characters including the terminating zero
    float minimum;
    float maximum;
    float default_value; // written to every value of a numeric row
    dm_section_level level;
};

constexpr int32_t kDmSettingCount = 149;
// The process-wide, read-only setting table.
extern const dm_setting_t dm_settings_table[kDmSettingCount];

// Whether a target display's values lie within the limits of the settings Tmax, Tmin and TPrimaries (and of
// Tgamma when a gamma is given), with the minimum below the peak: values outside them belong to no display.
// A NaN lies outside every limit.
bool dm_target_within_limits(float peak, float minimum, std::span<const float, 8> primaries, const float* gamma);

// Configuration text limits.
constexpr size_t kDmConfigFileMaxBytes = 50000;
constexpr size_t kDmConfigLineBufferSize = 4096;
constexpr size_t kDmConfigMaxLineLength = kDmConfigLineBufferSize - 2; // characters before the line feed

// Result bits of one configuration text.
constexpr int32_t kDmConfigGlobalFailed = 1;      // "Global" missing or its last setting line failed
constexpr int32_t kDmConfigPictureModeFailed = 2; // the same for the picture mode's section
// Result of a setting line whose name is unknown or not accepted under its header.
constexpr int32_t kDmConfigUnknownSetting = -301;

// A section header found in a text: where its first line starts and the header's kind.
struct dm_section_pos_t {
    bool found;
    size_t body; // offset of the line after the header
    dm_header_kind kind;
};

// Reads the factory file (or none) and the picture-quality file (or none) and fills the configuration's
// file-settings block for picture mode n. Returns 0, -1 when a given file yields nothing, or the result bits of
// the factory text.
int32_t dm_config_read_files(std::FILE* factory, std::FILE* picture_quality, uint32_t picture_mode,
                             __control_config_t* config);

// The same over texts already in memory; a text ends at its first zero byte or its end. Returns the result bits
// of the factory text.
int32_t dm_config_parse_texts(const char* factory, size_t factory_size, const char* picture_quality,
                              size_t picture_quality_size, uint32_t picture_mode, __control_config_t* config);

// One text: the "Global" section, then the section of picture mode n, then the derived defaults (which run also
// without a text). The line buffer holds kDmConfigLineBufferSize bytes.
int32_t dm_config_parse_file_text(std::span<const char> text, uint32_t picture_mode, dm_file_settings_t* settings,
                                  char* line_buffer);

// One section: -1 when it is not found, else the result of its last setting line (0 when it has none).
int32_t dm_config_parse_section(std::span<const char> text, dm_file_settings_t* settings, const char* section_name,
                                char* line_buffer);

// The first header of the section in the text.
dm_section_pos_t dm_config_find_section(std::span<const char> text, const char* section_name, char* line_buffer);

// Stores one setting: 0, or -301 for a name that is not in the table or not accepted under this header kind.
int32_t dm_config_apply_setting(dm_file_settings_t* settings, std::span<const dm_setting_t> table, const char* name,
                                const char* value, dm_header_kind kind);

// Writes every default and the fixed defaults of the matrices, primaries and texts.
void dm_config_write_defaults(dm_file_settings_t* settings);
