#pragma once

// The readers of one frame's metadata image: the source description, the luminance statistics, trims, anchors,
// target displays and primaries of the extension levels, and the low-power source description of level 32.
// They keep no state and write records that belong to their callers (the composer and DM generators, the tone
// curve and the key builders). Messages go to the library's log hook under "DmMetadataParsing".
#include <cstddef>
#include <cstdint>
#include <span>

struct dm_metadata_image_t;
struct __control_config_t;

constexpr const char* kDmMetadataLogTag = "DmMetadataParsing";

// Extension-block limits of the metadata image and of the readers' lists.
constexpr int32_t kDmMaxL2Entries = 17;  // level-2 trims that the reader takes
constexpr int32_t kDmMaxL8Entries = 17;  // level-8 trims that the reader takes
constexpr int32_t kDmMaxL10Entries = 18; // level-10 target displays, as many as the tone-curve key covers

// Chromaticities of a display or a source: red x, y, green x, y, blue x, y, white x, y.
struct dm_primaries_t {
    float red_x, red_y, green_x, green_y, blue_x, blue_y, white_x, white_y;
};
static_assert(sizeof(dm_primaries_t) == 32);

// The level-5 active area.
struct dm_active_area_t {
    int32_t present;
    int32_t all_zero;
    int32_t left, right, top, bottom; // offsets in lines and columns
};
static_assert(sizeof(dm_active_area_t) == 24);

// The per-frame source description. The first 37 words are the input-conversion part: both matrices are
// three groups of four floats in the column reading (group j holds column j and the offset of row j).
struct dm_source_params_t {
    float ycc_to_rgb[12];
    float dm_input_luma_offset;
    float dm_input_chroma_offset;
    float rgb_to_lms[12];
    float source_rgb_offset; // 0 for full range, else 1/16
    float source_max_pq;
    float source_min_pq;
    float source_diagonal_size;
    float source_gamma;
    float source_eotf_param0;
    float source_eotf_param1;
    float source_scale; // range expansion, 1 for full range
    uint32_t signal_eotf;
    int32_t from_ipt; // signal colour space 2
    int32_t from_rgb; // signal colour space 1
    dm_active_area_t active_area;
    dm_primaries_t source_primaries;
    int32_t dm_mode;          // level 254
    int32_t dm_version_class; // 0 .. 3 from the level-254 version index
    int32_t dm3;
    int32_t dm_run_mode; // level 255
    int32_t dm_run_version;
};
static_assert(sizeof(dm_source_params_t) == 56 * 4);
static_assert(offsetof(dm_source_params_t, active_area) == 37 * 4, "the input-conversion key takes 37 words");

// Level 1: the frame's luminance statistics (PQ).
struct dm_l1_values_t {
    float min_pq;
    float max_pq;
    float mid_pq;
};

// Level-1 values held across frames while they change by less than the configured thresholds.
struct dm_l1_hold_t {
    int32_t count;
    float min_pq;
    float mid_pq;
    float max_pq;
};
static_assert(sizeof(dm_l1_hold_t) == 16);

// Level 2: one trim for a target display of the given peak.
struct dm_l2_trim_t {
    float target_max_pq;
    float slope;
    float offset;
    float power;
    float chroma_weight;
    float saturation_gain;
    float ms_weight;
};
static_assert(sizeof(dm_l2_trim_t) == 28);

// Level 3: offsets to the level-1 statistics.
struct dm_l3_offsets_t {
    float min_offset;
    float mid_offset;
    float max_offset;
};

// Level 4: the global-dimming anchor.
struct dm_l4_anchor_t {
    int32_t present;
    float anchor_pq;
    float anchor_power;
};

// A target display of level 10 or of the built-in list (11 words).
struct dm_target_display_t {
    int32_t target_display_index;
    float target_max_pq;
    float target_min_pq;
    dm_primaries_t primaries;
};
static_assert(sizeof(dm_target_display_t) == 44);

struct dm_l10_list_t {
    int32_t count;
    dm_target_display_t entries[kDmMaxL10Entries];
};

// Level 8: the trims for one target display (31 words).
struct dm_l8_trim_t {
    dm_target_display_t target;
    float slope;
    float offset;
    float power;
    float chroma_weight;
    float saturation_gain;
    float ms_weight;
    float mid_contrast;
    float clip_trim;
    float saturation_vector[6];
    float hue_vector[6];
};
static_assert(sizeof(dm_l8_trim_t) == 31 * 4);

// The description that a level-32 block carries for the low-power mode, and from which a metadata fixed part
// is synthesised.
// The synthesised matrix already maps the signal's range, so the image says full range and the input
// conversion does not expand it a second time.
constexpr int32_t kDmL32RangeInMatrix = 1;

struct dm_l32_signal_t {
    int32_t representation_flag; // 1: no limited-range offsets or scaling
    int32_t range;               // 1: the image's full-range flag is set
    int32_t colour_representation;
    uint8_t chroma_format;
    uint8_t bit_depth; // 0 stands for 12
};

// Primaries indices of a synthesised fixed part past the rows of the built-in table: two crosstalk-only
// sources, then the description's own primaries.
constexpr int32_t kDmL32Crosstalk2Primaries = 20;
constexpr int32_t kDmL32Crosstalk4Primaries = 21;
constexpr int32_t kDmL32OwnPrimaries = 22;

struct dm_l32_luminance_t {
    int32_t primaries_index; // a row of the built-in primaries; kDmL32OwnPrimaries takes the primaries below
    float max_luminance;     // cd/m2
    float min_luminance;     // cd/m2
    dm_primaries_t primaries;
};

enum dm_l32_transfer_kind : int32_t { kDmL32Gamma = 0, kDmL32Pq = 2 };

struct dm_l32_transfer_t {
    int32_t kind;
    float gamma;
};

// What a level-32 payload decodes to: the raw schema, then either the short-form fields or the long-form
// fixed part.
struct dm_l32_description_t {
    int32_t schema;
    // short form
    int32_t bl_color_representation;
    int32_t bl_signal_eotf;
    int32_t smin;
    int32_t smax;
    // long form: the signal description under the DM payload's field names, which dm_signal reads and writes
    int16_t ycc_to_rgb_coef[9];
    uint32_t ycc_to_rgb_offset[3];
    int16_t rgb_to_lms_coef[9];
    uint16_t signal_eotf;
    uint16_t signal_eotf_param0;
    uint16_t signal_eotf_param1;
    uint32_t signal_eotf_param2;
    uint8_t signal_bit_depth;
    uint8_t signal_color_space;
    uint8_t signal_chroma_format;
    uint8_t signal_full_range_flag;
    uint16_t source_min_pq;
    uint16_t source_max_pq;
    uint16_t source_diagonal;
};

// ---- Source description ---------------------------------------------------------------------------------------------

// The source description of a frame: from the image's fixed part, or in low-power mode from its last level-32
// block, then the active area, the source primaries and the mode words.
void dm_parse_l32_metadata(const dm_metadata_image_t& image, const __control_config_t& config, dm_source_params_t& out);

// The matrices, offsets, range and transfer values and colour-space flags of a fixed part (the first 37 words
// of the description; the gamma values are 0 for a PQ source); the rest of out is left as it is.
void dm_build_source_params(const dm_metadata_image_t& fixed_part, const __control_config_t& config,
                            dm_source_params_t& out);

// ---- Level 32 -------------------------------------------------------------------------------------------------------

// Decodes a level-32 payload: the 2-bit schema, then the short or the long form. Returns the bits used.
int32_t rpu_parse_l32_payload(std::span<const uint8_t> payload, dm_l32_description_t& out);

// Turns the level-32 block at block_offset of the image into a synthetic fixed part: 0 on success, 1 when the
// block is of another level or its description is refused.
int32_t dm_decode_l32_block(dm_metadata_image_t& synthetic, const dm_metadata_image_t& image, size_t block_offset);

// Writes a metadata fixed part (and, for primaries index 2, one level-9 block) for a short source description.
// Returns 0, or 1 when out is null.
int32_t dm_synthesize_fixed_part(dm_metadata_image_t* out, const dm_l32_signal_t& signal,
                                 const dm_l32_luminance_t& luminance, const dm_l32_transfer_t& transfer);

// ---- Extension levels -----------------------------------------------------------------------------------------------

// Level 1 with the hold across frames: previous is the caller's state from the last frame, next its new state.
void dm_read_l1(const dm_metadata_image_t& image, const __control_config_t& config, const dm_l1_hold_t& previous,
                dm_l1_hold_t& next, dm_l1_values_t& out);

// Every level-2 block, as many as entries holds and at most kDmMaxL2Entries. Returns the count, also in count.
int32_t dm_read_l2_trims(const dm_metadata_image_t& image, const __control_config_t& config, int32_t& count,
                         std::span<dm_l2_trim_t> entries);

void dm_read_l3_offsets(const dm_metadata_image_t& image, const __control_config_t& config, dm_l3_offsets_t& out);
void dm_read_l4_anchor(const dm_metadata_image_t& image, const __control_config_t& config, dm_l4_anchor_t& out);

// Every level-8 block, as many as entries holds and at most kDmMaxL8Entries; without level 8 and below DM
// version 2, the level-2 trims take their place. Returns the count, also in count.
int32_t dm_read_l8_trims(const dm_metadata_image_t& image, const __control_config_t& config, int32_t& count,
                         std::span<dm_l8_trim_t> entries, const dm_l10_list_t& targets,
                         std::span<const dm_l2_trim_t> l2, int32_t dm_version);

// One level-8 entry from a block payload of the given image length.
void dm_decode_l8_trim(dm_l8_trim_t& out, std::span<const uint8_t> payload, uint32_t image_length,
                       const dm_l10_list_t* targets);

// The primaries of a level-9 block payload; out stays as it is when the block names none.
void dm_read_l9_primaries(dm_primaries_t& out, std::span<const uint8_t> payload, uint32_t image_length);

// Every level-10 block, up to kDmMaxL10Entries.
void dm_read_l10_targets(const dm_metadata_image_t& image, const __control_config_t& config, dm_l10_list_t& out);

// The source white point in kelvin. The system keeps the D65 source white whatever the metadata holds.
void dm_read_l11_white_point(const dm_metadata_image_t& image, const __control_config_t& config, float& out);

// ---- Built-in primaries and target displays -------------------------------------------------------------------------

constexpr int32_t kDmPrimariesTableRows = 19; // rows that metadata can name
constexpr int32_t kDmPrimariesRows = 22;      // with the three rows of the built-in target displays

// Row `index` of the built-in primaries: 0, or 1 with the P3-D65 primaries when the index is 22 or more.
int32_t dm_primaries_by_index(float out[8], int32_t index);

// The target display with the given index: from the level-10 list when it has entries, else from the built-in
// displays. With an empty list and an unknown index, the 100 cd/m2 BT.709 display; with no list, out stays.
void dm_lookup_target_display(dm_target_display_t& out, const dm_l10_list_t* targets, int32_t target_display_index);
