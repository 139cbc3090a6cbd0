#pragma once

#include <cstddef>
#include <cstdint>

#include "dmlib/rpu/composer_config.h"
#include "dmlib/rpu/dm_metadata_image.h"
#include "dmlib/rpu/rpu_bit_reader.h"
#include "dmlib/rpu/rpu_errors.h"
#include "dmlib/rpu/rpu_records.h"

// The set-up record of a decoder context: eight 32-bit integers.
struct rpu_decoder_config_t {
    int32_t reserved0;           // not read; callers pass 1
    int32_t level_index;         // row of the level table that sizes the context: 0, 1 or 2
    int32_t reserved2;           // stored only
    int32_t single_input_buffer; // non-zero: one RPU input buffer, zero: 64
    int32_t reserved4;
    int32_t keep_residual;          // 0: an RPU whose NLQ data is the identity gets disable_residual_flag set
    int32_t convert_to_float;       // fixed-point coefficients are stored as floats
    int32_t convert_float_to_fixed; // float coefficients are stored as fixed point with 23 fraction bits
};
static_assert(sizeof(rpu_decoder_config_t) == 32);

// Limits of one row of the level table.
struct rpu_level_limits_t {
    uint8_t max_num_y_partitions;
    uint8_t max_num_x_partitions;
    uint8_t max_num_pivots;
    uint8_t max_nlq_num_pivots;
    uint8_t max_rpu_id;
};
constexpr int kRpuLevelRows = 3;
extern const rpu_level_limits_t kRpuLevelTable[kRpuLevelRows];
constexpr int kRpuMaxIdSlots = 8; // max RPU id of the largest row + 1
constexpr int kRpuMaxPartitions = 64;

// printf-like message sink and (level, numeric code, text) warning sink; both optional.
using rpu_message_fn = void (*)(const char* format, ...);
using rpu_warning_fn = void (*)(int32_t level, int32_t code, const char* text);

// Counters of the sets that earlier partitions of the current RPU coded themselves, for prediction.
struct rpu_coded_sets_t {
    uint8_t count;
    uint8_t first_partition;
};
struct rpu_parse_counters_t {
    rpu_coded_sets_t mapping[kRpuMappingMethods][kRpuComponents][kRpuMaxIntervals];
    rpu_coded_sets_t filter[2][2]; // chroma component, direction
    rpu_coded_sets_t nlq[kRpuMaxNlqIntervals][kRpuComponents];
};

struct rpu_input_buffer_t {
    int32_t length;
    uint8_t bytes[4096];
};

// The decoder context, at the start of a zeroed block of rpu_decoder_get_mem_size bytes that the caller owns.
// Everything it points to lies in the same block.
struct rpu_decoder_ctx_t {
    rpu_bit_reader_t reader;

    // The records of the RPU being decoded, and after a successful decode the ones handed out.
    rpu_header_t* header;
    rpu_partition_t* partitions;
    rpu_dm_payload_t* dm_payload;

    rpu_message_fn message;
    int32_t verbosity; // messages only at 3 and above
    rpu_warning_fn warning;

    rpu_seq_info_t saved_seq;
    uint8_t seq_seen;
    uint32_t rpu_id_mask; // bit n: RPU id n holds a mapping

    // Display-management state: the last full payload with its per-frame levels dropped, and the work lists.
    uint8_t dm_full_seen;
    rpu_dm_payload_t* dm_persistent;
    rpu_dm_payload_t* dm_work;             // the payload of the RPU being decoded
    rpu_dm_ext_block_t* dm_scratch_blocks; // kDmMaxExtBlocks + 1: update blocks, the last one a discard slot
    rpu_dm_ext_block_t* dm_merge_blocks;   // kDmMaxExtBlocks
    uint8_t dm_level_count[256];           // blocks of each level accepted in the current payload
    uint8_t dm_level_slot[256];            // slot of the last accepted block of each level

    rpu_parse_counters_t counters;

    rpu_decoder_config_t config;
    rpu_level_limits_t limits;
    int32_t partition_capacity;

    rpu_input_buffer_t* input_buffers;
    int32_t num_input_buffers;
    int32_t input_read_index;
    int32_t input_write_index;

    // Id slots 0 ... limits.max_rpu_id keep each id's last full mapping; the spare receives each new RPU.
    rpu_header_t* slot_headers[kRpuMaxIdSlots];
    rpu_partition_t* slot_partitions[kRpuMaxIdSlots];
    rpu_header_t* spare_header;
    rpu_partition_t* spare_partitions;
    rpu_header_t* reuse_header; // a stored header with the top fields of an RPU that reuses it
    // The sequence information of the RPU being decoded, as coded; it becomes saved_seq when the RPU is accepted.
    rpu_seq_info_t pending_seq;
};

size_t rpu_decoder_get_mem_size(const rpu_decoder_config_t* config);
// 0, or RPU_ERR_INVALID_ARGUMENT for a missing block or configuration or a level index without a row.
int32_t rpu_decoder_init(void* memory, const rpu_decoder_config_t* config);

// Decodes one RPU, whose bytes begin with rpu_type and end with the byte that holds its stop bit. Returns the bits
// consumed, or a negative rpu_error_t. Out values are written only on success and stay valid until the next
// decode on the context; an RPU that is refused leaves the context as it found it.
int32_t rpu_decoder_decode(rpu_decoder_ctx_t* ctx, const uint8_t* rpu, int32_t length, rpu_header_t** header_out,
                           rpu_partition_t** partitions_out, int32_t* partitions_size_out,
                           rpu_dm_payload_t** dm_payload_out, int32_t* dm_payload_size_out);
int32_t rpu_decoder_release(rpu_decoder_ctx_t* ctx);

// The two records that the rest of the library works with.
void rpu_decoder_get_composer_config(const rpu_header_t* header, const rpu_partition_t* partitions,
                                     rpu_ext_config_fixpt_main_s* config);
void rpu_decoder_pack_dm_metadata(const rpu_dm_payload_t* payload, dm_metadata_image_t* image);

// Validity checks of a decoded header (and its partitions).
int32_t rpu_check_level(const rpu_header_t* header, rpu_message_fn message, int32_t verbosity);
int32_t rpu_check_filters(const rpu_header_t* header, rpu_message_fn message, int32_t verbosity);
int32_t rpu_check_profile(const rpu_header_t* header, const rpu_partition_t* partitions, rpu_message_fn message,
                          int32_t verbosity);
