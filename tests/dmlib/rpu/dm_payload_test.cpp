// The display-management payload: one block per level where a level occurs once, the trim caps, the raw
// levels, update payloads and what they inherit, and the block lengths of the metadata image.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "dmlib/metadata/byte_order.h"
#include "dmlib/rpu/rpu_dm_payload.h"
#include "tests/dmlib/rpu/decoder_fixture.h"

namespace {

using rpu_test::Decoder;
using rpu_writer::ExtBlock;

// Writes RPUs with chosen extension blocks, decodes them and compares the display-management
// record, or the image packed from it, with expected values. WithBlocks builds the input from the
// identity RPU, Levels and FieldsOf read the decoded record, and Image packs that record so that
// block lengths and bytes can be checked. A reserved_zero_3bits of 0 makes the payload a full one
// and 1 makes it an update. What an update inherits depends on what the same Decoder accepted
// earlier, so the inheritance test decodes a full payload first and the defaults test must not.
rpu_writer::Rpu WithBlocks(std::vector<ExtBlock> blocks, uint32_t reserved_zero_3bits = 0) {
    rpu_writer::Rpu r = rpu_writer::IdentityRpu();
    r.seq->reserved_zero_3bits = reserved_zero_3bits;
    r.dm.emplace();
    r.dm->blocks = std::move(blocks);
    return r;
}

// Returns the levels in record order, so comparing the result checks the order and number of
// blocks as well as which levels are present.
std::vector<int> Levels(const rpu_dm_payload_t* dm) {
    std::vector<int> levels;
    levels.reserve(dm->num_ext_blocks);
    for (int i = 0; i < dm->num_ext_blocks; ++i) levels.push_back(dm->ext_blocks[i].ext_block_level);
    return levels;
}

// Copies the payload bytes into a local struct instead of casting the pointer, which would break
// alignment and aliasing rules. Nothing checks the level, so the caller must pick the Fields type
// that belongs to the block.
template <class Fields>
Fields FieldsOf(const rpu_dm_ext_block_t& block) {
    Fields f;
    std::memcpy(&f, block.payload, sizeof f);
    return f;
}

// The image lives on the heap and is owned here, so the span from bytes() is valid only as long as
// this object.
struct Image {
    std::unique_ptr<dm_metadata_image_t> image = std::make_unique<dm_metadata_image_t>();
    explicit Image(const rpu_dm_payload_t* dm) {
        // Cleared before packing, so a byte the packer leaves alone reads as 0 and not as leftover
        // memory.
        std::memset(image->bytes, 0, sizeof image->bytes);
        rpu_decoder_pack_dm_metadata(dm, image.get());
    }
    std::span<const uint8_t> bytes() const { return image->bytes; }
    // The index counts blocks in record order. The length is the one stored in the image, which
    // can differ from the coded length in the RPU.
    uint32_t Length(size_t block) const { return dm_be::Read32(bytes(), dm_image::BlockOffset(block)); }
};

TEST(DmPayloadTest, SecondBlockOfAOnceOnlyLevelReplacesTheFirst) {
    Decoder decoder;
    const auto d = decoder.Decode(WithBlocks({{1, {1, 2, 3}}, {2, {2000, 1, 2, 3, 4, 5, -6}}, {1, {7, 8, 9}}}));
    ASSERT_GT(d.result, 0) << decoder.messages;
    // The replacement stays in the first block's place: three blocks are coded as 1, 2, 1 and the
    // record holds 1, 2, not 2, 1.
    EXPECT_EQ(Levels(d.dm), (std::vector<int>{1, 2}));
    // The second level-1 block is {7, 8, 9}, so a maximum of 8 proves that its fields won; the
    // first block would give 2.
    EXPECT_EQ(FieldsOf<dm_level1_fields_t>(d.dm->ext_blocks[0]).max_pq, 8);
    EXPECT_EQ(FieldsOf<dm_level2_fields_t>(d.dm->ext_blocks[1]).ms_weight, -6);
    ASSERT_TRUE(decoder.Warned(257));
    EXPECT_EQ(decoder.warnings.back().text, "Found more than one L1 extension level");
}

TEST(DmPayloadTest, TrimsBeyondTheCapAreReadAndRefused) {
    struct Row {
        uint32_t level;
        std::vector<int64_t> fields;
        int cap;
        const char* warning;
    };
    const Row rows[] = {
        {2, {2000, 1, 2, 3, 4, 5, 6}, 8, "Found more than 8 L2 trims\n"},
        {8, {1, 1, 2, 3, 4, 5, 6}, 5, "Found more than 5 L8 trims\n"},
        {10, {1, 3000, 10, 2}, 4, "Found more than 4 L10 trims\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.level);
        std::vector<ExtBlock> blocks;
        // Runs to the cap inclusive, which codes one trim too many: nine level-2 blocks for a cap
        // of 8.
        for (int i = 0; i <= row.cap; ++i) {
            blocks.push_back({row.level, row.fields});
            blocks.back().fields[1] = 100 + i; // tells the blocks apart
        }
        blocks.push_back({6, {1000, 1, 1000, 400}});
        Decoder decoder;
        const auto d = decoder.Decode(WithBlocks(blocks));
        ASSERT_GT(d.result, 0) << decoder.messages;
        // The cap's worth of trims plus the level-6 block. For level 2 that is 8 + 1 = 9 blocks,
        // with level 6 at index 8.
        ASSERT_EQ(d.dm->num_ext_blocks, row.cap + 1);
        EXPECT_EQ(d.dm->ext_blocks[row.cap].ext_block_level, 6); // parsing went on after the refused trim
        ASSERT_TRUE(decoder.Warned(256));
        EXPECT_EQ(decoder.warnings.back().text, row.warning);
    }
}

// Each optional group appears from a certain coded length on: mid contrast at 11, clip trim at 13,
// saturation at 14 and hue at 20. Lengths between two steps, such as 12 or 19, give the same
// fields as the step below, and their extra bytes are skipped.
TEST(DmPayloadTest, LevelEightReadsTheFieldsItsLengthHolds) {
    struct Row {
        uint32_t coded_length;
        uint32_t image_length;
        bool mid_contrast, clip_trim, saturation, hue;
    };
    // The image length depends on the groups present, not on the coded length: 13 for the base, 2
    // more for mid contrast, 2 more for clip trim, and 6 more each for saturation and hue, up to
    // 29.
    const Row rows[] = {
        {10, 13, false, false, false, false}, {11, 15, true, false, false, false}, {12, 15, true, false, false, false},
        {13, 17, true, true, false, false},   {14, 23, true, true, true, false},   {19, 23, true, true, true, false},
        {20, 29, true, true, true, true},     {25, 29, true, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.coded_length);
        // The base fields are the display index 3 and six trims from 11 to 16. The later groups
        // must be appended in coded order, so a row may set a flag only if the flags before it are
        // set.
        std::vector<int64_t> fields = {3, 11, 12, 13, 14, 15, 16};
        if (row.mid_contrast) fields.push_back(17);
        if (row.clip_trim) fields.push_back(18);
        if (row.saturation) fields.insert(fields.end(), {21, 22, 23, 24, 25, 26});
        if (row.hue) fields.insert(fields.end(), {31, 32, 33, 34, 35, 36});
        Decoder decoder;
        // A level-1 block after it shows that the skip to the coded length lands on the next block.
        const auto d = decoder.Decode(WithBlocks({{8, fields, row.coded_length}, {1, {5, 6, 7}}}));
        ASSERT_GT(d.result, 0) << decoder.messages;
        const auto l8 = FieldsOf<dm_level8_fields_t>(d.dm->ext_blocks[0]);
        EXPECT_EQ(l8.target_display_index, 3);
        EXPECT_EQ(l8.ms_weight, 16);
        // A field that the coded length does not reach must read as 0.
        EXPECT_EQ(l8.target_mid_contrast, row.mid_contrast ? 17 : 0);
        EXPECT_EQ(l8.clip_trim, row.clip_trim ? 18 : 0);
        // The last saturation entry and the first hue entry sit next to each other in the coded
        // order, so a group read one entry short or long would show here.
        EXPECT_EQ(l8.saturation_vector_field[5], row.saturation ? 26 : 0);
        EXPECT_EQ(l8.hue_vector_field[0], row.hue ? 31 : 0);
        EXPECT_EQ(FieldsOf<dm_level1_fields_t>(d.dm->ext_blocks[1]).avg_pq, 7);
        const Image image(d.dm);
        EXPECT_EQ(image.Length(0), row.image_length);
    }
}

// Explicit primaries follow only when the index reaches 19. They are eight 16-bit values and add
// 16 bytes to the image: 1 becomes 17 for level 9, and 6 becomes 22 for level 10.
TEST(DmPayloadTest, PrimariesAreCodedFromIndexNineteen) {
    struct Row {
        uint32_t level;
        std::vector<int64_t> fields;
        uint32_t coded_length; // 0: what the fields fill
        uint32_t image_length;
    };
    const std::vector<int64_t> primaries = {-100, 200, 300, 400, 500, 600, 3127, 3290};
    // Takes the head by value because it is extended in place with the shared primaries.
    auto with = [&](std::vector<int64_t> head) {
        head.insert(head.end(), primaries.begin(), primaries.end());
        return head;
    };
    const Row rows[] = {
        {9, {18}, 0, 1},
        {9, with({19}), 0, 17},
        {9, with({19}), 1, 17}, // read past the coded length: 136 bits, no skip
        {10, {1, 3000, 10, 2}, 0, 6},
        {10, with({1, 3000, 10, 19}), 0, 22},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "level " << row.level << " length " << row.coded_length);
        rpu_writer::Rpu r = WithBlocks({{row.level, row.fields, row.coded_length}, {1, {5, 6, 7}}});
        const std::vector<uint8_t> bytes = rpu_writer::Write(r); // a body longer than its length is not padded
        Decoder decoder;
        const auto d = decoder.Decode(bytes);
        ASSERT_GT(d.result, 0) << decoder.messages;
        ASSERT_EQ(d.dm->num_ext_blocks, 2);
        // The level-1 block behind it decodes correctly only if the reader stopped exactly at the
        // end of the primaries, also when the coded length of 1 is shorter than the body.
        EXPECT_EQ(FieldsOf<dm_level1_fields_t>(d.dm->ext_blocks[1]).avg_pq, 7);
        const Image image(d.dm);
        EXPECT_EQ(image.Length(0), row.image_length);
        // Lengths 1 and 6 belong to the rows without primaries, so there is nothing to look up for
        // them.
        if (row.image_length > 6) {
            // Start of the last 16-bit value in the block. With a length of 17 that is payload
            // offset 15; going back 14 bytes, seven values, gives offset 1, the first primary
            // right after the index byte.
            const size_t last = dm_image::BlockOffset(0) + dm_image::kBlockPayload + row.image_length - 2;
            EXPECT_EQ(dm_be::Read16(image.bytes(), last), 3290);
            // The cast restores the sign, since Read16 hands back the bits of -100 as 65436.
            EXPECT_EQ(static_cast<int16_t>(dm_be::Read16(image.bytes(), last - 14)), -100);
        }
    }
}

TEST(DmPayloadTest, OtherLevelsAreKeptAsCodedBytes) {
    Decoder decoder;
    const auto d = decoder.Decode(WithBlocks({{7, {0xAB, 0xCD, 0xEF}}, {32, {1, 2, 3, 4, 5}}}));
    ASSERT_GT(d.result, 0) << decoder.messages;
    // Level 7 is not flagged raw although its bytes come through unchanged; level 32 is flagged
    // raw. Both take the coded byte count as their image length.
    EXPECT_EQ(d.dm->ext_blocks[0].raw, 0);
    EXPECT_EQ(d.dm->ext_blocks[1].raw, 1);
    const Image image(d.dm);
    EXPECT_EQ(image.Length(0), 3u);
    EXPECT_EQ(image.bytes()[dm_image::BlockOffset(0) + dm_image::kBlockPayload + 2], 0xEF);
    EXPECT_EQ(image.Length(1), 5u);
    EXPECT_EQ(image.bytes()[dm_image::BlockOffset(1) + dm_image::kBlockLevel], 32);
}

// A second extension payload is read only when more than 48 bits follow the first.
TEST(DmPayloadTest, SecondPayloadNeedsMoreThan48BitsLeft) {
    rpu_writer::Rpu r = WithBlocks({{1, {1, 2, 3}}});
    // One level-7 block without any body, which keeps the second payload short enough for the
    // trailer word to decide whether it is read.
    r.dm->blocks2 = std::vector<ExtBlock>{{7, {}, 0}};
    std::vector<uint8_t> bytes = rpu_writer::Write(r);
    Decoder with_trailer;
    auto d = with_trailer.Decode(bytes);
    ASSERT_GT(d.result, 0) << with_trailer.messages;
    EXPECT_EQ(Levels(d.dm), (std::vector<int>{1, 7}));

    // Without the trailer word the second payload, its alignment and the stop byte are at most 34 bits.
    bytes.erase(bytes.end() - 5, bytes.end() - 1);
    // A new decoder, so the result cannot depend on the RPU that was accepted with its trailer.
    Decoder without;
    d = without.Decode(bytes);
    ASSERT_GT(d.result, 0) << without.messages;
    EXPECT_EQ(Levels(d.dm), (std::vector<int>{1}));
}

TEST(DmPayloadTest, BlocksBeyond255AreReadAndDiscarded) {
    // Level 7 may occur repeatedly. With a once-only level such as 1, each block would replace the
    // one before and the record would never fill up.
    std::vector<ExtBlock> blocks(256, ExtBlock{7, {}, 0});
    blocks.push_back({1, {1, 2, 3}}); // the 257th is read, too
    Decoder decoder;
    const auto d = decoder.Decode(WithBlocks(blocks));
    ASSERT_GT(d.result, 0) << decoder.messages;
    // Of 257 coded blocks the first 255 are kept. The last two are parsed and dropped with a
    // warning, and the RPU is still accepted.
    EXPECT_EQ(d.dm->num_ext_blocks, 255);
    EXPECT_TRUE(decoder.Warned(262));
}

TEST(DmPayloadTest, UpdateInheritsTheLastFullPayloadWithoutItsPerFrameLevels) {
    Decoder decoder;
    // Levels 6 and 254 are inherited by later updates; levels 1, 5 and 2 are not. They are coded
    // out of order so that the ascending order expected below cannot come from the input.
    rpu_writer::Rpu full = WithBlocks({{6, {1000, 1, 1000, 400}},
                                       {1, {1, 2, 3}},
                                       {5, {0, 0, 140, 140}},
                                       {254, {0, 2}},
                                       {2, {2000, 1, 2, 3, 4, 5, 6}}});
    full.dm->source_max_pq = 3079;
    ASSERT_GT(decoder.Decode(full).result, 0) << decoder.messages;

    struct Row {
        const char* name;
        std::vector<ExtBlock> blocks;
        std::vector<int> levels;
    };
    const Row rows[] = {
        {"no blocks", {}, {6, 254}},
        {"a level-1 block", {{1, {7, 8, 9}}}, {1, 6, 254}},
        {"a new level 6", {{6, {4000, 5, 4000, 100}}, {2, {1, 1, 1, 1, 1, 1, 1}}}, {2, 6, 254}},
    };
    // All rows share the decoder that took the full payload, so each one also runs after the
    // updates before it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto d = decoder.Decode(WithBlocks(row.blocks, 1));
        ASSERT_GT(d.result, 0) << decoder.messages;
        EXPECT_EQ(Levels(d.dm), row.levels);
        EXPECT_EQ(d.dm->source_max_pq, 3079); // the fixed part of the full payload
    }
    // Updates do not change what later updates inherit.
    const auto d = decoder.Decode(WithBlocks({}, 1));
    // The last row carried a level 6 with 4000. Getting 1000 back shows that updates inherit from
    // the full payload and not from the previous update.
    EXPECT_EQ(FieldsOf<dm_level6_fields_t>(d.dm->ext_blocks[0]).max_display_mastering_luminance, 1000);
}

TEST(DmPayloadTest, UpdateWithoutAFullPayloadTakesTheDefaults) {
    Decoder decoder;
    rpu_writer::Rpu r = WithBlocks({{1, {10, 20, 30}}}, 1);
    // The two ids differ so that the image byte tells them apart: 2 goes to the upper four bits
    // and 1 to the lower four, giving 0x21.
    r.dm->affected_dm_metadata_id = 2;
    r.dm->current_dm_metadata_id = 1;
    const auto d = decoder.Decode(r);
    ASSERT_GT(d.result, 0) << decoder.messages;
    ASSERT_TRUE(decoder.Warned(258));
    const rpu_dm_payload_t& p = *d.dm;
    const int16_t ycc[9] = {9575, 0, 14742, 9575, -1754, -4383, 9575, 17372, 0};
    const int16_t lms[9] = {5845, 9702, 837, 2568, 12256, 1561, 0, 679, 15705};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(p.ycc_to_rgb_coef[i], ycc[i]);
        EXPECT_EQ(p.rgb_to_lms_coef[i], lms[i]);
    }
    EXPECT_EQ(p.ycc_to_rgb_offset[0], 0x4000000u);
    EXPECT_EQ(p.ycc_to_rgb_offset[2], 0x20000000u);
    EXPECT_EQ(p.signal_eotf, 39322);
    EXPECT_EQ(p.signal_eotf_param2, 1383604u);
    EXPECT_EQ(p.signal_bit_depth, 14);
    EXPECT_EQ(p.signal_full_range_flag, 1);
    EXPECT_EQ(p.source_min_pq, 62);
    EXPECT_EQ(p.source_diagonal, 42);
    // The defaults bring no extension blocks, so only the update's own level 1 remains.
    EXPECT_EQ(Levels(d.dm), (std::vector<int>{1}));
    const Image image(d.dm);
    EXPECT_EQ(image.bytes()[dm_image::kIds], 0x21);
}

// Calls the merge directly on a hand-made record. The old blocks are unsorted and hold level 2
// twice, so replacing, adding and sorting are all visible in one result.
TEST(DmPayloadTest, MergeReplacesTheLevelsTheUpdateCarries) {
    rpu_dm_payload_t record{};
    const int old_levels[] = {8, 2, 6, 2, 1};
    for (int i = 0; i < 5; ++i) {
        record.ext_blocks[i].ext_block_level = static_cast<uint8_t>(old_levels[i]);
        record.ext_blocks[i].payload[0] = static_cast<uint8_t>(i); // the block's position in the record
    }
    record.num_ext_blocks = 5;
    rpu_dm_ext_block_t update[2]{};
    update[0].ext_block_level = 2;
    update[0].payload[0] = 100;
    update[1].ext_block_level = 3;
    update[1].payload[0] = 101;
    // The merge works in a buffer supplied by the caller, sized here for a full record.
    std::vector<rpu_dm_ext_block_t> scratch(kDmMaxExtBlocks);
    rpu_merge_dm_update(&record, update, 2, scratch.data());
    const int levels[] = {1, 2, 3, 6, 8};
    // Both old level-2 blocks (positions 1 and 3) give way to the single new one, and level 3 is
    // added, so the count is 5 - 2 + 2 = 5. Levels 1, 6 and 8 keep their payloads from positions
    // 4, 2 and 0.
    const int origin[] = {4, 100, 101, 2, 0};
    ASSERT_EQ(record.num_ext_blocks, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(record.ext_blocks[i].ext_block_level, levels[i]);
        EXPECT_EQ(record.ext_blocks[i].payload[0], origin[i]);
    }
}

} // namespace
