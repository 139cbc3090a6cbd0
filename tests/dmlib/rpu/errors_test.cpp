// Every way the decoder refuses an RPU: the code it returns and the message it writes, as rows of cases; the
// code table; and RPUs that end before their syntax does.
#include <gtest/gtest.h>

#include <functional>

#include "tests/dmlib/rpu/decoder_fixture.h"

namespace {

using rpu_test::Decoder;
using rpu_writer::Fixed;
using rpu_writer::Rpu;

// Checks the text of the error codes, then feeds the decoder RPUs that each depart from a valid
// identity RPU and compares the returned code and the collected messages. A row's change function
// edits the RPU, the writer turns it into bytes and a fresh Decoder reads them, so no row depends
// on another. A second table holds neighbouring inputs that must decode, which pins the limits
// from both sides. The last test cuts one valid RPU at every byte length short of its syntax.
TEST(RpuErrorStringTest, EveryCodeHasItsMessage) {
    const struct {
        int32_t code;
        const char* text;
    } rows[] = {
        {0, "RPU_ERR_NONE"},
        {-1, "Not enough memory available"},
        {-2, "Invalid RPU, skip frame"},
        {-3, "Not supported"},
        {-4, "The rpu stream violates the level limitations"},
        {-5, "The rpu stream violates the profile limitations"},
        {-6, "The rpu stream violates the spatial filter and mode limitations"},
        {-7, "Invalid argument"},
        {-8, "Unspecified error"},
        {-9, "Wrong RPU version number"},
        {-10, "invalid DM metadata extension size"},
        {-11, "DM metadata extension can be 1 or 2 only"},
        {-12, "Output buffer is too small"},
        {-13, "Mapping or NLQ pivot values are to large for current bitdepth"},
        {-14, "Value is out of it's legal range"},
        {-20, "Need more data"},
        {-21, "End of stream"},
        {-22, "The nalu input buffer is full. Increase NUM_RPU_BUFFERS?"},
        {-15, "Unknown error_code"},
        {1, "Unknown error_code"},
        {-23, "Unknown error_code"},
    };
    // The texts are compared character for character, spelling included. Positive values, and
    // negative ones without an entry such as -15 and -23, fall through to the unknown text.
    for (const auto& row : rows) EXPECT_STREQ(rpu_error_string(row.code), row.text) << row.code;
}

// One row of either table. The change function receives an identity RPU and must leave it
// consistent enough to be written, for example with one mapping per pivot interval.
struct RefusalCase {
    const char* name;
    std::function<void(Rpu&)> change;
    int32_t code;
    const char* message; // a part of what the message sink received; "" for none in particular
};

// Works on a copy and returns it, so a row can assign the result back to its own RPU. Filter
// choices are set after that assignment.
Rpu WithSpatialModes(Rpu r, uint32_t mode_h, uint32_t mode_v) {
    r.seq->spatial_resampling_filter_flag = true;
    r.spatial_resampling_mode_h = mode_h;
    r.spatial_resampling_mode_v = mode_v;
    return r;
}

// Builds a luma table over a single interval from 0 to top_pivot, one entry per value, so it has
// top_pivot + 1 entries: 1023 gives the 1024 that are allowed, 1024 gives 1025.
Rpu WithLut(Rpu r, uint32_t top_pivot) {
    r.vdr_rpu_profile = 2;
    // With 11 bits a pivot of 1024 is within range. At 10 bits it would already be refused with
    // -13, and the table size would not be what the row tests.
    r.seq->bl_bit_depth = 11;
    r.pivots[0] = {0, top_pivot};
    r.partitions[0].mapping[0][0].mapping_idc = RPU_MAPPING_LUT;
    r.partitions[0].mapping[0][0].lut.assign(top_pivot + 1, Fixed(0.5, 23));
    return r;
}

// Where a row changes more than one thing, the extra changes keep the RPU well formed, so that the
// named property is what gets refused.
const RefusalCase kRefusals[] = {
    {"type 1", [](Rpu& r) { r.rpu_type = 1; }, -3, "RPU Error: RPU type: 1 not supported\n"},
    {"type 3", [](Rpu& r) { r.rpu_type = 3; }, -3, ""},
    {"profile 6", [](Rpu& r) { r.vdr_rpu_profile = 6; }, -5, "Invalid mapping method for this profile\n"},
    {"MMR in profile 0",
     [](Rpu& r) {
         r.vdr_rpu_profile = 0;
         r.partitions[0].mapping[1][0].mapping_idc = RPU_MAPPING_MMR;
         // Seven coefficients make an MMR of order 1, so the order is acceptable and only the
         // profile rules the method out.
         r.partitions[0].mapping[1][0].mmr.coef.assign(7, Fixed(0, 23));
     },
     -5, "Invalid mapping method for this profile\n"},
    {"fixed-point method 2 in profile 0",
     [](Rpu& r) {
         // The same method in the same profile is accepted when the coefficients are floats; the
         // table of accepted cases has that counterpart.
         r.vdr_rpu_profile = 0;
         r.partitions[0].mapping[0][0].mapping_idc = RPU_MAPPING_METHOD2;
         r.partitions[0].mapping[0][0].method2.assign(5, Fixed(0, 23));
     },
     -5, "Invalid mapping method for this profile\n"},
    {"method 4", [](Rpu& r) { r.partitions[0].mapping[2][0].mapping_idc = 4; }, -5,
     "Invalid mapping method for this profile\n"},
    {"colour space 1 in profile 1", [](Rpu& r) { r.mapping_color_space = 1; }, -5,
     "Invalid mapping color space for this profile\n"},
    {"chroma format 1 in profile 1", [](Rpu& r) { r.mapping_chroma_format_idc = 1; }, -5,
     "Invalid mapping chroma format for this profile\n"},
    {"explicit resampling in profile 0",
     [](Rpu& r) {
         r.vdr_rpu_profile = 0;
         r.seq->chroma_resampling_explicit_filter_flag = true;
     },
     -5, "Explicit resampling not allowed in this profile\n"},
    {"two partition rows at level 0",
     [](Rpu& r) {
         r.num_y_partitions = 2;
         // The second partition's data has to be present as well, since the row count says there
         // are two.
         r.partitions.push_back(r.partitions[0]);
     },
     -4, "RPU warning INVALID LEVEL: num_y_partitions = 2, level limit            = 1\n"},
    {"two partition columns at level 0",
     [](Rpu& r) {
         r.num_x_partitions = 2;
         r.partitions.push_back(r.partitions[0]);
     },
     -4, "RPU warning INVALID LEVEL: num_x_partitions = 2 limits.num_x_partitions = 1\n"},
    {"ten chroma pivots at level 0",
     [](Rpu& r) {
         // Ten pivots bound nine intervals, hence nine mappings. All values fit 10 bits, which
         // leaves the pivot count as the only thing over the limit of 9.
         r.pivots[1] = {0, 100, 200, 300, 400, 500, 600, 700, 800, 900};
         r.partitions[0].mapping[1].assign(9, r.partitions[0].mapping[1][0]);
     },
     -4, "RPU warning INVALID LEVEL: num_pivots[1]   = 10 limits.num_pivots       = 9\n"},
    {"id 1 at level 0", [](Rpu& r) { r.vdr_rpu_id = 1; }, -4,
     "RPU warning INVALID LEVEL: vdr_rpu_id       = 1 limits.prev_rpu_id      = 0\n"},
    {"previous id 1 at level 0",
     [](Rpu& r) {
         r.use_prev_vdr_rpu_flag = true;
         r.prev_vdr_rpu_id = 1;
     },
     -4, "RPU warning INVALID LEVEL: prev_vdr_rpu_id  = 1 limits.prev_rpu_id      = 0\n"},
    {"id 1 of a level-1 RPU in a level-0 context",
     [](Rpu& r) {
         // Level 1 allows id 1, so the level check that gives -4 in the rows above does not apply.
         // The level-0 context has no slot for that id, and the code is -2.
         r.vdr_rpu_level = 1;
         r.vdr_rpu_id = 1;
     },
     -2, "Invalid RPU, skip frame"},
    {"vertical filter idc 1 in mode 1",
     [](Rpu& r) {
         r = WithSpatialModes(r, 0, 1);
         r.spatial_filter_idc_v[0] = 1;
     },
     -6, "Invalid vertical filter for this resampling mode\nComponent: 0 filter idc: 1 mode idc: 1\n"},
    {"chroma vertical filter 7 in mode 1",
     [](Rpu& r) {
         r = WithSpatialModes(r, 0, 1);
         // Index 2 is a chroma component. The accepted cases use filter 7 on luma in mode 1, so
         // the component matters as well as the mode.
         r.spatial_filter_idc_v[2] = 7;
     },
     -6, "Component: 2 filter idc: 7 mode idc: 1\n"},
    {"any horizontal filter in mode 2",
     [](Rpu& r) {
         r = WithSpatialModes(r, 2, 0);
         r.spatial_filter_idc_h[0] = 1;
     },
     -6, "Invalid horizontal filter for this resampling mode\nComponent: 0 filter idc: 1 mode idc: 2\n"},
    {"pivot beyond the bit depth",
     [](Rpu& r) {
         // These are coded steps, not positions: each pivot is the sum of the steps so far. The
         // final step of 1 goes from 1023, the largest 10-bit value, to 1024.
         r.coded_pivots[0] = std::vector<uint32_t>{0, 256, 256, 511, 1}; // 0, 256, 512, 1023, 1024
         r.partitions[0].mapping[0].assign(4, r.partitions[0].mapping[0][0]);
     },
     -13, "Mapping or NLQ pivot values are to large for current bitdepth"},
    {"NLQ pivot beyond the bit depth",
     [](Rpu& r) {
         r.seq->disable_residual_flag = false;
         // Two pivots form one interval, so three NLQ sets are enough, one per component. 1030
         // lies above the 10-bit maximum of 1023.
         r.nlq_pivots = {1000, 1030};
         r.partitions[0].nlq.assign(3, rpu_writer::NlqSet{});
     },
     -13, ""},
    {"mapping LUT past 1024 entries", [](Rpu& r) { r = WithLut(r, 1024); }, -2,
     "ERROR: Partition 0, cmp 0, pivot_idx 0:  mapping LUT size is limited to 1024 but is 1025\n"},
    {"extension block longer than 256 bytes",
     [](Rpu& r) {
         r.dm.emplace();
         r.dm->blocks = {{7, {}, 257}};
     },
     -2, "ERROR: Found level 7 extension with length 257 (> MAX_UNKNOWN_MD_SIZE 256)\n"},
    {"extension block longer than the RPU",
     [](Rpu& r) {
         r.dm.emplace();
         r.dm->blocks = {{1, {1, 2, 3}, 5}};
         // Announces one block more than is written, which makes the parser go on into the
         // trailer.
         r.dm->coded_block_count = 2; // the second block's length is read from the trailer
         // The three alignment zeros act as the prefix of an Exp-Golomb code. With the leading
         // bits 1010 they form 0001010, which is 10 - 1 = 9, and the next eight bits 00000111 are
         // level 7. The 20 bits left in the word cannot hold nine bytes.
         r.trailer_word = 0xA07FFFFF; // after 3 alignment zeros: ue 9, level 7
     },
     -2, "ERROR: Found level 7 extension with length 9. This is beyond the size of the rpu input buffer."},
    // Counts, orders, depths and denominators that the records or the shifts cannot hold.
    {"17 luma pivots",
     [](Rpu& r) {
         r.pivots[0].clear();
         // The pivots run from 0 to 960 and stay within 10 bits, so the count is at fault and not
         // a value. Ten pivots give the level error -4, while 17 give -2.
         for (uint32_t i = 0; i < 17; ++i) r.pivots[0].push_back(i * 60);
         r.partitions[0].mapping[0].assign(16, r.partitions[0].mapping[0][0]);
     },
     -2, "Invalid RPU, skip frame"},
    {"17 NLQ pivots",
     [](Rpu& r) {
         r.vdr_rpu_profile = 2;
         r.mapping_chroma_format_idc = 2;
         r.seq->disable_residual_flag = false;
         r.nlq_pivots.clear();
         for (uint32_t i = 0; i < 17; ++i) r.nlq_pivots.push_back(i * 60);
         // Sixteen intervals for each of three components make 48 sets.
         r.partitions[0].nlq.assign(48, rpu_writer::NlqSet{});
     },
     -2, ""},
    {"17-bit base layer", [](Rpu& r) { r.seq->bl_bit_depth = 17; }, -2, ""},
    {"17-bit enhancement layer", [](Rpu& r) { r.seq->el_bit_depth = 17; }, -2, ""},
    {"17-bit output", [](Rpu& r) { r.seq->vdr_bit_depth = 17; }, -2, ""},
    {"32 fraction bits", [](Rpu& r) { r.seq->coefficient_log2_denom = 32; }, -2, ""},
    {"resampling filter denominator 32",
     [](Rpu& r) {
         r.seq->chroma_resampling_explicit_filter_flag = true;
         r.seq->resampling_filter_log2_denom = 32;
     },
     -2, ""},
    {"coefficient data type 2", [](Rpu& r) { r.seq->coefficient_data_type = 2; }, -2, ""},
    {"level 3", [](Rpu& r) { r.vdr_rpu_level = 3; }, -2, ""},
    {"polynomial of order 5", [](Rpu& r) { r.partitions[0].mapping[0][0].poly.coef.assign(6, Fixed(0.1, 23)); }, -2,
     ""},
    {"MMR of order 4",
     [](Rpu& r) {
         r.partitions[0].mapping[1][0].mapping_idc = RPU_MAPPING_MMR;
         // Seven coefficients per order, so 28 stand for order 4.
         r.partitions[0].mapping[1][0].mmr.coef.assign(28, Fixed(0, 23));
     },
     -2, ""},
    {"256 partition columns",
     [](Rpu& r) {
         r.vdr_rpu_level = 2;
         r.num_x_partitions = 256;
     },
     -2, ""},
};

TEST(RpuRefusalTest, EachCaseGivesItsCodeAndMessage) {
    for (const RefusalCase& row : kRefusals) {
        SCOPED_TRACE(row.name);
        // Every row starts from a new identity RPU and a new decoder, so nothing stored by one
        // case can reach the next.
        Rpu r = rpu_writer::IdentityRpu();
        row.change(r);
        Decoder decoder;
        rpu_test::Decoded d;
        ASSERT_NO_THROW(d = decoder.Decode(r));
        EXPECT_EQ(d.result, row.code);
        // An empty message is found at position 0 in any string, so rows with "" pass here and
        // rest on the code alone.
        EXPECT_NE(decoder.messages.find(row.message), std::string::npos) << decoder.messages;
        EXPECT_EQ(d.header, nullptr); // nothing handed out
        // Each failure also names the step that refused it.
        EXPECT_NE(decoder.messages.find(rpu_error_string(row.code)), std::string::npos) << decoder.messages;
    }
}

// The cases next to the refusals: what the profile table and the level rows allow.
TEST(RpuRefusalTest, WhatTheTablesAllowDecodes) {
    // Reuses the row type, but the loop below reads only the name and the change; the code and
    // message are placeholders.
    const RefusalCase accepted[] = {
        {"float method 2 in profile 0",
         [](Rpu& r) {
             r.vdr_rpu_profile = 0;
             r.seq->coefficient_data_type = 1;
             // The data type applies to all coefficients of the RPU, so the identity polynomials
             // of all three components are rewritten as floats before luma switches to method 2.
             for (auto& component : r.partitions[0].mapping)
                 component[0].poly.coef = {rpu_writer::Float(0), rpu_writer::Float(1)};
             r.partitions[0].mapping[0][0].mapping_idc = RPU_MAPPING_METHOD2;
             r.partitions[0].mapping[0][0].method2.assign(5, rpu_writer::Float(0.5f));
         },
         0, ""},
        {"mapping LUT of 1024 entries", [](Rpu& r) { r = WithLut(r, 1023); }, 0, ""},
        {"nine pivots at level 0",
         [](Rpu& r) {
             // Nine pivots with eight intervals are exactly the level-0 limit, one fewer than the
             // refused row has.
             r.pivots[0] = {0, 100, 200, 300, 400, 500, 600, 700, 1023};
             r.partitions[0].mapping[0].assign(8, r.partitions[0].mapping[0][0]);
         },
         0, ""},
        {"spatial filter 7 on luma in mode 1",
         [](Rpu& r) {
             r = WithSpatialModes(r, 1, 1);
             r.spatial_filter_idc_h[0] = 7;
         },
         0, ""},
    };
    for (const RefusalCase& row : accepted) {
        SCOPED_TRACE(row.name);
        Rpu r = rpu_writer::IdentityRpu();
        row.change(r);
        Decoder decoder;
        // A successful decode returns a positive value, so 0 would count as a failure here too.
        EXPECT_GT(decoder.Decode(r).result, 0) << decoder.messages;
    }
}

// Every RPU cut short before its syntax ends is refused with -2, never decoded from filler.
TEST(RpuRefusalTest, RpuThatEndsEarlyIsRefused) {
    Rpu r = rpu_writer::IdentityRpu();
    r.seq->disable_residual_flag = false;
    r.partitions[0].nlq.assign(3, rpu_writer::NlqSet{});
    // A nonzero offset makes the residual differ from identity, so the cut RPU carries NLQ data
    // that matters.
    r.partitions[0].nlq[0].offset = 3;
    r.dm.emplace();
    r.dm->blocks = {{1, {10, 3000, 900}}, {6, {1000, 50, 800, 300}}};
    // Ones after the syntax give the uncut RPU trailing data that is not mere zero padding.
    r.trailer_word = 0xFFFFFFFF;
    const std::vector<uint8_t> whole = rpu_writer::Write(r);
    Decoder reference;
    // On success the result is the number of bits read, which tells where the syntax ends without
    // working it out by hand.
    const int32_t bits = reference.Decode(whole).result;
    ASSERT_GT(bits, 0) << reference.messages;
    // Rounds up to whole bytes: 801 bits would need 101. The longest cut then has 100 bytes, or
    // 800 bits, and still lacks at least one bit of syntax.
    const size_t syntax_bytes = (static_cast<size_t>(bits) + 7) / 8;
    // Starts at 0, so an empty input is among the cases and must give the same code.
    for (size_t length = 0; length < syntax_bytes; ++length) {
        Decoder decoder;
        // Each prefix gets a vector of exactly its own length, so the bytes that were cut off do
        // not follow it in the buffer.
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(decoder.Decode(cut).result, RPU_ERR_INVALID_RPU) << length << " bytes";
    }
}

} // namespace
