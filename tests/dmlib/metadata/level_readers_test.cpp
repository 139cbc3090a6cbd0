/*
 * Checks the per-level metadata readers against images that Builder assembles in memory. Most
 * tests append extension blocks, pass the image and a value-initialised configuration to dm_read_
 * functions and compare the decoded floats with the codes they wrote. The level-8 reader also
 * takes the level-10 list and the level-2 trims, so tests that depend on those read them first.
 * The level-1 hold state belongs to the caller, which carries it from frame to frame. Other tests
 * call the level-8 decoder and the display lookup directly, without an image.
 */
#include "dmlib/metadata/metadata_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "dmlib/colour/colour_math.h"
#include "dmlib/config/dm_config.h"
#include "tests/dmlib/metadata/image_builder.h"

namespace {

using test_image::Builder;

// x, y pairs in the order red, green, blue, white, which is the order in which ExpectPrimaries
// walks the struct.
constexpr float kP3[8] = {0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.3127f, 0.329f};
// Blue and white equal those of kP3, so only the first four values tell the two sets apart.
constexpr float kBt709[8] = {0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f, 0.3127f, 0.329f};

// make_unique without arguments value-initialises the struct, so plain flags start at zero and a
// test sets only the switches it needs.
std::unique_ptr<__control_config_t> Config() {
    return std::make_unique<__control_config_t>();
}

// Reads eight consecutive floats from red_x on, so it relies on dm_primaries_t keeping its members
// without gaps in the order of the expected array. Taking the array by reference makes the
// compiler reject a table of another length.
void ExpectPrimaries(const dm_primaries_t& actual, const float (&expected)[8]) {
    const float* a = &actual.red_x;
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(a[i], expected[i]) << "primary " << i;
}

// Offset-binary trims: 2^12 steps per unit around 0.5, the ms weight 2^11 around 1.
float Trim12(int v) {
    // Code 2048 gives 0, and 2148 gives 100 / 4096, about 0.0244.
    return v / 4096.0f - 0.5f;
}
// Code 2048 gives 0 here too, but the step is twice as large: 1024 gives -0.5.
float Trim11(int v) {
    return v / 2048.0f - 1.0f;
}

TEST(MetadataLevels, ImageWithoutBlocksGivesTheDefaults) {
    auto config = Config();
    Builder b;
    b.Bytes(11, {0x10, 0x20, 0x30, 0x40}); // the source white stays D65 whatever level 11 says
    const dm_l1_hold_t previous{};
    dm_l1_hold_t next;
    dm_l1_values_t l1;
    dm_read_l1(b.image(), *config, previous, next, l1);
    // Without a level-1 block the minimum and maximum come from the fixed part's source range, 7
    // and 3696 in FixedPart, while the mid value is the constant 0.36.
    EXPECT_FLOAT_EQ(l1.min_pq, 7 / 4095.0f);
    EXPECT_FLOAT_EQ(l1.max_pq, 3696 / 4095.0f);
    EXPECT_FLOAT_EQ(l1.mid_pq, 0.36f);
    // Starts at ones so that the zero sum below shows that the reader wrote the offsets.
    dm_l3_offsets_t l3{1, 1, 1};
    dm_read_l3_offsets(b.image(), *config, l3);
    EXPECT_EQ(l3.min_offset + l3.mid_offset + l3.max_offset, 0.0f);
    dm_l4_anchor_t l4;
    dm_read_l4_anchor(b.image(), *config, l4);
    EXPECT_EQ(l4.present, 0);
    EXPECT_EQ(l4.anchor_pq, 1.0f);
    EXPECT_EQ(l4.anchor_power, 1.0f);
    dm_l2_trim_t l2[kDmMaxL2Entries];
    dm_l8_trim_t l8[kDmMaxL8Entries];
    dm_l10_list_t l10{};
    int32_t count = -1;
    EXPECT_EQ(dm_read_l2_trims(b.image(), *config, count, l2), 0);
    dm_read_l10_targets(b.image(), *config, l10);
    EXPECT_EQ(l10.count, 0);
    // No level-8 block, an empty level-2 span and version class 2 leave nothing to fill the list
    // from.
    EXPECT_EQ(dm_read_l8_trims(b.image(), *config, count, l8, l10, {}, 2), 0);
    float white = 0;
    dm_read_l11_white_point(b.image(), *config, white);
    EXPECT_EQ(white, 6504.0f);
}

TEST(MetadataLevels, LevelOneReadsTheFirstBlockAndLevelThreeItsFieldOrder) {
    auto config = Config();
    Builder b;
    // The second level-1 block must be ignored, as the checks expect 62, 2850 and 1500. Level-3
    // codes are biased by 2048, so 2048 + 100 decodes to 100 / 2048.
    b.Words(1, {62, 2850, 1500}).Words(1, {0, 4095, 0}).Words(3, {2048 + 100, 2048 + 200, 2048 + 300});
    dm_l1_hold_t next;
    dm_l1_values_t l1;
    dm_read_l1(b.image(), *config, {}, next, l1);
    EXPECT_FLOAT_EQ(l1.min_pq, 62 / 4095.0f);
    EXPECT_FLOAT_EQ(l1.max_pq, 2850 / 4095.0f);
    EXPECT_FLOAT_EQ(l1.mid_pq, 1500 / 4095.0f);
    dm_l3_offsets_t l3;
    dm_read_l3_offsets(b.image(), *config, l3);
    // The payload is (minimum, maximum, average).
    EXPECT_FLOAT_EQ(l3.min_offset, 100 / 2048.0f);
    EXPECT_FLOAT_EQ(l3.max_offset, 200 / 2048.0f);
    EXPECT_FLOAT_EQ(l3.mid_offset, 300 / 2048.0f);
    config->disable_l1 = 1;
    config->disable_l3 = 1;
    // l1 and l3 still hold the decoded values, so the checks below show that a disabled level
    // writes its defaults over them.
    dm_read_l1(b.image(), *config, {}, next, l1);
    dm_read_l3_offsets(b.image(), *config, l3);
    EXPECT_FLOAT_EQ(l1.mid_pq, 0.36f);
    EXPECT_EQ(l3.mid_offset, 0.0f);
}

// The fifth frame differs from the held 1500 by 40 / 4095 = 0.0098, still within 0.01, and passes
// only because the count had reached 4. The sixth jumps by 360 / 4095 = 0.088 and passes although
// the count is 1.
TEST(MetadataLevels, LevelOneHoldsValuesWhileTheyChangeLittle) {
    auto config = Config();
    config->l1_thresh = {1, 0, 0, 3, {0.01f, 0.01f, 0.01f}};
    // One step of the sequence: the codes of its level-1 block, the mid value that must come out
    // and the count left for the next step. The minimum and maximum stay constant, so only avg can
    // cause a change.
    struct Frame {
        uint16_t min, max, avg;
        float expected_mid;
        int32_t expected_count;
    };
    // A small change is held until the count runs out; a large one passes at once and restarts the count.
    const Frame frames[] = {
        {10, 3000, 1500, 1500 / 4095.0f, 1}, {10, 3000, 1520, 1500 / 4095.0f, 2}, {10, 3000, 1530, 1500 / 4095.0f, 3},
        {10, 3000, 1530, 1500 / 4095.0f, 4}, {10, 3000, 1540, 1540 / 4095.0f, 1}, {10, 3000, 1900, 1900 / 4095.0f, 1},
    };
    dm_l1_hold_t state{};
    for (const Frame& f : frames) {
        Builder b;
        b.Words(1, {f.min, f.max, f.avg});
        dm_l1_hold_t next;
        dm_l1_values_t l1;
        dm_read_l1(b.image(), *config, state, next, l1);
        EXPECT_FLOAT_EQ(l1.mid_pq, f.expected_mid) << f.avg;
        EXPECT_EQ(next.count, f.expected_count) << f.avg;
        // The reader puts its new state in a separate object. Without this copy each frame would
        // be measured against the zeroed state instead of the frame before it.
        state = next;
    }
}

TEST(MetadataLevels, TrimListsStopAtSeventeenEntries) {
    auto config = Config();
    Builder b;
    // The target codes run from 2000 to 2017, so finding 2016 in entry 16 shows that the first
    // seventeen blocks are kept in order and the eighteenth is dropped.
    for (int i = 0; i < 18; ++i) b.Words(2, {static_cast<uint16_t>(2000 + i), 2048, 2048, 2048, 2048, 2048, 2048});
    for (int i = 0; i < 18; ++i) b.ByteWords(8, 1, {2048, 2048, 2048, 2048, 2048, 2048});
    dm_l2_trim_t l2[kDmMaxL2Entries + 1];
    dm_l8_trim_t l8[kDmMaxL8Entries + 1];
    int32_t count = 0;
    EXPECT_EQ(dm_read_l2_trims(b.image(), *config, count, l2), 17);
    EXPECT_FLOAT_EQ(l2[16].target_max_pq, 2016 / 4095.0f);
    dm_l10_list_t l10{};
    EXPECT_EQ(dm_read_l8_trims(b.image(), *config, count, l8, l10, {}, 2), 17);
    // The number of entries is reported twice, as the return value and through the reference.
    EXPECT_EQ(count, 17);
}

TEST(MetadataLevels, LevelTwoDecodesOffsetBinaryTrims) {
    auto config = Config();
    Builder b;
    b.Words(2, {2081, 2150, 2030, 1950, 2048, 2200, 1024});
    dm_l2_trim_t l2[kDmMaxL2Entries];
    int32_t count = 0;
    // ASSERT ends the test here on a wrong count, because l2[0] has no initial value and would be
    // read unwritten.
    ASSERT_EQ(dm_read_l2_trims(b.image(), *config, count, l2), 1);
    EXPECT_FLOAT_EQ(l2[0].target_max_pq, 2081 / 4095.0f);
    EXPECT_FLOAT_EQ(l2[0].slope, Trim12(2150));
    EXPECT_FLOAT_EQ(l2[0].offset, Trim12(2030));
    EXPECT_FLOAT_EQ(l2[0].power, Trim12(1950));
    EXPECT_FLOAT_EQ(l2[0].chroma_weight, 0.0f);
    EXPECT_FLOAT_EQ(l2[0].saturation_gain, Trim12(2200));
    // The last word uses the coarser scale: 1024 / 2048 - 1 = -0.5. On the scale of the other
    // trims it would be -0.25.
    EXPECT_FLOAT_EQ(l2[0].ms_weight, -0.5f);
}

// The level-2 ms weight is coded i(13) and imaged as a signed 16-bit value: value x 2^-11 - 1 of the signed
// value.
TEST(MetadataLevels, LevelTwoMsWeightIsSigned) {
    struct Case {
        uint16_t imaged;
        float ms_weight;
    };
    // The sign matters for the first two rows: read as unsigned, 0xF000 would give 61440 / 2048 -
    // 1 = 29 instead of -3.
    const Case cases[] = {
        {0xFFFF, -1.00048828125f}, // coded -1: -1/2048 - 1
        {0xF000, -3.0f},           // -4096, the smallest i(13)
        {4095, 0.99951171875f},    // the largest: 4095/2048 - 1
        {2048, 0.0f},
    };
    auto config = Config();
    for (const Case& row : cases) {
        Builder b;
        b.Words(2, {2081, 2048, 2048, 2048, 2048, 2048, row.imaged});
        dm_l2_trim_t l2[kDmMaxL2Entries];
        int32_t count = 0;
        ASSERT_EQ(dm_read_l2_trims(b.image(), *config, count, l2), 1);
        EXPECT_FLOAT_EQ(l2[0].ms_weight, row.ms_weight) << row.imaged;
    }
}

// A declared block length and the optional fields expected at that length; a field that the length
// does not cover must decode to 0.
struct L8LengthCase {
    uint32_t length;
    float mid_contrast, clip_trim, saturation0, hue0;
};

// The lengths add up as 1 + 6 * 2 = 13 for the index and trims, 15 with mid contrast, 17 with clip
// trim, 23 with six saturation bytes and 29 with six hue bytes. The payload holds all 29 bytes in
// each case, so the decoder must go by the length argument and not by the bytes present.
TEST(MetadataLevels, LevelEightReadsTheFieldsItsLengthHolds) {
    // Payload: index, six trims, mid contrast 2148, clip trim 1948, saturation bytes 192, hue bytes 64.
    std::vector<uint8_t> payload = Builder::Be16({1}, {2148, 2048, 2048, 2048, 2048, 2048, 2148, 1948});
    payload.insert(payload.end(), 6, 192);
    // Both byte kinds are centred on 128 but differ in step: saturation 192 gives 64 / 128 = 0.5,
    // hue 64 gives -64 / 256 = -0.25.
    payload.insert(payload.end(), 6, 64);
    const L8LengthCase cases[] = {
        {13, 0, 0, 0, 0},
        {15, 100 / 4096.0f, 0, 0, 0},
        {17, 100 / 4096.0f, -100 / 4096.0f, 0, 0},
        {23, 100 / 4096.0f, -100 / 4096.0f, 0.5f, 0},
        {29, 100 / 4096.0f, -100 / 4096.0f, 0.5f, -0.25f},
        {20, 0, 0, 0, 0}, // no layout of that length
    };
    for (const L8LengthCase& c : cases) {
        // Left uninitialised, so the zeros expected for uncovered fields have to be written by the
        // decoder.
        dm_l8_trim_t e;
        dm_decode_l8_trim(e, payload, c.length, nullptr);
        EXPECT_FLOAT_EQ(e.slope, 100 / 4096.0f) << c.length;
        EXPECT_FLOAT_EQ(e.mid_contrast, c.mid_contrast) << c.length;
        EXPECT_FLOAT_EQ(e.clip_trim, c.clip_trim) << c.length;
        EXPECT_FLOAT_EQ(e.saturation_vector[5], c.saturation0) << c.length;
        EXPECT_FLOAT_EQ(e.hue_vector[5], c.hue0) << c.length;
    }
    dm_l8_trim_t e;
    // Byte 17 is the first saturation byte, after the index and eight 16-bit words.
    payload[17] = 128; // a saturation byte of 128 is no change
    dm_decode_l8_trim(e, payload, 29, nullptr);
    EXPECT_EQ(e.saturation_vector[0], 0.0f);
}

TEST(MetadataLevels, LevelTenReadsItsOwnOrTheTablePrimaries) {
    auto config = Config();
    Builder b;
    // Index 19 carries its primaries (signed, in 1/32767); index 3 names row 3 of the table.
    std::vector<uint8_t> custom = Builder::Be16({27}, {3686, 62});
    custom.push_back(19);
    // The negative blue y is stored as 63013 and must be read back as signed; unsigned it would
    // come out near 1.92.
    custom = Builder::Be16(custom, {22282, 10486, 8684, 22610, 3277, static_cast<uint16_t>(-2523), 10247, 10781});
    b.Bytes(10, custom);
    std::vector<uint8_t> named = Builder::Be16({48}, {3079, 0});
    named.push_back(3);
    b.Bytes(10, named);
    dm_l10_list_t l10;
    dm_read_l10_targets(b.image(), *config, l10);
    ASSERT_EQ(l10.count, 2);
    EXPECT_EQ(l10.entries[0].target_display_index, 27);
    EXPECT_FLOAT_EQ(l10.entries[0].target_max_pq, 3686 / 4095.0f);
    EXPECT_FLOAT_EQ(l10.entries[0].target_min_pq, 62 / 4095.0f);
    EXPECT_FLOAT_EQ(l10.entries[0].primaries.red_x, 22282 / 32767.0f);
    EXPECT_FLOAT_EQ(l10.entries[0].primaries.blue_y, -2523 / 32767.0f);
    const float row3[8] = {0.63f, 0.34f, 0.31f, 0.595f, 0.155f, 0.07f, 0.3127f, 0.329f};
    ExpectPrimaries(l10.entries[1].primaries, row3);
    config->disable_l8 = 1; // level 10 goes with level 8
    // l10 still holds two entries from the call above, so the reader has to reset the count
    // itself.
    dm_read_l10_targets(b.image(), *config, l10);
    EXPECT_EQ(l10.count, 0);
}

// A list with entries is the only source consulted: index 27 is a built-in display, yet it is not
// found when the list lacks it. The built-in displays and the BT.709 default come into play with
// an empty list.
TEST(MetadataLevels, TargetDisplayLookupByIndex) {
    dm_l10_list_t with_entries{};
    with_entries.count = 1;
    with_entries.entries[0] = {37, 0.9f, 0.01f, {}};
    const dm_l10_list_t empty{};
    const dm_target_display_t marker{99, -1.0f, -1.0f, {}};

    dm_target_display_t e = marker;
    dm_lookup_target_display(e, &with_entries, 27); // not in a list that has entries: unchanged
    EXPECT_EQ(e.target_display_index, 99);
    dm_lookup_target_display(e, &with_entries, 37);
    EXPECT_FLOAT_EQ(e.target_max_pq, 0.9f);

    e = marker;
    dm_lookup_target_display(e, &empty, 27); // the built-in 600 cd/m2 P3 display
    EXPECT_EQ(e.target_display_index, 27);
    EXPECT_FLOAT_EQ(e.target_max_pq, pq_encode_fast(600.0f));
    EXPECT_FLOAT_EQ(e.target_min_pq, pq_encode_fast(0.0f));
    ExpectPrimaries(e.primaries, kP3);

    e = marker;
    dm_lookup_target_display(e, &empty, 5); // unknown: the 100 cd/m2 BT.709 display
    // The default reports its own index 0, not the 5 that was asked for.
    EXPECT_EQ(e.target_display_index, 0);
    EXPECT_FLOAT_EQ(e.target_max_pq, pq_encode_fast(100.0f));
    EXPECT_FLOAT_EQ(e.target_min_pq, pq_encode_fast(0.005f));
    ExpectPrimaries(e.primaries, kBt709);

    e = marker;
    dm_lookup_target_display(e, nullptr, 5); // unknown and no list: unchanged
    EXPECT_EQ(e.target_display_index, 99);

    float row[8];
    EXPECT_EQ(dm_primaries_by_index(row, 22), 1);
    EXPECT_EQ(row[0], 0.68f);
    // Index 19 means that the block carries its own primaries, so it names no table row and the
    // result is 0.
    EXPECT_EQ(dm_primaries_by_index(row, 19), 0);
    EXPECT_EQ(row[5], -0.102f);
}

// The bare lookup leaves its output unchanged when a list with entries lacks the index. The trim
// reader must still fill in a display for such trims, or l8[i].target would keep uninitialised
// memory.
TEST(MetadataLevels, TrimForATargetMissingFromLevelTenStillHasADisplay) {
    auto config = Config();
    Builder b;
    std::vector<uint8_t> l10 = Builder::Be16({27}, {3000, 10});
    // Primaries index 0 selects P3, which the check of l8[1] expects.
    l10.push_back(0);
    b.Bytes(10, l10);
    b.ByteWords(8, 1, {2048, 2048, 2048, 2048, 2048, 2048});  // not in the list: the built-in display 1
    b.ByteWords(8, 27, {2048, 2048, 2048, 2048, 2048, 2048}); // in the list
    b.ByteWords(8, 77, {2048, 2048, 2048, 2048, 2048, 2048}); // nowhere: the 100 cd/m2 default
    dm_l10_list_t targets;
    dm_read_l10_targets(b.image(), *config, targets);
    dm_l8_trim_t l8[kDmMaxL8Entries];
    int32_t count = 0;
    ASSERT_EQ(dm_read_l8_trims(b.image(), *config, count, l8, targets, {}, 2), 3);
    EXPECT_FLOAT_EQ(l8[0].target.target_max_pq, pq_encode_fast(100.0f));
    EXPECT_FLOAT_EQ(l8[0].target.target_min_pq, pq_encode_fast(0.005f));
    ExpectPrimaries(l8[0].target.primaries, kBt709);
    EXPECT_FLOAT_EQ(l8[1].target.target_max_pq, 3000 / 4095.0f);
    ExpectPrimaries(l8[1].target.primaries, kP3);
    EXPECT_EQ(l8[2].target.target_display_index, 0);
    EXPECT_FLOAT_EQ(l8[2].target.target_max_pq, pq_encode_fast(100.0f));
    for (int i = 0; i < 3; ++i) {
        // Runs over 30 consecutive floats from target_max_pq into the members after it, so it
        // depends on the layout of dm_l8_trim_t. Unwritten memory can show up here as NaN or
        // infinity.
        const float* words = &l8[i].target.target_max_pq;
        for (int w = 0; w < 30; ++w) EXPECT_TRUE(std::isfinite(words[w])) << i << " " << w;
    }
}

TEST(MetadataLevels, OlderMetadataTakesLevelTwoTrimsAsLevelEight) {
    auto config = Config();
    Builder b;
    b.Words(2, {2081, 2150, 2030, 1950, 2148, 2200, 2048});
    dm_l2_trim_t l2[kDmMaxL2Entries];
    int32_t l2_count = 0;
    dm_read_l2_trims(b.image(), *config, l2_count, l2);
    dm_l10_list_t targets{};
    dm_l8_trim_t l8[kDmMaxL8Entries];
    int32_t count = 0;
    ASSERT_EQ(dm_read_l8_trims(b.image(), *config, count, l8, targets, std::span(l2, l2_count), 1), 1);
    // The display made for a carried-over trim takes its peak from the level-2 target, and its
    // black level and primaries match the 100 cd/m2 BT.709 default.
    EXPECT_FLOAT_EQ(l8[0].target.target_max_pq, 2081 / 4095.0f);
    EXPECT_FLOAT_EQ(l8[0].target.target_min_pq, pq_encode_fast(0.005f));
    ExpectPrimaries(l8[0].target.primaries, kBt709);
    EXPECT_FLOAT_EQ(l8[0].slope, 0.5f * Trim12(2150)); // slope, offset and power are halved
    EXPECT_FLOAT_EQ(l8[0].power, 0.5f * Trim12(1950));
    EXPECT_FLOAT_EQ(l8[0].chroma_weight, Trim12(2148));
    EXPECT_FLOAT_EQ(l8[0].ms_weight, Trim11(2048));
    // The same image and trims with version class 2 give nothing: the carry-over depends on the
    // class.
    EXPECT_EQ(dm_read_l8_trims(b.image(), *config, count, l8, targets, std::span(l2, l2_count), 2), 0);
}

} // namespace
