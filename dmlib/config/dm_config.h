#pragma once

// The display-management and composer configuration record, addressed value by value through four-character
// parameter keys (dm_param_keys.h). The record belongs to its caller; the library keeps no copy and allocates
// nothing.
#include <cstddef>
#include <cstdint>

#include "dmlib/config/dm_param_keys.h"
#include "dmlib/config/dm_settings.h"

struct __dm_oeotf_params_t;

// ---- Enumerations held in the record (as 32-bit integers) ----------------------------------------------------------

// Target transfer function `teotf`.
enum dm_teotf : uint32_t { BT1886 = 0, POWER = 1, PQ = 2, SRGB = 3, EOTF_LUT = 4 };
// How the output transfer function is evaluated, `teotf_method`.
enum dm_teotf_method : uint32_t {
    EOTF_IMPL_MATH = 0,
    EOTF_IMPL_LOG = 1,
    EOTF_IMPL_SQRT = 2,
    EOTF_IMPL_PQ_TO_OEOTF = 3,
};
// DM LUT sample format `dmLutPixelFormat`.
enum dm_pixel_format : uint32_t {
    DM_PIXEL_UBYTE = 0,
    DM_PIXEL_USHORT = 1,
    DM_PIXEL_SSHORT = 2,
    DM_PIXEL_FLOAT = 3,
    DM_PIXEL_HALF = 4,
    DM_PIXEL_2101010_XYZ = 5,
    DM_PIXEL_2101010_ZYX = 6,
};
constexpr uint32_t kDmPixelFormatCount = 7;
// Output colour space `panel_color_space`.
enum dm_panel_color_space : uint32_t {
    DM_SPACE_BT2020 = 0,
    DM_SPACE_BT709 = 1,
    DM_SPACE_BT601 = 2,
    DM_SPACE_IPT = 3,
    DM_SPACE_ICTCP = 4,
    DM_SPACE_RGB = 5,
};
constexpr uint32_t kDmPanelColorSpaceCount = 6;

// Bits of `shapeFlag`.
constexpr int32_t kDmShapeDmLuma = 1;         // dmsl
constexpr int32_t kDmShapeDmChroma = 2;       // dmsc
constexpr int32_t kDmShapeComposerLuma = 4;   // sxsl
constexpr int32_t kDmShapeComposerChroma = 8; // sxsc
constexpr int32_t kDmShapeMmr = 16;           // mmrs

// LUT sizes and tables.
constexpr int32_t kDmLutSizeMin = 9;
constexpr int32_t kDmLutSizeMax = 68;
constexpr int32_t kDmEotfLutSize = 113; // breakpoints of the custom output EOTF, 2^-14 .. 2^14 cd/m2
constexpr int32_t kDmShapingSlotCount = 14;
constexpr int32_t kDmDefaultHw3dLutSize = 33;
constexpr int32_t kDmDefaultHw1dLutSize = 1024;
constexpr float kDmDefaultContentFps = 24.0f;

// ---- Function slots -------------------------------------------------------------------------------------------------

// The constants of the power-law shaping, derived from the shaping order p at each selection. They live in the
// record so that two configurations never see each other's order.
struct dm_shaping_constants_t {
    float order;         // p
    float inverse_order; // 1 / p
    float k1;            // 2^(p - 1)
    float k2;            // 2^(1 - p)
};
static_assert(sizeof(dm_shaping_constants_t) == 16);

// A shaping slot: f(x) with the constants of the record that selected it. The empty slot returns x.
using dm_shaping_fn = float (*)(float x, const dm_shaping_constants_t& constants);
// The output transfer function: its builder fills the parameters for a peak and minimum (cd/m2) and returns 0,
// or 1 for an unsupported transfer function; its applier takes three linear values (cd/m2) to code values.
using dm_oeotf_builder_fn = int32_t (*)(__dm_oeotf_params_t* params, const __control_config_t* config, float peak,
                                        float minimum);
using dm_oeotf_apply_fn = void (*)(float sample[3], const __dm_oeotf_params_t* params);
// Stores three components at one DM LUT entry in the record's sample format; the rest of the entry is kept.
using dm_output_writer_fn = void (*)(void* destination, const float sample[3]);

// ---- The record -----------------------------------------------------------------------------------------------------

// The target display as one block; `reference_target` keeps the copy taken after the last file or panel mode.
struct dm_target_block_t {
    float max_linear_luminance; // cd/m2
    float min_linear_luminance; // cd/m2
    float TPrimaries[8];        // red, green, blue, white x, y
    float ContainerPrimaries[8];
    float gamma;
    float tContrast;
    uint32_t teotf; // dm_teotf
    float teotf_lut[kDmEotfLutSize];
    float RgbEqmat[9];          // row-major
    uint32_t panel_color_space; // dm_panel_color_space
};
static_assert(sizeof(dm_target_block_t) == 576);

// The ambient-light set-up (key amsy), taken unchanged by the engine's ambient filter.
struct dm_ambient_config_t {
    float AmbientMode;
    float TRearLumScale;
    float TFrontLuxScale;
    float TScreenReflection;
    float TSurroundReflection;
    float default_surround; // 5.0 cd/m2
    float toe_offset;       // 0.0 cd/m2
    float ALDelayMilliSec;
    float ALResponseRise;
    float ALResponseFall;
    float ALOperationalRate; // ms
    float ALThreshold;
    float ALSensor1LuxLut[12];
    float ALActual1LuxLut[12];
    float ALSensor2LuxLut[12];
    float ALActual2LuxLut[12];
    int32_t ALSecondSensorType;
    int32_t ALFilterMethod;
};
static_assert(sizeof(dm_ambient_config_t) == 248);

// The ambient sample (key ambs).
struct dm_ambient_state_t {
    float TRearLum;  // cd/m2
    float TFrontLux; // lux
    float TWhitexy[2];
};
static_assert(sizeof(dm_ambient_state_t) == 16);

// Backlight curve and its timing.
constexpr int32_t kDmBacklightPoints = 5;
struct dm_backlight_t {
    float blu_pwm[kDmBacklightPoints];
    float blu_max_scale[kDmBacklightPoints]; // BLULight[k] / peak
    float blu_min_scale[kDmBacklightPoints]; // BLULightMin[k] / minimum, 0 when the minimum is 0
    float delay_hdmi_ms;
    float delay_ott_ms;
    float delay_hdmi_ll_ms;
    float response_rise;
    float response_fall;
};

struct dm_adaptive_boost_t {
    int32_t enable;
    float highest_tmax;
    float lowest_tmax;
    float boost_level[kDmBacklightPoints];
    float light_scale[kDmBacklightPoints]; // ABLight[k] / peak
    float delay_hdmi_ms;
    float delay_ott_ms;
    float delay_hdmi_ll_ms;
    float response_rise;
    float response_fall;
};

struct dm_gd_config_t {
    float dm3_gd_anchor_pq_coeff;
    float dm3_gd_anchor_power_coeff;
    float gd_lowest_tmax;
    float gd_linear_thresh;
    int32_t gd_enable;
    int32_t orig_gd_enable;
};

// The sink's capabilities (key hdsc), 23 words; the named words are the ones this library reads.
constexpr int32_t kDmSinkCapsWords = 23;
namespace dm_sink_word {
constexpr int32_t kPeak = 0;
constexpr int32_t kMinimum = 1;
constexpr int32_t kPrimaries = 4; // 8 words: R, G, B, white x, y
constexpr int32_t kNormalMode = 12;
constexpr int32_t kLowLatencyYuv0 = 14;
constexpr int32_t kLowLatencyYuv1 = 15;
constexpr int32_t kLowLatencyRgb = 16;
} // namespace dm_sink_word

// Level-1 thresholds (key l1td), 7 words.
struct dm_l1_thresh_t {
    uint32_t enable;
    uint32_t reserved; // written by no key
    uint32_t kind;
    uint32_t count;
    float thresholds[3];
};
static_assert(sizeof(dm_l1_thresh_t) == 28);

struct dm_low_power_trims_t {
    float enable; // EnLowPowerTrims
    float slope;
    float offset;
    float power;
    float chroma_weight;
    float saturation_gain;
    float mid_contrast;
    float clip_trim;
};

constexpr int32_t kDmNameCapacity = 100; // characters including the terminating zero

struct __control_config_t {
    dm_file_settings_t file_settings;

    float brightness_preservation;
    float mid_bias; // never written; printed only
    int32_t force_absolute_mode;
    int32_t disable_l1;
    int32_t disable_l2;
    int32_t disable_l3;
    int32_t disable_l4;
    int32_t disable_l5;
    int32_t disable_l8;
    int32_t disable_l9;
    int32_t disable_l11;
    int32_t disable_l254;
    int32_t disable_l255;

    dm_target_block_t target;
    dm_target_block_t reference_target; // peak and minimum that cblp and gmmp scale from

    dm_ambient_config_t ambient_config;
    dm_ambient_state_t ambient_state;

    // Picture controls, each in [-1, 1].
    float color_shift;
    float brightness;
    float brightnessBias;
    float sat_gain;
    float backlight_trim;
    float contrast;
    float picture_control5; // written by the colour-profile readers; nothing reads it
    char picture_mode_name[kDmNameCapacity];

    dm_backlight_t backlight;
    dm_adaptive_boost_t adaptive_boost;
    dm_gd_config_t gd_config;

    uint32_t hdmi_mode;
    int32_t default_vpm_normal_mode;
    float hdmi_sink_caps[kDmSinkCapsWords];
    dm_l1_thresh_t l1_thresh;
    dm_low_power_trims_t low_power_trims;
    float content_fps;

    float rgb2ycc[12];      // output 3x4 matrix scaled to the DM LUT sample format
    float rgb2ycc_norm[12]; // normalised output 3x4 matrix, column reading with offsets

    int32_t reference_dark_pic_mode_index;
    int32_t SupportsROI;
    int32_t supports_dm3;
    float force_backlight; // -1 off, else percent
    float shapeOrder;      // [1, 3]
    uint32_t teotf_method; // dm_teotf_method
    int32_t force_generate_lut;
    int32_t force_odd_lut_size;
    int32_t gen_debug_info;

    uint32_t dmLutPixelFormat; // dm_pixel_format
    int32_t dmLutSizeY;
    int32_t dmLutSizeU;
    int32_t dmLutSizeV;
    int32_t dmRowPitch;   // bytes
    int32_t dmSlicePitch; // bytes
    int32_t dm_lut_index_nm1;
    int32_t icsc_row_pitch;   // bytes
    int32_t icsc_slice_pitch; // bytes
    int32_t spxLutSizeY;
    int32_t spxLutSizeU;
    int32_t spxLutSizeV;
    int32_t spx_lut_index_nm1;
    int32_t hw_3d_lut_size;
    int32_t hw_1d_lut_size;
    int32_t sxRowPitch;     // bytes
    int32_t sx_slice_pitch; // bytes
    int32_t dm_ocsc_lut_size_y;
    int32_t dm_ocsc_lut_size_u;
    int32_t dm_ocsc_lut_size_v;
    int32_t shapeFlag; // kDmShape* bits
    int32_t nodmLutNodesOffset;
    int32_t nospxLutNodesOffset;
    int32_t multi_threaded_fill;
    uint32_t disable_dm_output_offset;
    int32_t disable_composer_output_luma_shaping;
    int32_t disable_composer_output_chroma_shaping;
    uint32_t disable_dm_input_offset;
    uint32_t disable_composer_input_offset;
    int32_t disable_fp16_composer;
    int32_t e1d3_mode;
    int32_t rgb_eq_on;
    int32_t input_is_rgb;
    int32_t dcvg;
    int32_t input_csc_off;
    int32_t dfoc;
    float olsc;
    int32_t low_power_mode;
    int32_t hash_size;
    int32_t num_pre_compute;
    uint32_t picture_mode;

    dm_shaping_constants_t shaping_constants;
    dm_shaping_fn shaping_slots[kDmShapingSlotCount];
    dm_oeotf_builder_fn oeotf_builder; // null when the applier needs no parameters
    dm_oeotf_apply_fn oeotf_apply;
    dm_output_writer_fn output_writer;
    uint32_t output_bytes_per_entry;
    char device_model_name[kDmNameCapacity];
    uint8_t reserved[8]; // the holders allocate the record at its fixed size of 4,144 bytes
};
static_assert(offsetof(__control_config_t, brightness_preservation) == sizeof(dm_file_settings_t));
static_assert(offsetof(__control_config_t, target) == 1696);
static_assert(offsetof(__control_config_t, reference_target) == 2272);
static_assert(offsetof(__control_config_t, ambient_config) == 2848);
static_assert(offsetof(__control_config_t, rgb2ycc) == 3580);
static_assert(offsetof(__control_config_t, shaping_constants) == 3876);
static_assert(offsetof(__control_config_t, device_model_name) == 4036);
static_assert(sizeof(__control_config_t) == 4144);

// ---- Functions ------------------------------------------------------------------------------------------------------

// Zeroes the record, reads the configuration files whose paths are given and open (either may be null), maps
// the settings onto the control fields and stores the picture mode. Returns the reader's result: 0, -1, or the
// result bits of the factory file.
int32_t dm_config_init(__control_config_t* config, const char* factory_path, const char* picture_quality_path,
                       uint32_t picture_mode);

// Reads one parameter into out (room for kDmParamMaxFloats). gmmp also reads its PWM from out[0]. Returns 0,
// or -203 with out[0] = -1 for a key that cannot be read.
int32_t dm_config_get_param(const __control_config_t* config, dm_param_key key, float* out);

// Writes one parameter and keeps its dependants up to date. Returns 0, -201, -202, -203 or 1 (see above).
int32_t dm_config_set_param(__control_config_t* config, dm_param_key key, const float* in);

// Maps a file-settings block onto the control fields; dm_config_init passes the record's own block.
void dm_config_apply_file_settings(__control_config_t* config, const dm_file_settings_t* settings);

// Rederives the integer output matrix, odd LUT sizes, the transfer-function method and every function slot.
int32_t dm_config_derive(__control_config_t* config);

// rgb2ycc from rgb2ycc_norm, scaled to the sample format's integer range.
void dm_scale_output_matrix(__control_config_t* config);

// Keeps the DM LUT and input-CSC pitches in step with the DM LUT sizes and the sample format, and the composer
// pitches with the composer LUT sizes.
void dm_update_dm_pitches(__control_config_t* config);
void dm_update_composer_pitches(__control_config_t* config);

// Chooses the output transfer function's builder and applier from teotf and teotf_method. Returns 0, or 1 when
// an unsupported pair was replaced (teotf POWER, method LOG).
int32_t dm_select_eotf(__control_config_t* config);
