// One RPU decoded and converted into the composer configuration and the metadata image, as the metadata producer
// does for every frame: the decoder context and both output buffers are made once, the buffers zeroed per RPU.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "dmlib/rpu/rpu_decoder.h"
#include "player/authoring/rpu_writer.h"

namespace {

using rpu_writer::Fixed;

// A typical frame: a luma polynomial in three segments, MMR chroma, and statistics, offsets, a trim and the mode block.
std::vector<uint8_t> FrameRpu(bool mmr) {
    rpu_writer::Rpu r = rpu_writer::IdentityRpu();
    if (mmr) {
        r.pivots[0] = {64, 300, 640, 940};
        rpu_writer::IntervalMapping segment;
        segment.poly.coef = {Fixed(0.01, 23), Fixed(0.8, 23), Fixed(0.4, 23)};
        r.partitions[0].mapping[0] = {segment, segment, segment};
        for (int c = 1; c < 3; ++c) {
            rpu_writer::IntervalMapping m;
            m.mapping_idc = 1;
            m.mmr.constant = Fixed(0.02, 23);
            m.mmr.coef.assign(21, Fixed(-0.05, 23));
            r.partitions[0].mapping[c] = {m};
        }
    }
    r.dm.emplace();
    r.dm->blocks = {{1, {10, 3400, 1600}}};
    if (mmr)
        r.dm->blocks2 = std::vector<rpu_writer::ExtBlock>{
            {3, {2048, 2100, 2000}}, {8, {1, 2200, 2000, 1900, 2100, 2300, 2048, 2100, 2048}}, {254, {0, 2}}};
    return rpu_writer::Write(r);
}

struct Producer {
    rpu_decoder_config_t config = {1, 0, 0, 0, 0, 0, 0, 0};
    std::vector<std::max_align_t> memory;
    std::unique_ptr<rpu_ext_config_fixpt_main_s> composer = std::make_unique<rpu_ext_config_fixpt_main_s>();
    std::unique_ptr<dm_metadata_image_t> image = std::make_unique<dm_metadata_image_t>();

    Producer() : memory(rpu_decoder_get_mem_size(&config) / sizeof(std::max_align_t) + 1) {
        rpu_decoder_init(memory.data(), &config);
    }
    rpu_decoder_ctx_t* ctx() { return reinterpret_cast<rpu_decoder_ctx_t*>(memory.data()); }

    bool Convert(const std::vector<uint8_t>& rpu, bool zero) {
        rpu_header_t* header;
        rpu_partition_t* partitions;
        rpu_dm_payload_t* dm;
        int32_t partitions_size, dm_size;
        if (rpu_decoder_decode(ctx(), rpu.data(), static_cast<int32_t>(rpu.size()), &header, &partitions,
                               &partitions_size, &dm, &dm_size) < 0)
            return false;
        if (zero) {
            std::memset(composer.get(), 0, sizeof *composer);
            std::memset(image.get(), 0, sizeof *image);
        }
        rpu_decoder_pack_dm_metadata(dm, image.get());
        rpu_decoder_get_composer_config(header, partitions, composer.get());
        return true;
    }
};

void DecodeAndConvert(benchmark::State& state, bool mmr, bool zero) {
    const std::vector<uint8_t> rpu = FrameRpu(mmr);
    Producer producer;
    if (rpu.empty() || !producer.Convert(rpu, zero)) {
        state.SkipWithError("the scene's RPU does not decode");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(producer.Convert(rpu, zero));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rpu.size()));
}

// With the producer's zeroing of both buffers (68,426 bytes) and without it.
BENCHMARK_CAPTURE(DecodeAndConvert, identity_one_block, false, true);
BENCHMARK_CAPTURE(DecodeAndConvert, mmr_four_blocks, true, true);
BENCHMARK_CAPTURE(DecodeAndConvert, mmr_four_blocks_no_zeroing, true, false);

} // namespace
