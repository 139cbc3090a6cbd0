#pragma once

#include <cstdint>

#include "dmlib/rpu/rpu_decoder.h"

// The display-management payload that follows an RPU's mapping data, into ctx->dm_work.
int32_t rpu_parse_dm_payload(rpu_decoder_ctx_t* ctx);

// Parses `coded` blocks of extension payload 1 or 2 into `list`, whose first *used slots are taken: a block of a
// level that occurs once per RPU replaces the one stored before, any other block takes the next free slot.
// *used becomes the number of slots in use.
int32_t rpu_parse_ext_blocks(rpu_decoder_ctx_t* ctx, rpu_dm_ext_block_t* list, uint32_t* used, uint32_t coded,
                             int32_t payload_number);
// One block's body by level, then the skip to the end of its coded length.
int32_t rpu_parse_ext_block_body(rpu_decoder_ctx_t* ctx, rpu_dm_ext_block_t* block);

// An update payload's merge: for every level that the new blocks carry, they replace the record's blocks of that
// level; the result is ordered by level. `scratch` holds kDmMaxExtBlocks blocks.
void rpu_merge_dm_update(rpu_dm_payload_t* record, const rpu_dm_ext_block_t* new_blocks, uint32_t count,
                         rpu_dm_ext_block_t* scratch);
// Copies `payload` into `copy` without the blocks of the levels flagged in `drop_level`, ordered by level.
void rpu_keep_persistent_levels(rpu_dm_payload_t* copy, const rpu_dm_payload_t* payload, const uint8_t drop_level[256]);

// Levels that describe one frame and are therefore not carried over to update payloads.
extern const uint8_t kDmPerFrameLevels[256];

// The fields of the extension levels as the payload bytes of a block hold them (host byte order); copy them in
// and out with memcpy.
struct dm_level1_fields_t {
    uint16_t min_pq, max_pq, avg_pq;
};
struct dm_level2_fields_t {
    uint16_t target_max_pq, trim_slope, trim_offset, trim_power, trim_chroma_weight, trim_saturation_gain;
    int16_t ms_weight;
};
struct dm_level3_fields_t {
    uint16_t min_pq_offset, max_pq_offset, avg_pq_offset;
};
struct dm_level4_fields_t {
    uint16_t anchor_pq, anchor_power;
};
struct dm_level5_fields_t {
    uint16_t active_area_left_offset, active_area_right_offset, active_area_top_offset, active_area_bottom_offset;
};
struct dm_level6_fields_t {
    uint16_t max_display_mastering_luminance, min_display_mastering_luminance, max_content_light_level,
        max_frame_average_light_level;
};
struct dm_level8_fields_t {
    uint8_t target_display_index;
    uint16_t trim_slope, trim_offset, trim_power, trim_chroma_weight, trim_saturation_gain, ms_weight;
    uint16_t target_mid_contrast, clip_trim;
    uint8_t saturation_vector_field[6];
    uint8_t hue_vector_field[6];
};
struct dm_level9_fields_t {
    uint8_t source_primary_index;
    int16_t source_primaries[8]; // red x, y, green x, y, blue x, y, white x, y
};
struct dm_level10_fields_t {
    uint8_t target_display_index;
    uint16_t target_max_pq, target_min_pq;
    uint8_t target_primary_index;
    int16_t target_primaries[8];
};
struct dm_level11_fields_t {
    uint8_t values[4];
};
struct dm_level254_fields_t {
    uint8_t dm_mode, dm_version_index;
};
struct dm_level255_fields_t {
    uint8_t dm_run_mode, dm_run_version;
    uint8_t dm_debug[4];
};

// Primaries are coded only for an index past the table of predefined ones.
constexpr uint8_t kDmFirstCodedPrimaryIndex = 19;
