#include "dmlib/rpu/rpu_decoder.h"

#include <cstring>
#include <utility>

#include "dmlib/rpu/rpu_coefficients.h"
#include "dmlib/rpu/rpu_dm_payload.h"
#include "dmlib/rpu/rpu_parser.h"
#include "dmlib/rpu/rpu_report.h"

#define RPU_FAIL(ctx, code) rpu_report::Failure(ctx, "rpu_decoder", __LINE__, code)

namespace {

constexpr int kManyInputBuffers = 64;
constexpr size_t kAlignment = alignof(std::max_align_t);

constexpr size_t AlignUp(size_t n) {
    return (n + kAlignment - 1) / kAlignment * kAlignment;
}

// Where each part of the context's block lies.
struct Layout {
    size_t input_buffers, dm_records, scratch_blocks, merge_blocks, headers, partitions, total;
    int input_buffer_count, id_slots, partition_capacity;
};

bool MakeLayout(const rpu_decoder_config_t* config, Layout* out) {
    if (!config || config->level_index < 0 || config->level_index >= kRpuLevelRows) return false;
    const rpu_level_limits_t& row = kRpuLevelTable[config->level_index];
    Layout l{};
    l.input_buffer_count = config->single_input_buffer ? 1 : kManyInputBuffers;
    l.id_slots = row.max_rpu_id + 1;
    l.partition_capacity = row.max_num_y_partitions * row.max_num_x_partitions;
    const size_t headers = static_cast<size_t>(l.id_slots) + 2; // id slots, the spare and the reuse header
    const size_t arrays = static_cast<size_t>(l.id_slots) + 1;  // id slots and the spare
    size_t at = AlignUp(sizeof(rpu_decoder_ctx_t));
    l.input_buffers = at;
    at = AlignUp(at + sizeof(rpu_input_buffer_t) * static_cast<size_t>(l.input_buffer_count));
    l.dm_records = at; // the payload handed out, the persistent copy and the work record
    at = AlignUp(at + sizeof(rpu_dm_payload_t) * 3);
    l.scratch_blocks = at;
    at = AlignUp(at + sizeof(rpu_dm_ext_block_t) * (kDmMaxExtBlocks + 1));
    l.merge_blocks = at;
    at = AlignUp(at + sizeof(rpu_dm_ext_block_t) * kDmMaxExtBlocks);
    l.headers = at;
    at = AlignUp(at + sizeof(rpu_header_t) * headers);
    l.partitions = at;
    at = AlignUp(at + sizeof(rpu_partition_t) * static_cast<size_t>(l.partition_capacity) * arrays);
    l.total = at;
    *out = l;
    return true;
}

template <class T>
T* At(void* base, size_t offset) {
    return reinterpret_cast<T*>(static_cast<uint8_t*>(base) + offset);
}

// The top fields of an RPU that reuses a stored mapping, copied into that mapping's header.
void CopyTopFields(rpu_header_t* to, const rpu_header_t* from) {
    to->rpu_type = from->rpu_type;
    to->rpu_format = from->rpu_format;
    to->vdr_rpu_profile = from->vdr_rpu_profile;
    to->vdr_rpu_level = from->vdr_rpu_level;
    to->vdr_seq_info_present_flag = from->vdr_seq_info_present_flag;
    if (from->vdr_seq_info_present_flag) to->seq = from->seq;
    to->vdr_dm_metadata_present_flag = from->vdr_dm_metadata_present_flag;
    to->use_prev_vdr_rpu_flag = from->use_prev_vdr_rpu_flag;
    to->prev_vdr_rpu_id = from->prev_vdr_rpu_id;
}

bool IdentityNlq(const rpu_nlq_set_t& s) {
    return s.nlq_offset == 0 && s.vdr_in_max.int_part == 1 && s.vdr_in_max.frac_part == 0 &&
           s.linear_deadzone_slope.int_part == 0 && s.linear_deadzone_slope.frac_part == 0 &&
           s.linear_deadzone_threshold.int_part == 0 && s.linear_deadzone_threshold.frac_part == 0;
}

bool StoredId(const rpu_decoder_ctx_t* ctx, int id) {
    return id <= ctx->limits.max_rpu_id && (ctx->rpu_id_mask >> id & 1u);
}

} // namespace

size_t rpu_decoder_get_mem_size(const rpu_decoder_config_t* config) {
    Layout l;
    return MakeLayout(config, &l) ? l.total : 0;
}

int32_t rpu_decoder_init(void* memory, const rpu_decoder_config_t* config) {
    Layout l;
    if (!memory || !MakeLayout(config, &l)) return RPU_ERR_INVALID_ARGUMENT;
    auto* ctx = static_cast<rpu_decoder_ctx_t*>(memory);
    ctx->config = *config;
    ctx->limits = kRpuLevelTable[config->level_index];
    ctx->partition_capacity = l.partition_capacity;
    ctx->input_buffers = At<rpu_input_buffer_t>(memory, l.input_buffers);
    ctx->num_input_buffers = l.input_buffer_count;
    ctx->input_read_index = ctx->input_write_index = 0;
    for (int i = 0; i < l.input_buffer_count; ++i) ctx->input_buffers[i].length = 0;

    auto* dm = At<rpu_dm_payload_t>(memory, l.dm_records);
    ctx->dm_payload = &dm[0];
    ctx->dm_persistent = &dm[1];
    ctx->dm_work = &dm[2];
    ctx->dm_scratch_blocks = At<rpu_dm_ext_block_t>(memory, l.scratch_blocks);
    ctx->dm_merge_blocks = At<rpu_dm_ext_block_t>(memory, l.merge_blocks);

    auto* headers = At<rpu_header_t>(memory, l.headers);
    auto* partitions = At<rpu_partition_t>(memory, l.partitions);
    for (int id = 0; id < kRpuMaxIdSlots; ++id) {
        const bool used = id < l.id_slots;
        ctx->slot_headers[id] = used ? &headers[id] : nullptr;
        ctx->slot_partitions[id] = used ? &partitions[static_cast<size_t>(id) * l.partition_capacity] : nullptr;
    }
    ctx->spare_header = &headers[l.id_slots];
    ctx->reuse_header = &headers[l.id_slots + 1];
    ctx->spare_partitions = &partitions[static_cast<size_t>(l.id_slots) * l.partition_capacity];
    ctx->header = ctx->spare_header;
    ctx->partitions = ctx->spare_partitions;

    ctx->rpu_id_mask = 0;
    ctx->seq_seen = 0;
    ctx->dm_full_seen = 0;
    return RPU_ERR_NONE;
}

int32_t rpu_decoder_release(rpu_decoder_ctx_t*) {
    return RPU_ERR_NONE;
}

namespace {

// The RPU is parsed into the spare records; the stored ones change only once it is accepted.
rpu_header_t* BeginRpu(rpu_decoder_ctx_t* ctx, const uint8_t* rpu, int32_t length) {
    rpu_header_t* own = ctx->spare_header;
    std::memset(own, 0, sizeof *own);
    ctx->header = own;
    ctx->partitions = ctx->spare_partitions;
    rpu_bits_init(&ctx->reader, {rpu, static_cast<size_t>(length)});
    return own;
}

// The mapping that the RPU will hand out. A reused mapping is judged as it will be handed out: the stored header
// with this RPU's top fields. An id never seen gets the identity mapping in the spare records. True for a reuse.
bool SelectMapping(rpu_decoder_ctx_t* ctx, rpu_header_t* own) {
    const bool reuse = own->use_prev_vdr_rpu_flag && StoredId(ctx, own->prev_vdr_rpu_id);
    if (reuse) {
        *ctx->reuse_header = *ctx->slot_headers[own->prev_vdr_rpu_id];
        CopyTopFields(ctx->reuse_header, own);
        ctx->header = ctx->reuse_header;
        ctx->partitions = ctx->slot_partitions[own->prev_vdr_rpu_id];
    } else if (own->use_prev_vdr_rpu_flag) {
        // Written in the coding that the header will state once the conversion options have been applied.
        const bool floats = own->seq.coefficient_data_type != 0 ? !ctx->config.convert_float_to_fixed
                                                                : ctx->config.convert_to_float != 0;
        rpu_set_identity_partition(own, ctx->partitions, floats);
    }
    return reuse;
}

// Level, ids, filters and the partitions that this context has room for.
int32_t CheckLimits(rpu_decoder_ctx_t* ctx, const rpu_header_t* h) {
    if (const int32_t err = rpu_check_level(h, ctx->message, ctx->verbosity)) return RPU_FAIL(ctx, err);
    if (h->vdr_rpu_id > ctx->limits.max_rpu_id || h->prev_vdr_rpu_id > ctx->limits.max_rpu_id)
        return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU); // an id without a slot in this context
    if (const int32_t err = rpu_check_filters(h, ctx->message, ctx->verbosity)) return RPU_FAIL(ctx, err);
    const int partition_count = h->num_x_partitions * h->num_y_partitions;
    if (partition_count > ctx->partition_capacity) {
        rpu_report::Message(ctx, "ERROR: Payload buffer too small for %d partitions\n", partition_count);
        return RPU_FAIL(ctx, RPU_ERR_INVALID_RPU);
    }
    return RPU_ERR_NONE;
}

// The mapping data, then the profile check; the bits consumed, or the failure.
int32_t ParseMapping(rpu_decoder_ctx_t* ctx, rpu_header_t* h) {
    const int32_t mapping_bits = rpu_parse_mapping_data(ctx);
    if (mapping_bits < 0) return mapping_bits;
    // A stored mapping is judged by how its coefficients were coded, not by what a conversion option made of them.
    const uint8_t data_type = h->seq.coefficient_data_type;
    h->seq.coefficient_data_type = h->coded_coefficient_data_type;
    const int32_t profile = rpu_check_profile(h, ctx->partitions, ctx->message, ctx->verbosity);
    h->seq.coefficient_data_type = data_type;
    if (profile) return RPU_FAIL(ctx, profile);
    return mapping_bits;
}

// An identity residual is no residual.
void DropIdentityResidual(rpu_decoder_ctx_t* ctx, rpu_header_t* h, const rpu_header_t* own, bool reuse) {
    if (ctx->config.keep_residual || h->seq.disable_residual_flag) return;
    bool identity = true;
    for (int c = 0; c < kRpuComponents; ++c) identity = identity && IdentityNlq(ctx->partitions[0].nlq[0][c]);
    // The identity mapping's residual is the identity also when its coefficients are stored as floats.
    if (own->use_prev_vdr_rpu_flag && !reuse) identity = true;
    if (identity) h->seq.disable_residual_flag = 1;
}

// The conversion options: the header tells what the coefficient words now hold.
void ApplyConversionOptions(const rpu_decoder_ctx_t* ctx, rpu_header_t* h) {
    if (ctx->config.convert_to_float && h->seq.coefficient_data_type == 0) {
        h->seq.coefficient_data_type = 1;
    } else if (ctx->config.convert_float_to_fixed && h->seq.coefficient_data_type != 0) {
        h->seq.coefficient_data_type = 0;
        h->seq.coefficient_log2_denom = kRpuFloatToFixedBits;
        h->seq.spatial_filter_log2_denom = kRpuSpatialFloatToFixedBits;
    }
}

// Accepted: the context takes the RPU's state. Its sequence information is saved, a new mapping takes the slot
// of its id (the slot's records become the spare), and a DM payload becomes the one handed out.
void Accept(rpu_decoder_ctx_t* ctx, const rpu_header_t* own, bool reuse) {
    if (own->vdr_seq_info_present_flag) {
        ctx->saved_seq = ctx->pending_seq;
        ctx->seq_seen = 1;
    }
    if (reuse) {
        std::swap(ctx->slot_headers[own->prev_vdr_rpu_id], ctx->reuse_header);
        ctx->header = ctx->slot_headers[own->prev_vdr_rpu_id];
    } else if (!own->use_prev_vdr_rpu_flag) {
        const int id = own->vdr_rpu_id;
        std::swap(ctx->slot_headers[id], ctx->spare_header);
        std::swap(ctx->slot_partitions[id], ctx->spare_partitions);
        ctx->rpu_id_mask |= 1u << id;
    }
    if (own->vdr_dm_metadata_present_flag) {
        std::swap(ctx->dm_payload, ctx->dm_work);
        if (ctx->pending_seq.reserved_zero_3bits == 0) {
            ctx->dm_full_seen = 1;
            rpu_keep_persistent_levels(ctx->dm_persistent, ctx->dm_payload, kDmPerFrameLevels);
        }
    }
}

} // namespace

int32_t rpu_decoder_decode(rpu_decoder_ctx_t* ctx, const uint8_t* rpu, int32_t length, rpu_header_t** header_out,
                           rpu_partition_t** partitions_out, int32_t* partitions_size_out,
                           rpu_dm_payload_t** dm_payload_out, int32_t* dm_payload_size_out) {
    if (!ctx || length < 0 || (!rpu && length > 0)) return RPU_ERR_INVALID_ARGUMENT;
    if (!ctx->spare_header) {
        rpu_report::Message(ctx, "Error: header buffer not allocated\n");
        return RPU_ERR_INVALID_RPU;
    }
    if (!ctx->spare_partitions) {
        rpu_report::Message(ctx, "Error: payload buffer not allocated\n");
        return RPU_ERR_INVALID_RPU;
    }

    rpu_header_t* own = BeginRpu(ctx, rpu, length);
    const int32_t header_bits = rpu_parse_header(ctx);
    if (header_bits < 0) return header_bits;
    if (own->rpu_type != 2) return RPU_FAIL(ctx, RPU_ERR_NOT_SUPPORTED); // no syntax beyond rpu_format
    int64_t bits = header_bits;

    const bool reuse = SelectMapping(ctx, own);
    rpu_header_t* h = ctx->header;
    if (const int32_t err = CheckLimits(ctx, h)) return err;
    const int32_t mapping_bits = ParseMapping(ctx, h);
    if (mapping_bits < 0) return mapping_bits;
    bits += mapping_bits;
    DropIdentityResidual(ctx, h, own, reuse);

    // The display-management payload, into the work record.
    if (own->vdr_dm_metadata_present_flag) {
        const int32_t dm_bits = rpu_parse_dm_payload(ctx);
        if (dm_bits < 0) return dm_bits;
        bits += dm_bits;
    }

    ApplyConversionOptions(ctx, h);
    Accept(ctx, own, reuse);

    if (header_out) *header_out = ctx->header;
    if (partitions_out) *partitions_out = ctx->partitions;
    if (partitions_size_out)
        *partitions_size_out = ctx->header->num_x_partitions * ctx->header->num_y_partitions *
                               static_cast<int32_t>(sizeof(rpu_partition_t));
    if (dm_payload_out) *dm_payload_out = ctx->dm_payload;
    if (dm_payload_size_out) *dm_payload_size_out = static_cast<int32_t>(sizeof(rpu_dm_payload_t));
    return static_cast<int32_t>(bits);
}
