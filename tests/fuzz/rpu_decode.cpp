// A sequence of RPUs through one decoder context. The first byte picks the context's configuration; then each RPU
// is a big-endian 16-bit length and that many bytes. Every accepted RPU is converted into the composer
// configuration and the metadata image; every refused one must leave the context as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dmlib/metadata/byte_order.h"
#include "dmlib/rpu/rpu_decoder.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// What later RPUs see of the context.
struct Carried {
    uint32_t rpu_id_mask;
    uint8_t seq_seen, dm_full_seen;
    rpu_seq_info_t saved_seq;
    const rpu_dm_payload_t* dm_payload;
    const rpu_header_t* slot_headers[kRpuMaxIdSlots];
    uint8_t dm_num_ext_blocks, persistent_num_ext_blocks;
};

Carried Snapshot(const rpu_decoder_ctx_t* ctx) {
    Carried c{};
    c.rpu_id_mask = ctx->rpu_id_mask;
    c.seq_seen = ctx->seq_seen;
    c.dm_full_seen = ctx->dm_full_seen;
    c.saved_seq = ctx->saved_seq;
    c.dm_payload = ctx->dm_payload;
    for (int i = 0; i < kRpuMaxIdSlots; ++i) c.slot_headers[i] = ctx->slot_headers[i];
    c.dm_num_ext_blocks = ctx->dm_payload->num_ext_blocks;
    c.persistent_num_ext_blocks = ctx->dm_persistent->num_ext_blocks;
    return c;
}

bool Same(const Carried& a, const Carried& b) {
    return a.rpu_id_mask == b.rpu_id_mask && a.seq_seen == b.seq_seen && a.dm_full_seen == b.dm_full_seen &&
           std::memcmp(&a.saved_seq, &b.saved_seq, sizeof a.saved_seq) == 0 && a.dm_payload == b.dm_payload &&
           std::memcmp(a.slot_headers, b.slot_headers, sizeof a.slot_headers) == 0 &&
           a.dm_num_ext_blocks == b.dm_num_ext_blocks && a.persistent_num_ext_blocks == b.persistent_num_ext_blocks;
}

void CheckAccepted(const rpu_decoder_ctx_t* ctx, const rpu_header_t* h, const rpu_dm_payload_t* dm) {
    Check(h->num_x_partitions * h->num_y_partitions <= ctx->partition_capacity);
    for (int c = 0; c < kRpuComponents; ++c) Check(h->num_pivots[c] >= 2 && h->num_pivots[c] <= kRpuMaxPivots);
    Check(h->vdr_rpu_id <= ctx->limits.max_rpu_id);

    auto config = std::make_unique<rpu_ext_config_fixpt_main_s>();
    std::memset(config.get(), 0, sizeof *config);
    rpu_decoder_get_composer_config(h, ctx->partitions, config.get());
    for (int c = 0; c < kComposerComponents; ++c) Check(config->num_pivots[c] <= kComposerMaxPivots);

    auto image = std::make_unique<dm_metadata_image_t>();
    std::memset(image.get(), 0, sizeof *image);
    rpu_decoder_pack_dm_metadata(dm, image.get());
    const std::span<const uint8_t> bytes(image->bytes);
    for (size_t i = 0; i < bytes[dm_image::kNumExtBlocks]; ++i)
        Check(dm_be::Read32(bytes, dm_image::BlockOffset(i) + dm_image::kBlockLength) <= dm_image::kBlockPayloadBytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t setup = data[0];
    rpu_decoder_config_t config = {
        1, setup % 3, 0, (setup >> 2) & 1, 0, (setup >> 3) & 1, (setup >> 4) & 1, (setup >> 5) & 1};
    // calloc hands large blocks over as fresh zero pages, which keeps the level-2 context (megabytes) cheap.
    const std::unique_ptr<void, decltype(&std::free)> memory(std::calloc(1, rpu_decoder_get_mem_size(&config)),
                                                             &std::free);
    Check(memory && rpu_decoder_init(memory.get(), &config) == 0);
    auto* ctx = static_cast<rpu_decoder_ctx_t*>(memory.get());

    size_t at = 1;
    while (at + 2 <= size) {
        size_t length = static_cast<size_t>(data[at]) << 8 | data[at + 1];
        at += 2;
        if (length > size - at) length = size - at;
        // Each RPU in memory of its own, so that a read past its end is caught.
        std::vector<uint8_t> rpu(data + at, data + at + length);
        at += length;

        const Carried before = Snapshot(ctx);
        rpu_header_t* header = nullptr;
        rpu_partition_t* partitions = nullptr;
        rpu_dm_payload_t* dm = nullptr;
        int32_t partitions_size = 0, dm_size = 0;
        const int32_t result = rpu_decoder_decode(ctx, rpu.data(), static_cast<int32_t>(rpu.size()), &header,
                                                  &partitions, &partitions_size, &dm, &dm_size);
        if (result < 0) {
            Check(header == nullptr && partitions == nullptr && dm == nullptr);
            Check(Same(before, Snapshot(ctx)));
            continue;
        }
        Check(static_cast<size_t>(result) <= rpu.size() * 8);
        Check(partitions == ctx->partitions);
        CheckAccepted(ctx, header, dm);
    }
    return 0;
}
