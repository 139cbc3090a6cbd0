/*
 * Turns the display-management bits of one RPU into the context's work record, starting where the
 * reader stands after the mapping data. A full payload (reserved_zero_3bits 0) is read straight
 * into that record, fixed part first, then the extension blocks. An update instead starts from a
 * copy of stored state, collects its blocks in a scratch list and merges them in level by level.
 * Both ways share the per-level counts and slots in the context, which are cleared once per RPU.
 * The record handed out earlier is not written here; the decoder swaps the two when it accepts the
 * RPU.
 */
#include "dmlib/rpu/rpu_dm_payload.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "dmlib/rpu/rpu_report.h"
#include "dmlib/rpu/signal_description.h"

#define RPU_FAIL(ctx, code) rpu_report::Failure(ctx, "rpu_parser", __LINE__, code)

namespace {

// Upper bound for a coded block length. The default case of the body parser stores one byte per
// coded byte, so a longer block has to be refused before its body is parsed.
constexpr uint32_t kMaxBlockLength = kDmExtPayloadBytes;
constexpr int64_t kSecondPayloadMinBits = 48; // a second extension payload follows only when more bits remain
constexpr size_t kFixedPartBytes = offsetof(rpu_dm_payload_t, ext_blocks);

// Lookup by level: 256 entries, so an 8-bit level is a valid index without a range check.
struct LevelSet {
    bool has[256];
};
constexpr LevelSet Levels(std::initializer_list<int> levels) {
    LevelSet set{};
    for (int level : levels) set.has[level] = true;
    return set;
}
// A repeat of one of these levels overwrites the first block. Levels 2, 8 and 10 are left out
// because kTrimCaps limits them; a level in neither table, such as 7, is limited only by the room
// in the list.
constexpr LevelSet kOncePerRpu = Levels({1, 3, 4, 5, 6, 9, 11, 32, 254, 255});
// Levels expected in extension payload 1; the others belong in payload 2.
constexpr LevelSet kPayload1Levels = Levels({1, 2, 4, 5, 6, 255});

// The message must hold one %d, which receives max_blocks.
struct TrimCap {
    uint8_t level;
    uint8_t max_blocks;
    const char* message;
};
constexpr TrimCap kTrimCaps[] = {
    {2, 8, "Found more than %d L2 trims\n"},
    {8, 5, "Found more than %d L8 trims\n"},
    {10, 4, "Found more than %d L10 trims\n"},
};

// Stands in for the stored payload when an update arrives before a full one. Fields not set here
// are zero, and only the bytes before ext_blocks are copied out of it.
constexpr rpu_dm_payload_t DefaultFixedPart() {
    rpu_dm_payload_t d{};
    const int16_t ycc[9] = {9575, 0, 14742, 9575, -1754, -4383, 9575, 17372, 0};
    const int16_t lms[9] = {5845, 9702, 837, 2568, 12256, 1561, 0, 679, 15705};
    for (int i = 0; i < 9; ++i) {
        d.ycc_to_rgb_coef[i] = ycc[i];
        d.rgb_to_lms_coef[i] = lms[i];
    }
    d.ycc_to_rgb_offset[0] = 67108864;
    d.ycc_to_rgb_offset[1] = 536870912;
    d.ycc_to_rgb_offset[2] = 536870912;
    d.signal_eotf = 39322;
    d.signal_eotf_param0 = 15867;
    d.signal_eotf_param1 = 228;
    d.signal_eotf_param2 = 1383604;
    d.signal_bit_depth = 14;
    d.signal_full_range_flag = 1;
    d.source_min_pq = 62;
    d.source_max_pq = 3696;
    d.source_diagonal = 42;
    return d;
}

// Clamps instead of wrapping: a coded 300 is stored as 255, where the cast alone would give 44.
uint8_t ReadUeByte(rpu_bit_reader_t* r) {
    const uint32_t v = rpu_read_ue(r);
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}
uint16_t U16(rpu_bit_reader_t* r, int n) {
    return static_cast<uint16_t>(rpu_read_bits(r, n));
}
uint8_t U8(rpu_bit_reader_t* r) {
    return static_cast<uint8_t>(rpu_read_bits(r, 8));
}

// Overwrites just the first sizeof(Fields) bytes of the payload; the bytes behind them are zero
// because rpu_parse_ext_blocks clears the block beforehand.
template <class Fields>
void Store(rpu_dm_ext_block_t* block, const Fields& fields) {
    static_assert(sizeof(Fields) <= kDmExtPayloadBytes);
    std::memcpy(block->payload, &fields, sizeof fields);
}

// Copies the fixed part and the blocks in use; the rest of the record is never read.
void CopyPayload(rpu_dm_payload_t* to, const rpu_dm_payload_t* from) {
    std::memcpy(to, from, kFixedPartBytes);
    std::memcpy(to->ext_blocks, from->ext_blocks, sizeof(rpu_dm_ext_block_t) * from->num_ext_blocks);
    if (from->num_ext_blocks < kDmMaxExtBlocks) to->ext_blocks[from->num_ext_blocks].ext_block_level = 0;
}

// Indexes of the blocks with a level, ordered by level; blocks of one level keep their order.
uint32_t OrderByLevel(const rpu_dm_ext_block_t* blocks, uint32_t count, uint8_t* order) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (blocks[i].ext_block_level == 0) continue;
        uint32_t j = n++;
        // The strict comparison keeps blocks of equal level in their order. Levels 5, 2, 0, 2 give
        // the indexes 1, 3, 0 and a count of 3, the block of level 0 being left out.
        while (j > 0 && blocks[order[j - 1]].ext_block_level > blocks[i].ext_block_level) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = static_cast<uint8_t>(i);
    }
    return n;
}

// Level 0 marks the end of a list that is not full. Records are reused from RPU to RPU, so without
// the mark an old block could seem to continue the list. A full list has no slot for it.
void EndList(rpu_dm_ext_block_t* list, uint32_t used) {
    if (used < kDmMaxExtBlocks) list[used].ext_block_level = 0;
}

// Overrun is tested once after all the reads, so on failure the record may be partly filled. That
// is harmless to callers because it is the work record, which is swapped in only on success.
int32_t ParseFixedPart(rpu_decoder_ctx_t* ctx, rpu_dm_payload_t* rec) {
    rpu_bit_reader_t* r = &ctx->reader;
    dm_signal::Read([r](int bits) { return rpu_read_bits(r, bits); }, *rec);
    return r->overrun ? RPU_FAIL(ctx, RPU_ERR_INVALID_RPU) : 0;
}

} // namespace

const uint8_t kDmPerFrameLevels[256] = {0, 1, 1, 1, 1, 1, 0, 0, 1, 1}; // levels 1 to 5, 8 and 9

// Expects a cleared block with its level and a length of at most kMaxBlockLength already set.
// Returns the bits consumed, which can exceed the coded length, or a negative error.
int32_t rpu_parse_ext_block_body(rpu_decoder_ctx_t* ctx, rpu_dm_ext_block_t* block) {
    rpu_bit_reader_t* r = &ctx->reader;
    const uint32_t start = r->bits_read;
    const uint32_t length = block->ext_block_length;
    switch (block->ext_block_level) {
    // The reads must stay inside braces: a braced list is evaluated from left to right, while the
    // order of function arguments is not fixed and could mix up the fields.
    case 1: Store(block, dm_level1_fields_t{U16(r, 12), U16(r, 12), U16(r, 12)}); break;
    case 2: {
        dm_level2_fields_t f{};
        f.target_max_pq = U16(r, 12);
        f.trim_slope = U16(r, 12);
        f.trim_offset = U16(r, 12);
        f.trim_power = U16(r, 12);
        f.trim_chroma_weight = U16(r, 12);
        f.trim_saturation_gain = U16(r, 12);
        // Signed and 13 bits wide here, whereas level 8 codes its ms_weight as 12 unsigned bits.
        f.ms_weight = static_cast<int16_t>(rpu_read_signed_bits(r, 13));
        Store(block, f);
        break;
    }
    case 3: Store(block, dm_level3_fields_t{U16(r, 12), U16(r, 12), U16(r, 12)}); break;
    case 4: Store(block, dm_level4_fields_t{U16(r, 12), U16(r, 12)}); break;
    case 5: Store(block, dm_level5_fields_t{U16(r, 13), U16(r, 13), U16(r, 13), U16(r, 13)}); break;
    case 6: Store(block, dm_level6_fields_t{U16(r, 16), U16(r, 16), U16(r, 16), U16(r, 16)}); break;
    case 8: {
        dm_level8_fields_t f{};
        f.target_display_index = U8(r);
        f.trim_slope = U16(r, 12);
        f.trim_offset = U16(r, 12);
        f.trim_power = U16(r, 12);
        f.trim_chroma_weight = U16(r, 12);
        f.trim_saturation_gain = U16(r, 12);
        f.ms_weight = U16(r, 12);
        // The fields so far take 8 + 6 * 12 = 80 bits, or 10 bytes. This one brings them to 92
        // bits, which needs 12 bytes, and clip_trim to 104 bits, exactly 13. Fields that the
        // length does not cover stay zero.
        if (length > 10) f.target_mid_contrast = U16(r, 12);
        if (length > 12) f.clip_trim = U16(r, 12);
        if (length > 13)
            for (uint8_t& v : f.saturation_vector_field) v = U8(r);
        if (length > 19)
            for (uint8_t& v : f.hue_vector_field) v = U8(r);
        Store(block, f);
        break;
    }
    case 9: {
        dm_level9_fields_t f{};
        f.source_primary_index = U8(r);
        // The primaries are in the stream only from this index upwards. Reading them for a lower
        // index would take bits that belong to what follows; they stay zero instead.
        if (f.source_primary_index >= kDmFirstCodedPrimaryIndex)
            for (int16_t& v : f.source_primaries) v = static_cast<int16_t>(rpu_read_signed_bits(r, 16));
        Store(block, f);
        break;
    }
    case 10: {
        dm_level10_fields_t f{};
        f.target_display_index = U8(r);
        f.target_max_pq = U16(r, 12);
        f.target_min_pq = U16(r, 12);
        f.target_primary_index = U8(r);
        if (f.target_primary_index >= kDmFirstCodedPrimaryIndex)
            for (int16_t& v : f.target_primaries) v = static_cast<int16_t>(rpu_read_signed_bits(r, 16));
        Store(block, f);
        break;
    }
    case 11: {
        dm_level11_fields_t f{};
        for (uint8_t& v : f.values) v = U8(r);
        Store(block, f);
        break;
    }
    case 254: Store(block, dm_level254_fields_t{U8(r), U8(r)}); break;
    case 255: {
        dm_level255_fields_t f{};
        f.dm_run_mode = U8(r);
        f.dm_run_version = U8(r);
        for (uint8_t& v : f.dm_debug) v = U8(r);
        Store(block, f);
        break;
    }
    default: // level 32 and every level without fields: the bytes as coded
        for (uint32_t i = 0; i < length; ++i) block->payload[i] = U8(r);
        block->raw = block->ext_block_level == 32 ? 1 : 0;
        break;
    }
    // The rest of the coded length is skipped; a body longer than its length is not cut short.
    uint64_t skip = uint64_t{length} * 8;
    // Level 1 with length 5 uses 36 of 40 bits, so 4 are skipped. Level 8 with length 11 reads 92
    // bits against 88 coded; the skip is then 0, as a plain subtraction would wrap around.
    const uint32_t body = r->bits_read - start;
    skip = skip > body ? skip - body : 0;
    while (skip > 0 && !r->overrun) {
        const int n = skip > 32 ? 32 : static_cast<int>(skip);
        rpu_read_bits(r, n);
        skip -= static_cast<uint64_t>(n);
    }
    if (r->overrun) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
    return static_cast<int32_t>(r->bits_read - start);
}

// Appends the coded blocks to list from *used on. A second call with the same list and *used
// continues the first, which the slots in dm_level_slot rely on. Returns 0 or a negative error.
int32_t rpu_parse_ext_blocks(rpu_decoder_ctx_t* ctx, rpu_dm_ext_block_t* list, uint32_t* used, uint32_t coded,
                             int32_t payload_number) {
    rpu_bit_reader_t* r = &ctx->reader;
    // The end mark is needed even without blocks, since the list may still hold those of an
    // earlier RPU. The reader is not aligned in this case and stays right behind the count.
    if (coded == 0) {
        EndList(list, *used);
        return 0;
    }
    rpu_byte_align(r);
    // Surplus blocks are still parsed, into this extra slot, so that the reader ends up at the
    // start of the next block.
    rpu_dm_ext_block_t* discard = &ctx->dm_scratch_blocks[kDmMaxExtBlocks];
    bool warned_full = false;
    for (uint32_t b = 0; b < coded; ++b) {
        const uint32_t length = rpu_read_ue(r);
        const uint8_t level = U8(r);
        if (r->overrun) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
        // Only a warning; the block is processed as usual. Level 3 in payload 1 and level 1 in
        // payload 2 both trigger it.
        if ((payload_number == 1) != kPayload1Levels.has[level])
            rpu_report::Warning(ctx, 261, "Found level %d extension in payload %d", level, payload_number);
        if (length > kMaxBlockLength) {
            rpu_report::Message(ctx, "ERROR: Found level %d extension with length %d (> MAX_UNKNOWN_MD_SIZE %d)\n",
                                level, static_cast<int>(length), static_cast<int>(kMaxBlockLength));
            return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
        }
        if (length > rpu_bits_remaining(r) / 8) {
            rpu_report::Message(ctx,
                                "ERROR: Found level %d extension with length %d. This is beyond the size of the rpu "
                                "input buffer. The stream is corrupted.\n",
                                level, static_cast<int>(length), static_cast<int>(kMaxBlockLength));
            return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
        }

        rpu_dm_ext_block_t* block = nullptr;
        bool accept = true;
        // The repeat is written over the first block in its old position. For levels 1, 6, 1 the
        // second level 1 block lands in slot 0 and *used stays 2. As no new slot is needed, this
        // works even when the list is full.
        if (kOncePerRpu.has[level] && ctx->dm_level_count[level] > 0) {
            rpu_report::Warning(ctx, 257, "Found more than one L%d extension level", level);
            block = &list[ctx->dm_level_slot[level]];
            accept = false; // replaces the stored block; the count stays
        } else {
            for (const TrimCap& cap : kTrimCaps) {
                if (cap.level == level && ctx->dm_level_count[level] >= cap.max_blocks) {
                    rpu_report::Warning(ctx, 256, cap.message, cap.max_blocks);
                    block = discard;
                    accept = false;
                }
            }
            if (!block && *used >= kDmMaxExtBlocks) {
                if (!warned_full)
                    rpu_report::Warning(ctx, 262,
                                        "Found more than 255 extension levels. Discard extension levels beyond 255.");
                warned_full = true;
                block = discard;
                accept = false;
            }
            if (!block) block = &list[*used];
        }
        // The slot may hold an older block, and the body parser does not write every payload byte.
        // Clearing has to come before the length and level are set.
        std::memset(block, 0, sizeof *block);
        block->ext_block_length = length;
        block->ext_block_level = level;
        if (const int32_t err = rpu_parse_ext_block_body(ctx, block); err < 0) return err;
        // Counted only once the body has parsed. Discarded and replacing blocks leave the count,
        // the slot and *used alone.
        if (accept) {
            ctx->dm_level_slot[level] = static_cast<uint8_t>(*used);
            ++ctx->dm_level_count[level];
            ++*used;
        }
    }
    EndList(list, *used);
    return 0;
}

// Merges two lists by ascending level, where a level present in the update replaces all the
// record's blocks of that level. Record 1, 2, 2, 5 with update 2, 3 becomes 1, 2, 3, 5, the 2
// being the update's. The scratch array needs kDmMaxExtBlocks entries and must be separate from
// both inputs, which are read until the merge ends.
void rpu_merge_dm_update(rpu_dm_payload_t* record, const rpu_dm_ext_block_t* new_blocks, uint32_t count,
                         rpu_dm_ext_block_t* scratch) {
    uint8_t old_order[kDmMaxExtBlocks];
    uint8_t new_order[kDmMaxExtBlocks];
    const uint32_t n_old = OrderByLevel(record->ext_blocks, record->num_ext_blocks, old_order);
    const uint32_t n_new = OrderByLevel(new_blocks, count, new_order);
    uint32_t out = 0, i = 0, j = 0;
    // Blocks beyond the capacity are dropped, and since output runs by ascending level, those are
    // the highest levels.
    auto put = [&](const rpu_dm_ext_block_t& block) {
        if (out < kDmMaxExtBlocks) scratch[out++] = block;
    };
    while (i < n_old || j < n_new) {
        // 256 lies above every 8-bit level, so a list that has run out loses each comparison and
        // the other one is drained.
        const int old_level = i < n_old ? record->ext_blocks[old_order[i]].ext_block_level : 256;
        const int new_level = j < n_new ? new_blocks[new_order[j]].ext_block_level : 256;
        if (new_level <= old_level) {
            // The update's blocks of a level replace the record's.
            while (j < n_new && new_blocks[new_order[j]].ext_block_level == new_level) put(new_blocks[new_order[j++]]);
            while (i < n_old && record->ext_blocks[old_order[i]].ext_block_level == new_level) ++i;
        } else {
            while (i < n_old && record->ext_blocks[old_order[i]].ext_block_level == old_level)
                put(record->ext_blocks[old_order[i++]]);
        }
    }
    std::memcpy(record->ext_blocks, scratch, sizeof(rpu_dm_ext_block_t) * out);
    record->num_ext_blocks = static_cast<uint8_t>(out);
    EndList(record->ext_blocks, out);
}

// Builds the base for later mode 1 updates. With the table above, levels 6, 1, 8, 11 leave 6, 11.
// The source is not changed, and the copy must be a different record.
void rpu_keep_persistent_levels(rpu_dm_payload_t* copy, const rpu_dm_payload_t* payload,
                                const uint8_t drop_level[256]) {
    std::memcpy(copy, payload, kFixedPartBytes);
    uint8_t order[kDmMaxExtBlocks];
    const uint32_t n = OrderByLevel(payload->ext_blocks, payload->num_ext_blocks, order);
    uint32_t out = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const rpu_dm_ext_block_t& block = payload->ext_blocks[order[k]];
        if (!drop_level[block.ext_block_level]) copy->ext_blocks[out++] = block;
    }
    copy->num_ext_blocks = static_cast<uint8_t>(out);
    EndList(copy->ext_blocks, out);
}

int32_t rpu_parse_dm_payload(rpu_decoder_ctx_t* ctx) {
    rpu_bit_reader_t* r = &ctx->reader;
    const uint32_t start = r->bits_read;
    rpu_dm_payload_t* rec = ctx->dm_work;
    // Cleared here and not per extension payload, so the limits on repeats cover both payloads
    // together.
    std::memset(ctx->dm_level_count, 0, sizeof ctx->dm_level_count);
    std::memset(ctx->dm_level_slot, 0, sizeof ctx->dm_level_slot);

    const uint8_t mode = ctx->pending_seq.reserved_zero_3bits;
    if (mode == 1) {
        if (ctx->dm_full_seen) {
            CopyPayload(rec, ctx->dm_persistent);
        } else {
            rpu_report::Warning(
                ctx, 258, "reserved_zero_3bits is set to 1, but no previous dm_payload found, using default values.");
            static constexpr rpu_dm_payload_t kDefaults = DefaultFixedPart();
            std::memcpy(rec, &kDefaults, kFixedPartBytes);
            EndList(rec->ext_blocks, 0);
        }
    } else if (mode != 0) {
        // ctx->dm_payload is still the one from the last accepted RPU, because the swap with
        // dm_work happens after parsing.
        CopyPayload(rec, ctx->dm_payload); // updates whatever the last payload holds
    }

    // These reads must follow the copies above, which would otherwise overwrite the new ids and
    // refresh flag with stored ones.
    rec->affected_dm_metadata_id = ReadUeByte(r);
    rec->current_dm_metadata_id = ReadUeByte(r);
    rec->scene_refresh_flag = ReadUeByte(r);

    if (mode != 0) {
        rpu_dm_ext_block_t* scratch = ctx->dm_scratch_blocks;
        uint32_t used = 0;
        if (const int32_t err = rpu_parse_ext_blocks(ctx, scratch, &used, rpu_read_ue(r), 1)) return err;
        rpu_merge_dm_update(rec, scratch, used, ctx->dm_merge_blocks);
        if (rpu_bits_remaining(r) > kSecondPayloadMinBits) {
            if (const int32_t err = rpu_parse_ext_blocks(ctx, scratch, &used, rpu_read_ue(r), 2)) return err;
            // Merges the blocks of both payloads again, not just the new ones. If level 2 occurs
            // in both, merging the second alone would throw out the level 2 blocks of the first.
            rpu_merge_dm_update(rec, scratch, used, ctx->dm_merge_blocks);
        }
    } else {
        // A full payload takes nothing from earlier RPUs, so its blocks go directly into the
        // record and keep their coded order.
        if (const int32_t err = ParseFixedPart(ctx, rec)) return err;
        uint32_t used = 0;
        if (const int32_t err = rpu_parse_ext_blocks(ctx, rec->ext_blocks, &used, rpu_read_ue(r), 1)) return err;
        if (rpu_bits_remaining(r) > kSecondPayloadMinBits)
            if (const int32_t err = rpu_parse_ext_blocks(ctx, rec->ext_blocks, &used, rpu_read_ue(r), 2)) return err;
        rec->num_ext_blocks = static_cast<uint8_t>(used);
    }
    // Catches an overrun in reads not checked before, such as the ids of an update or a block
    // count that came out as 0.
    if (r->overrun) return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
    return static_cast<int32_t>(r->bits_read - start);
}
