// The RPU metadata producer: what it lends is what the library decodes, and its buffers circulate.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dmlib/rpu/rpu_decoder.h"
#include "sxrenderplugin/rpuproducer/rpu_metadata_producer.h"
#include "tests/sxrenderplugin/stream_samples.h"

namespace {

using spx::MetadataHandle;
using spx::RPUMetadataProducer;
using stream_samples::SceneRpu;

// The two records as the library makes them from the same bytes on a fresh decoder of its own.
struct Decoded {
    std::vector<uint8_t> composer, image;
};
// The context lives inside memory, so that vector must outlive every use of ctx. The decode call
// sets header, partitions and dm, and the two conversions turn these into the records, which are
// copied into vectors before the locals go.
Decoded DecodeDirectly(const std::vector<uint8_t>& bytes) {
    rpu_decoder_config_t config{};
    config.reserved0 = 1;
    std::vector<uint8_t> memory(rpu_decoder_get_mem_size(&config));
    EXPECT_EQ(rpu_decoder_init(memory.data(), &config), 0);
    auto* ctx = reinterpret_cast<rpu_decoder_ctx_t*>(memory.data());
    rpu_header_t* header = nullptr;
    rpu_partition_t* partitions = nullptr;
    rpu_dm_payload_t* dm = nullptr;
    int32_t partitionsSize = 0, dmSize = 0;
    EXPECT_GE(rpu_decoder_decode(ctx, bytes.data(), static_cast<int32_t>(bytes.size()), &header, &partitions,
                                 &partitionsSize, &dm, &dmSize),
              0);
    auto composer = std::make_unique<rpu_ext_config_fixpt_main_s>();
    auto image = std::make_unique<dm_metadata_image_t>();
    // The records are later compared byte for byte, padding included, so both start from zero
    // bytes.
    std::memset(composer.get(), 0, sizeof(*composer));
    std::memset(image.get(), 0, sizeof(*image));
    // Both conversions read what the decode returned, so they come before the context is released.
    rpu_decoder_pack_dm_metadata(dm, image.get());
    rpu_decoder_get_composer_config(header, partitions, composer.get());
    rpu_decoder_release(ctx);
    const auto* c = reinterpret_cast<const uint8_t*>(composer.get());
    return {{c, c + sizeof(*composer)}, {image->bytes, image->bytes + sizeof(image->bytes)}};
}

// Copies the lent bytes out, so the result stays usable after the handle is released and its pair
// is filled again. Should the producer's constants differ from the struct sizes in DecodeDirectly,
// the comparisons fail on length alone.
Decoded BytesOf(const MetadataHandle& handle) {
    const auto* c = reinterpret_cast<const uint8_t*>(handle.composer);
    return {{c, c + RPUMetadataProducer::kComposerConfigBytes},
            {handle.image->bytes, handle.image->bytes + RPUMetadataProducer::kMetadataImageBytes}};
}

TEST(RpuProducer, LendsWhatTheLibraryDecodesAlsoWithTrailingZeroBytes) {
    const std::vector<uint8_t> rpu = SceneRpu(3079);
    const Decoded expected = DecodeDirectly(rpu);
    // Padding 0 is the plain case; 7 appends seven zero bytes and passes the longer length, yet
    // the records must equal those of the unpadded bytes. Each round has its own producer, so one
    // pair made is expected every time.
    for (size_t padding : {0u, 1u, 7u}) {
        SCOPED_TRACE(padding);
        RPUMetadataProducer producer;
        std::vector<uint8_t> padded = rpu;
        padded.resize(rpu.size() + padding, 0);
        MetadataHandle handle{};
        ASSERT_TRUE(producer.GetMetadataHandle(handle, padded.data(), static_cast<int32_t>(padded.size())));
        const Decoded lent = BytesOf(handle);
        EXPECT_EQ(lent.composer, expected.composer);
        EXPECT_EQ(lent.image, expected.image);
        EXPECT_EQ(producer.PairsMade(), 1);
        producer.ReleaseMetadata(handle);
    }
}

TEST(RpuProducer, RefusedPayloadLeavesHandleAndBuffersAlone) {
    RPUMetadataProducer producer;
    MetadataHandle kept{};
    const std::vector<uint8_t> good = SceneRpu(2081);
    ASSERT_TRUE(producer.GetMetadataHandle(kept, good.data(), static_cast<int32_t>(good.size())));
    // With one pair made and now free, a refusal that took or made a pair would change the counts
    // checked below.
    producer.ReleaseMetadata(kept);

    const std::vector<uint8_t> refused[] = {{0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0}, {}};
    for (const auto& bytes : refused) {
        // Starting from the pointers of kept makes an overwrite show. They are compared but not
        // read, as that pair is already released.
        MetadataHandle handle = kept;
        EXPECT_FALSE(producer.GetMetadataHandle(handle, bytes.data(), static_cast<int32_t>(bytes.size())));
        EXPECT_EQ(handle.composer, kept.composer);
        EXPECT_EQ(handle.image, kept.image);
        EXPECT_EQ(producer.PairsMade(), 1);
        EXPECT_EQ(producer.PairsFree(), 1u);
    }
}

TEST(RpuProducer, ReusesReleasedBuffersLastInFirstOut) {
    RPUMetadataProducer producer;
    const std::vector<uint8_t> rpu = SceneRpu(3079);
    const auto length = static_cast<int32_t>(rpu.size());
    MetadataHandle first{}, second{}, third{};
    ASSERT_TRUE(producer.GetMetadataHandle(first, rpu.data(), length));
    ASSERT_TRUE(producer.GetMetadataHandle(second, rpu.data(), length));
    ASSERT_TRUE(producer.GetMetadataHandle(third, rpu.data(), length));
    EXPECT_EQ(producer.PairsMade(), 3);
    EXPECT_NE(first.image, second.image);

    // The free pairs stack as first, then third, while second stays lent. The next loan therefore
    // takes third's pair and the one after it first's.
    producer.ReleaseMetadata(first);
    producer.ReleaseMetadata(third);
    MetadataHandle again{};
    ASSERT_TRUE(producer.GetMetadataHandle(again, rpu.data(), length));
    EXPECT_EQ(again.composer, third.composer);
    EXPECT_EQ(again.image, third.image);
    // Overwriting again loses nothing, because third still holds the same pointers.
    ASSERT_TRUE(producer.GetMetadataHandle(again, rpu.data(), length));
    EXPECT_EQ(again.image, first.image);
    // Reused buffers are cleared before they are filled: a reused pair reads as a fresh decode.
    EXPECT_EQ(BytesOf(again).image, DecodeDirectly(rpu).image);
    EXPECT_EQ(producer.PairsMade(), 3);
    EXPECT_EQ(producer.PairsFree(), 0u);

    producer.ReleaseMetadata(second);
    // By now again holds first's pair, so these three calls return each pair once; releasing first
    // too would return one twice.
    producer.ReleaseMetadata(again);
    producer.ReleaseMetadata(third);
    EXPECT_EQ(producer.PairsFree(), 3u);
}

} // namespace
