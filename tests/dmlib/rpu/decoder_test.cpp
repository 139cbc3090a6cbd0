// The decoder's id slots, partition capacity and its state from one RPU to the next, above all that an RPU it
// refuses changes nothing that later RPUs see.
#include <gtest/gtest.h>

#include <cstring>

#include "dmlib/rpu/rpu_dm_payload.h"
#include "tests/dmlib/rpu/decoder_fixture.h"

namespace {

using rpu_test::Decoder;
using rpu_writer::Fixed;

constexpr int kDenom = 23;

// An RPU whose luma is a single polynomial c0 + c1 x over the given pivots.
rpu_writer::Rpu Linear(double c0, double c1, uint32_t id = 0) {
    rpu_writer::Rpu r = rpu_writer::IdentityRpu();
    r.vdr_rpu_id = id;
    r.partitions[0].mapping[0][0].poly.coef = {Fixed(c0, kDenom), Fixed(c1, kDenom)};
    return r;
}

rpu_writer::Rpu Reuse(uint32_t id) {
    rpu_writer::Rpu r;
    r.use_prev_vdr_rpu_flag = true;
    r.prev_vdr_rpu_id = id;
    return r;
}

rpu_writer::DmPayload Dm(std::vector<rpu_writer::ExtBlock> blocks) {
    rpu_writer::DmPayload dm;
    dm.blocks = std::move(blocks);
    return dm;
}

double LumaC0(const rpu_test::Decoded& d) {
    return rpu_test::Value(d.partitions[0].poly[0][0].coef[0], kDenom);
}

TEST(DecoderTest, ReusedIdGivesTheLatestMappingWithTheNewTopFields) {
    Decoder decoder;
    ASSERT_GT(decoder.Decode(Linear(0.25, 1)).result, 0);
    ASSERT_GT(decoder.Decode(Linear(0.5, 1)).result, 0);
    rpu_writer::Rpu third = Reuse(0);
    third.vdr_rpu_profile = 0;
    third.dm = Dm({{1, {10, 20, 30}}});
    const auto d = decoder.Decode(third);
    ASSERT_GT(d.result, 0) << decoder.messages;
    EXPECT_DOUBLE_EQ(LumaC0(d), 0.5);
    EXPECT_EQ(d.header->vdr_rpu_profile, 0);
    EXPECT_EQ(d.header->use_prev_vdr_rpu_flag, 1);
    EXPECT_EQ(d.header->vdr_dm_metadata_present_flag, 1);
    EXPECT_EQ(d.partitions_size, static_cast<int32_t>(sizeof(rpu_partition_t)));
    EXPECT_EQ(d.dm_size, 67396);
    EXPECT_FALSE(decoder.Warned(260));
}

TEST(DecoderTest, UnknownIdGivesTheIdentityMappingAndWarns) {
    struct Row {
        uint32_t bl_bit_depth;
        uint16_t top_pivot;
    };
    for (const Row row : {Row{10, 1023}, Row{12, 4095}}) {
        Decoder decoder;
        rpu_writer::Rpu r = Reuse(0);
        r.seq->bl_bit_depth = row.bl_bit_depth;
        const auto d = decoder.Decode(r);
        ASSERT_GT(d.result, 0) << decoder.messages;
        ASSERT_TRUE(decoder.Warned(260));
        EXPECT_EQ(decoder.warnings[0].text, "RPU ID 0 not available");
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(d.header->num_pivots[c], 2);
            EXPECT_EQ(d.header->pivot_value[c][0], 0);
            EXPECT_EQ(d.header->pivot_value[c][1], row.top_pivot);
            const rpu_poly_set_t& poly = d.partitions[0].poly[c][0];
            EXPECT_EQ(d.partitions[0].mapping[c][0].mapping_idc, RPU_MAPPING_POLYNOMIAL);
            EXPECT_EQ(poly.poly_order, 1);
            EXPECT_EQ(poly.coef[0].int_part, 0);
            EXPECT_EQ(poly.coef[1].int_part, 1);
        }
        EXPECT_EQ(d.header->num_x_partitions * d.header->num_y_partitions, 1);
    }
}

TEST(DecoderTest, PartitionsBeyondTheContextAreRefused) {
    rpu_writer::Rpu two = rpu_writer::IdentityRpu();
    two.num_x_partitions = 2;
    two.partitions.push_back(two.partitions[0]);

    // The RPU's own level allows two partitions; the level-0 context holds one.
    two.vdr_rpu_level = 1;
    Decoder level0;
    EXPECT_EQ(level0.Decode(two).result, RPU_ERR_INVALID_RPU);
    EXPECT_NE(level0.messages.find("ERROR: Payload buffer too small for 2 partitions\n"), std::string::npos);

    // A level-1 context decodes it.
    Decoder level1({1, 1, 0, 0, 0, 0, 0, 0});
    const auto d = level1.Decode(two);
    ASSERT_GT(d.result, 0) << level1.messages;
    EXPECT_EQ(d.partitions_size, 2 * static_cast<int32_t>(sizeof(rpu_partition_t)));
}

TEST(DecoderTest, PredictedSetsComeFromTheCodingPartition) {
    // Partition 0 codes luma, partition 1 predicts it (one flag, no distance), partition 2 codes its own and
    // partition 3 predicts with a distance from the two that coded it.
    rpu_writer::Rpu r = Linear(0.25, 1);
    r.vdr_rpu_level = 1;
    r.num_x_partitions = 2;
    r.num_y_partitions = 2;
    const rpu_writer::Partition coded = r.partitions[0];
    rpu_writer::Partition predicted = coded;
    predicted.mapping[0][0].predict = true;
    rpu_writer::Partition other = Linear(0.75, 1).partitions[0];
    other.mapping[1][0].predict = other.mapping[2][0].predict = true;
    rpu_writer::Partition far = predicted;
    far.mapping[0][0].pred_distance_minus1 = 2; // partition 3 - 3 = 0
    r.partitions = {coded, predicted, other, far};
    for (int p = 1; p < 4; ++p)
        if (p != 2) r.partitions[p].mapping[1][0].predict = r.partitions[p].mapping[2][0].predict = true;
    r.partitions[3].mapping[1][0].pred_distance_minus1 = 0;
    r.partitions[3].mapping[2][0].pred_distance_minus1 = 0;

    Decoder decoder({1, 1, 0, 0, 0, 0, 0, 0});
    const auto d = decoder.Decode(r);
    ASSERT_GT(d.result, 0) << decoder.messages;
    const int luma_source[4] = {0, 0, 2, 0};
    for (int p = 0; p < 4; ++p) EXPECT_EQ(d.partitions[p].mapping[0][0].ref.source_partition, luma_source[p]);
    EXPECT_EQ(d.partitions[3].mapping[0][0].ref.pred_distance, 3);
    EXPECT_DOUBLE_EQ(rpu_test::Value(d.partitions[2].poly[0][0].coef[0], kDenom), 0.75);

    // A distance that reaches before partition 0.
    r.partitions[3].mapping[0][0].pred_distance_minus1 = 3;
    Decoder refused({1, 1, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(refused.Decode(r).result, RPU_ERR_INVALID_RPU);
    EXPECT_NE(refused.messages.find("ERROR: Partition 3, cmp 0, pivot_idx 0:  pred_part_idx_mapping shall be in the "
                                    "range [0 .. 2] but is -1\n"),
              std::string::npos);
}

// A refused RPU must leave no trace: no id marked as stored, no sequence information, no display-management
// record or persistent copy of its own.
TEST(DecoderTest, RefusedRpuDoesNotMarkItsIdAsStored) {
    Decoder decoder;
    rpu_writer::Rpu bad = Linear(0.5, 1);
    bad.vdr_rpu_profile = 6; // refused by the profile check, after its mapping was parsed
    ASSERT_EQ(decoder.Decode(bad).result, RPU_ERR_PROFILE);
    const auto d = decoder.Decode(Reuse(0));
    ASSERT_GT(d.result, 0);
    EXPECT_TRUE(decoder.Warned(260));
    EXPECT_DOUBLE_EQ(LumaC0(d), 0.0);
}

TEST(DecoderTest, RefusedRpuLeavesTheStoredMappingAndSequenceInformation) {
    Decoder decoder;
    ASSERT_GT(decoder.Decode(Linear(0.25, 1)).result, 0);
    rpu_writer::Rpu bad = Linear(0.5, 1);
    bad.seq->coefficient_log2_denom = 20;
    bad.dm = Dm({{1, {1, 2, 3}}});
    std::vector<uint8_t> bytes = rpu_writer::Write(bad);
    bytes.resize(bytes.size() - 9); // ends inside the extension block
    ASSERT_EQ(decoder.Decode(bytes).result, RPU_ERR_INVALID_RPU);

    rpu_writer::Rpu reuse = Reuse(0);
    reuse.seq.reset(); // takes the sequence information of the last accepted RPU: 23 fraction bits
    const auto d = decoder.Decode(reuse);
    ASSERT_GT(d.result, 0) << decoder.messages;
    EXPECT_EQ(d.header->seq.coefficient_log2_denom, kDenom);
    EXPECT_DOUBLE_EQ(LumaC0(d), 0.25);
}

TEST(DecoderTest, RefusedRpuLeavesTheDisplayManagementRecord) {
    Decoder decoder;
    rpu_writer::Rpu first = rpu_writer::IdentityRpu();
    first.dm = Dm({{1, {100, 3000, 1000}}, {6, {1000, 50, 900, 400}}});
    ASSERT_GT(decoder.Decode(first).result, 0);

    rpu_writer::Rpu bad = rpu_writer::IdentityRpu();
    bad.dm = Dm({{1, {200, 2000, 500}}, {6, {4000, 5, 4000, 200}}, {9, {1}}});
    bad.dm->blocks[2].length = 200;
    std::vector<uint8_t> bytes = rpu_writer::Write(bad);
    bytes.resize(bytes.size() - 100); // the last block reaches past the end
    ASSERT_EQ(decoder.Decode(bytes).result, RPU_ERR_INVALID_RPU);
    EXPECT_NE(decoder.messages.find("This is beyond the size of the rpu input buffer"), std::string::npos);

    // Without a payload of its own an RPU hands out the last accepted one.
    const auto plain = decoder.Decode(rpu_writer::IdentityRpu());
    ASSERT_GT(plain.result, 0);
    ASSERT_EQ(plain.dm->num_ext_blocks, 2);
    dm_level1_fields_t l1;
    std::memcpy(&l1, plain.dm->ext_blocks[0].payload, sizeof l1);
    EXPECT_EQ(l1.min_pq, 100);

    // An update payload inherits the level-6 block of the last accepted full payload.
    rpu_writer::Rpu update = rpu_writer::IdentityRpu();
    update.seq->reserved_zero_3bits = 1;
    update.dm = Dm({{1, {7, 8, 9}}});
    const auto u = decoder.Decode(update);
    ASSERT_GT(u.result, 0) << decoder.messages;
    ASSERT_EQ(u.dm->num_ext_blocks, 2);
    dm_level6_fields_t l6;
    std::memcpy(&l6, u.dm->ext_blocks[1].payload, sizeof l6);
    EXPECT_EQ(u.dm->ext_blocks[1].ext_block_level, 6);
    EXPECT_EQ(l6.max_display_mastering_luminance, 1000);
}

// A reused mapping is judged as it is handed out, not by whatever the spare records hold.
TEST(DecoderTest, ReuseIsJudgedByTheStoredMapping) {
    Decoder decoder;
    rpu_writer::Rpu mmr = rpu_writer::IdentityRpu();
    mmr.partitions[0].mapping[1][0].mapping_idc = RPU_MAPPING_MMR;
    mmr.partitions[0].mapping[1][0].mmr.coef.assign(7, Fixed(0, kDenom));
    ASSERT_GT(decoder.Decode(mmr).result, 0);            // slot 0: MMR on chroma
    ASSERT_GT(decoder.Decode(Linear(0.5, 1)).result, 0); // slot 0: polynomials; the spare: the MMR mapping
    rpu_writer::Rpu reuse = Reuse(0);
    reuse.vdr_rpu_profile = 0; // polynomials only
    const auto d = decoder.Decode(reuse);
    ASSERT_GT(d.result, 0) << decoder.messages;
    EXPECT_DOUBLE_EQ(LumaC0(d), 0.5);
    EXPECT_EQ(d.partitions[0].mapping[1][0].mapping_idc, RPU_MAPPING_POLYNOMIAL);
}

// The float-to-fixed option rewrites the stored header as fixed point; a later RPU that reuses the mapping is
// still judged by the coding its coefficients came in. Profile 0 allows method 2 for float coefficients only.
TEST(DecoderTest, ReusedFloatMappingKeepsItsProfileUnderFloatToFixed) {
    rpu_writer::Rpu r = rpu_writer::IdentityRpu();
    r.vdr_rpu_profile = 0;
    r.seq->coefficient_data_type = 1;
    for (auto& component : r.partitions[0].mapping)
        component[0].poly.coef = {rpu_writer::Float(0.25f), rpu_writer::Float(1.0f)};
    rpu_writer::IntervalMapping method2;
    method2.mapping_idc = RPU_MAPPING_METHOD2;
    method2.method2.assign(5, rpu_writer::Float(0.5f));
    r.partitions[0].mapping[2] = {method2};
    rpu_writer::Rpu reuse = Reuse(0);
    reuse.vdr_rpu_profile = 0;
    reuse.seq.reset();
    reuse.seq_in_force = *r.seq;

    for (const int float_to_fixed : {0, 1}) {
        Decoder decoder({1, 0, 0, 0, 0, 0, 0, float_to_fixed});
        ASSERT_GT(decoder.Decode(r).result, 0) << decoder.messages;
        const auto d = decoder.Decode(reuse);
        ASSERT_GT(d.result, 0) << float_to_fixed << decoder.messages;
        EXPECT_EQ(d.partitions[0].mapping[2][0].mapping_idc, RPU_MAPPING_METHOD2);
        EXPECT_EQ(d.header->seq.coefficient_data_type, float_to_fixed ? 0 : 1);
        if (float_to_fixed) {
            EXPECT_DOUBLE_EQ(LumaC0(d), 0.25);
        }
    }
}

TEST(DecoderTest, IdentityResidualIsSwitchedOffUnlessKept) {
    rpu_writer::Rpu r = rpu_writer::IdentityRpu();
    r.seq->disable_residual_flag = false;
    r.partitions[0].nlq.assign(3, rpu_writer::NlqSet{});
    for (const int keep : {0, 1}) {
        Decoder decoder({1, 0, 0, 0, 0, keep, 0, 0});
        const auto d = decoder.Decode(r);
        ASSERT_GT(d.result, 0) << decoder.messages;
        EXPECT_EQ(d.header->seq.disable_residual_flag, keep ? 0 : 1);
    }
    r.partitions[0].nlq[2].offset = 1;
    Decoder decoder;
    EXPECT_EQ(decoder.Decode(r).header->seq.disable_residual_flag, 0);
}

TEST(DecoderTest, MissingSequenceInformationTakesTheDefaults) {
    Decoder decoder;
    rpu_writer::Rpu r = rpu_writer::IdentityRpu();
    r.seq.reset();
    r.seq_in_force.coefficient_log2_denom = 15;
    r.seq_in_force.vdr_bit_depth = 14;
    for (auto& component : r.partitions[0].mapping) component[0].poly.coef = {Fixed(0, 15), Fixed(1, 15)};
    const auto d = decoder.Decode(r);
    ASSERT_GT(d.result, 0) << decoder.messages;
    ASSERT_TRUE(decoder.Warned(259));
    EXPECT_EQ(decoder.warnings[0].text, "No previous sequence header found, using default values.");
    const rpu_seq_info_t& s = d.header->seq;
    EXPECT_EQ(s.bl_bit_depth, 10);
    EXPECT_EQ(s.el_bit_depth, 10);
    EXPECT_EQ(s.vdr_bit_depth, 14);
    EXPECT_EQ(s.coefficient_log2_denom, 15);
    EXPECT_EQ(s.disable_residual_flag, 1);
    EXPECT_EQ(s.vdr_rpu_normalized_idc, 1);
}

TEST(DecoderTest, ContextSizeCoversEveryLevelRow) {
    for (int level = 0; level < kRpuLevelRows; ++level) {
        for (int single = 0; single < 2; ++single) {
            Decoder decoder({1, level, 0, single, 0, 0, 0, 0});
            rpu_decoder_ctx_t* ctx = decoder.ctx();
            const auto* end = reinterpret_cast<const uint8_t*>(ctx) + decoder.size();
            const int capacity =
                kRpuLevelTable[level].max_num_x_partitions * kRpuLevelTable[level].max_num_y_partitions;
            EXPECT_EQ(ctx->partition_capacity, capacity);
            EXPECT_EQ(ctx->num_input_buffers, single ? 1 : 64);
            for (int id = 0; id <= kRpuLevelTable[level].max_rpu_id; ++id)
                EXPECT_LE(reinterpret_cast<const uint8_t*>(ctx->slot_partitions[id] + capacity), end);
            EXPECT_LE(reinterpret_cast<const uint8_t*>(ctx->spare_partitions + capacity), end);
        }
    }
    rpu_decoder_config_t no_row = {1, 3, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(rpu_decoder_get_mem_size(&no_row), 0u);
}

} // namespace
