#pragma once

// The keys under which the engine caches its tables. A key holds every input of its table and nothing else, so
// that two frames get the same key exactly when their tables are equal; the caches compare keys byte for byte.
// Every builder zeroes the whole record first. Numbers are stored in native byte order, floats as IEEE singles,
// configuration values as the configuration stores them.
#include <cstddef>
#include <cstdint>

#include "dmlib/rpu/composer_config.h"

struct dm_metadata_image_t;
struct dm_source_params_t;
struct dm_cvm_params_t;
struct __control_config_t;

constexpr const char* kHashLogTag = "SxHashUtil";

constexpr uint64_t kComposerPolyKeyLength = 820; // bit depths, pivots, methods and polynomials
constexpr uint64_t kComposerMmrKeyLength = 1182; // and the MMR orders and coefficients, NLQ method and residual flag

// The composer tables: the composer configuration up to the bytes that matter, the configuration's composer
// options, and what the frame's metadata image adds.
struct __composer_key_t {
    uint8_t composer[kComposerConfigBytes]; // the first `length` bytes, then the extra inputs below, then 0
    uint64_t length;
    uint32_t luma_shaping;   // MMR: shapeFlag & 16, otherwise shapeFlag & 4
    uint32_t chroma_shaping; // MMR: 0, otherwise shapeFlag & 8
    int32_t lut_size[3];     // sxsy, sxsu, sxsv
    float shape_order;
};
static_assert(sizeof(__composer_key_t) == 1832);
static_assert(offsetof(__composer_key_t, length) == 1800);
static_assert(offsetof(__composer_key_t, luma_shaping) == 1808);
static_assert(offsetof(__composer_key_t, shape_order) == 1828);

// The inputs of the composer tables beyond the configuration's first bytes, kept in the zero tail of the
// configuration area (above the longer of the two lengths).
struct composer_key_extra_t {
    float out_luma_offset;   // from the metadata image
    int32_t chroma_as_luma;  // the image's RGB flag
    int32_t index_minus_one; // sxli
    int32_t no_nodes_offset; // dsxo
    int32_t no_input_offset; // disable_composer_input_offset
    int32_t no_half_samples; // dfpc
    int32_t e1d3;            // 1D/3D mode
    int32_t hw_1d_size;      // a131
    int32_t output_shaping;  // the sample writers' luma (bit 0) and chroma (bit 1) shaping, when not disabled
};
constexpr size_t kComposerKeyExtraOffset = 1184;
static_assert(kComposerKeyExtraOffset >= kComposerMmrKeyLength && kComposerKeyExtraOffset % 4 == 0);
static_assert(kComposerKeyExtraOffset + sizeof(composer_key_extra_t) <= kComposerConfigBytes);

// The input colour conversion.
struct __dm_icsc_key_t {
    uint8_t source[148]; // the first 37 words of dm_source_params_t
    int32_t dm_mode;
    int32_t dm_version_class;
    int32_t dm3;
    int32_t lut_size[3]; // dmsy, dmsu, dmsv
    float shape_order;
    int32_t luma_shaping;   // shapeFlag & 1
    int32_t chroma_shaping; // shapeFlag & 2
};
static_assert(sizeof(__dm_icsc_key_t) == 184);

constexpr int32_t kCvmKeyMaxBlocks = 18; // per level
constexpr size_t kCvmKeyL10Bytes = 22;
constexpr size_t kCvmKeyL2Bytes = 14;
constexpr size_t kCvmKeyL8Bytes = 29;
constexpr size_t kCvmKeyStateWords = 40;

// The tone curve.
struct __dm_cvm_key_t {
    uint8_t l10[kCvmKeyMaxBlocks][kCvmKeyL10Bytes];
    uint32_t l10_count;
    uint8_t l2[kCvmKeyMaxBlocks][kCvmKeyL2Bytes];
    uint32_t l2_count;
    uint8_t l8[kCvmKeyMaxBlocks][kCvmKeyL8Bytes];
    uint8_t zero[2];
    uint32_t l8_count;
    uint32_t state[kCvmKeyStateWords]; // dm_cvm_params_t with its level-1 hold counter zeroed
    uint8_t picture[128];              // the configuration from color_shift to the end of picture_mode_name
    float low_power_trims[8];          // only in low-power mode
    uint32_t picture_mode;
    float container_primaries[8];
};
static_assert(sizeof(__dm_cvm_key_t) == 1540);
static_assert(offsetof(__dm_cvm_key_t, l10_count) == 396);
static_assert(offsetof(__dm_cvm_key_t, l2_count) == 652);
static_assert(offsetof(__dm_cvm_key_t, l8_count) == 1180);
static_assert(offsetof(__dm_cvm_key_t, state) == 1184);
static_assert(offsetof(__dm_cvm_key_t, picture) == 1344);
static_assert(offsetof(__dm_cvm_key_t, container_primaries) == 1508);

// The output transfer function.
struct __dm_oeotf_key_t {
    uint32_t teotf;
    uint32_t teotf_method;
    float generator_value; // BT1886, POWER and SRGB only
    float gamma;           // BT1886, POWER and SRGB only
};
static_assert(sizeof(__dm_oeotf_key_t) == 16);

// The DM output table: the three keys of its stages.
struct __dm_ocsc_key_t {
    __dm_icsc_key_t icsc;
    __dm_cvm_key_t cvm;
    __dm_oeotf_key_t oeotf;
};
static_assert(sizeof(__dm_ocsc_key_t) == 1740);
static_assert(offsetof(__dm_ocsc_key_t, cvm) == 184 && offsetof(__dm_ocsc_key_t, oeotf) == 1724);

void hash_build_composer_key(const rpu_ext_config_fixpt_main_s& composer, const __control_config_t& config,
                             const dm_metadata_image_t* image, __composer_key_t& key);
void hash_build_dm_icsc_key(const dm_source_params_t& source, const __control_config_t& config, __dm_icsc_key_t& key);
void hash_build_dm_cvm_key(const dm_metadata_image_t& image, const dm_cvm_params_t& params,
                           const __control_config_t& config, __dm_cvm_key_t& key);
void hash_build_dm_oeotf_key(const __control_config_t& config, __dm_oeotf_key_t& key, float generator_value);
void hash_build_dm_ocsc_key(const __dm_icsc_key_t& icsc, const __dm_cvm_key_t& cvm, const __dm_oeotf_key_t& oeotf,
                            __dm_ocsc_key_t& key);

// 1 when the keys are equal, else 0.
int32_t hash_compare_composer_key(const __composer_key_t& a, const __composer_key_t& b);
int32_t hash_compare_dm_icsc_key(const __dm_icsc_key_t& a, const __dm_icsc_key_t& b);
int32_t hash_compare_dm_cvm_key(const __dm_cvm_key_t& a, const __dm_cvm_key_t& b);
int32_t hash_compare_dm_oeotf_key(const __dm_oeotf_key_t& a, const __dm_oeotf_key_t& b);
int32_t hash_compare_dm_ocsc_key(const __dm_ocsc_key_t& a, const __dm_ocsc_key_t& b);

size_t hash_composer_key_size();
size_t hash_dm_cvm_key_size();
size_t hash_dm_icsc_key_size();
size_t hash_dm_ocsc_key_size();
size_t hash_dm_oeotf_key_size();
