// RPUs written bit by bit from the syntax, field by field, for the parts of it that the writer-made streams of
// the other tests do not reach: the residual's de-quantisation, the chroma and enhancement-layer filters, the
// explicit spatial filters, predicted partitions, float-coded coefficients and the display-management levels
// beyond the luminance and trim ones. Each RPU decodes to the fields its comments give, and the decoder
// accounts for every bit of it.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "dmlib/metadata/byte_order.h"
#include "dmlib/rpu/dm_metadata_image.h"
#include "tests/dmlib/rpu/decoder_fixture.h"

namespace {

using rpu_test::Decoder;

// The bits of an RPU, most significant first, with the stop bit and the zero bits that end its last byte.
struct Bits {
    Bits(std::initializer_list<const char*> groups) {
        for (const char* group : groups) {
            for (const char* c = group; *c != '\0'; ++c) {
                if (*c == '0' || *c == '1') Push(*c == '1');
            }
        }
        payload_bits = count;
        Push(true);
        while (count % 8 != 0) Push(false);
    }
    void Push(bool bit) {
        if (count % 8 == 0) bytes.push_back(0);
        if (bit) bytes.back() |= static_cast<uint8_t>(0x80u >> (count % 8));
        ++count;
    }
    std::vector<uint8_t> bytes;
    int32_t count = 0;
    int32_t payload_bits = 0; // before the stop bit
};

void ExpectCoef(const rpu_coef_t& c, int32_t int_part, uint32_t frac_part) {
    EXPECT_EQ(c.int_part, int_part);
    EXPECT_EQ(c.frac_part, frac_part);
}

void ExpectRef(const rpu_set_ref_t& ref, uint8_t flag, uint8_t distance, uint8_t source) {
    EXPECT_EQ(ref.pred_flag, flag);
    EXPECT_EQ(ref.pred_distance, distance);
    EXPECT_EQ(ref.source_partition, source);
}

uint32_t FloatBits(float x) {
    return std::bit_cast<uint32_t>(x);
}

// Fixed-point coefficients with 4 fraction bits, a 10-bit base layer with pivots 0 and 1023 on every component
// and a polynomial mapping; the RPUs differ in what follows.

TEST(HandCodedRpu, ResidualDeQuantisationOfBothMethods) {
    struct Nlq {
        uint16_t offset;
        int32_t vdr_in_max[2], slope[2], threshold[2];
        uint16_t param_a;
        uint32_t param_b;
    };
    const Bits linear_deadzone = {
        "000010",                // rpu_type u(6) = 2
        "00000000000",           // rpu_format u(11) = 0
        "0001",                  // vdr_rpu_profile u(4) = 1
        "0000",                  // vdr_rpu_level u(4) = 0
        "1",                     // vdr_seq_info_present_flag = 1
        "0",                     // chroma_resampling_explicit_filter_flag = 0
        "00",                    // coefficient_data_type u(2) = 0
        "00101",                 // coefficient_log2_denom ue = 4
        "01",                    // vdr_rpu_normalized_idc u(2) = 1
        "0",                     // bl_video_full_range_flag = 0
        "011",                   // bl_bit_depth ue = 2 (+8)
        "1",                     // el_bit_depth ue = 0 (+8)
        "00101",                 // vdr_bit_depth ue = 4 (+8)
        "0",                     // spatial_resampling_filter_flag = 0
        "000",                   // reserved_zero_3bits u(3) = 0
        "0",                     // el_spatial_resampling_filter_flag = 0
        "0",                     // disable_residual_flag = 0
        "0",                     // vdr_dm_metadata_present_flag = 0
        "0",                     // use_prev_vdr_rpu_flag = 0
        "1",                     // vdr_rpu_id ue = 0
        "1",                     // mapping_color_space ue = 0
        "1",                     // mapping_chroma_format_idc ue = 0
        "1",                     // num_pivots[0] ue = 0 (+2)
        "0000000000 1111111111", // pred_pivot_value[0] u(10) = 0, 1023
        "1",                     // num_pivots[1] ue = 0 (+2)
        "0000000000 1111111111", // pred_pivot_value[1] u(10) = 0, 1023
        "1",                     // num_pivots[2] ue = 0 (+2)
        "0000000000 1111111111", // pred_pivot_value[2] u(10) = 0, 1023
        "000",                   // nlq_method_idc u(3) = 0
        // nlq_pred_pivot_value u(8) = 0, 255 (el_bit_depth 8; two pivots: not coded for chroma format 0)
        "00000000 11111111",
        "1 1",                   // num_x_partitions, num_y_partitions ue = 0 (+1)
        "1",                     // p0 c0: mapping_idc ue = 0 (polynomial)
        "1 0",                   // poly_order ue = 0 (+1), linear_interp_flag = 0
        "1 0000 010 0000",       // coef 0 + 0/2^4, 1 + 0/2^4
        "1",                     // p0 c1: mapping_idc ue = 0 (polynomial)
        "1 0",                   // poly_order ue = 0 (+1), linear_interp_flag = 0
        "1 0000 010 0000",       // coef 0 + 0/2^4, 1 + 0/2^4
        "1",                     // p0 c2: mapping_idc ue = 0 (polynomial)
        "1 0",                   // poly_order ue = 0 (+1), linear_interp_flag = 0
        "1 0000 010 0000",       // coef 0 + 0/2^4, 1 + 0/2^4
        "10000000",              // nlq c0: nlq_offset u(8) = 128
        "010 0000",              // vdr_in_max ue + u(4) = 1 + 0/16
        "1 1100 1 0010",         // linear_deadzone_slope 0 + 12/16, linear_deadzone_threshold 0 + 2/16
        "01000000",              // nlq c1: nlq_offset u(8) = 64
        "011 1000",              // vdr_in_max ue + u(4) = 2 + 8/16
        "010 0100 1 1111",       // linear_deadzone_slope 1 + 4/16, linear_deadzone_threshold 0 + 15/16
        "11111111",              // nlq c2: nlq_offset u(8) = 255
        "1 1001",                // vdr_in_max ue + u(4) = 0 + 9/16
        "00100 0000 00110 0001", // linear_deadzone_slope 3 + 0/16, linear_deadzone_threshold 5 + 1/16
    };
    const Bits method_one = {
        "000010",                // rpu_type u(6) = 2
        "00000000000",           // rpu_format u(11) = 0
        "0001",                  // vdr_rpu_profile u(4) = 1
        "0000",                  // vdr_rpu_level u(4) = 0
        "1",                     // vdr_seq_info_present_flag = 1
        "0",                     // chroma_resampling_explicit_filter_flag = 0
        "00",                    // coefficient_data_type u(2) = 0
        "00101",                 // coefficient_log2_denom ue = 4
        "01",                    // vdr_rpu_normalized_idc u(2) = 1
        "0",                     // bl_video_full_range_flag = 0
        "011",                   // bl_bit_depth ue = 2 (+8)
        "1",                     // el_bit_depth ue = 0 (+8)
        "00101",                 // vdr_bit_depth ue = 4 (+8)
        "0",                     // spatial_resampling_filter_flag = 0
        "000",                   // reserved_zero_3bits u(3) = 0
        "0",                     // el_spatial_resampling_filter_flag = 0
        "0",                     // disable_residual_flag = 0
        "0",                     // vdr_dm_metadata_present_flag = 0
        "0",                     // use_prev_vdr_rpu_flag = 0
        "1",                     // vdr_rpu_id ue = 0
        "1",                     // mapping_color_space ue = 0
        "1",                     // mapping_chroma_format_idc ue = 0
        "1",                     // num_pivots[0] ue = 0 (+2)
        "0000000000 1111111111", // pred_pivot_value[0] u(10) = 0, 1023
        "1",                     // num_pivots[1] ue = 0 (+2)
        "0000000000 1111111111", // pred_pivot_value[1] u(10) = 0, 1023
        "1",                     // num_pivots[2] ue = 0 (+2)
        "0000000000 1111111111", // pred_pivot_value[2] u(10) = 0, 1023
        "001",                   // nlq_method_idc u(3) = 1
        // nlq_pred_pivot_value u(8) = 0, 255 (el_bit_depth 8; two pivots: not coded for chroma format 0)
        "00000000 11111111",
        "1 1",              // num_x_partitions, num_y_partitions ue = 0 (+1)
        "1",                // p0 c0: mapping_idc ue = 0 (polynomial)
        "1 0",              // poly_order ue = 0 (+1), linear_interp_flag = 0
        "1 0000 010 0000",  // coef 0 + 0/2^4, 1 + 0/2^4
        "1",                // p0 c1: mapping_idc ue = 0 (polynomial)
        "1 0",              // poly_order ue = 0 (+1), linear_interp_flag = 0
        "1 0000 010 0000",  // coef 0 + 0/2^4, 1 + 0/2^4
        "1",                // p0 c2: mapping_idc ue = 0 (polynomial)
        "1 0",              // poly_order ue = 0 (+1), linear_interp_flag = 0
        "1 0000 010 0000",  // coef 0 + 0/2^4, 1 + 0/2^4
        "10000000",         // nlq c0: nlq_offset u(8) = 128
        "010 0000",         // vdr_in_max ue + u(4) = 1 + 0/16
        "01000001 00110",   // nlq_param_a u(8) = 65, nlq_param_b ue = 5
        "01000000",         // nlq c1: nlq_offset u(8) = 64
        "011 1000",         // vdr_in_max ue + u(4) = 2 + 8/16
        "00100001 00111",   // nlq_param_a u(8) = 33, nlq_param_b ue = 6
        "11111111",         // nlq c2: nlq_offset u(8) = 255
        "1 1001",           // vdr_in_max ue + u(4) = 0 + 9/16
        "10000000 0001000", // nlq_param_a u(8) = 128, nlq_param_b ue = 7
    };
    struct Case {
        const Bits& bits;
        uint8_t method;
        Nlq components[3];
    };
    const Case cases[] = {
        {linear_deadzone,
         0,
         {{128, {1, 0}, {0, 12}, {0, 2}, 0, 0},
          {64, {2, 8}, {1, 4}, {0, 15}, 0, 0},
          {255, {0, 9}, {3, 0}, {5, 1}, 0, 0}}},
        {method_one,
         1,
         {{128, {1, 0}, {0, 0}, {0, 0}, 65, 5},
          {64, {2, 8}, {0, 0}, {0, 0}, 33, 6},
          {255, {0, 9}, {0, 0}, {0, 0}, 128, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.method));
        Decoder decoder;
        const auto d = decoder.Decode(c.bits.bytes);
        ASSERT_EQ(d.result, c.bits.payload_bits) << decoder.messages;
        EXPECT_EQ(d.header->seq.el_bit_depth, 8);
        EXPECT_EQ(d.header->seq.disable_residual_flag, 0);
        EXPECT_EQ(d.header->nlq_method_idc, c.method);
        ASSERT_EQ(d.header->nlq_num_pivots, 2);
        EXPECT_EQ(d.header->nlq_pivot_value[0], 0);
        EXPECT_EQ(d.header->nlq_pivot_value[1], 255);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const rpu_nlq_set_t& set = d.partitions[0].nlq[0][k];
            const Nlq& want = c.components[k];
            ExpectRef(set.ref, 0, 0, 0);
            EXPECT_EQ(set.nlq_offset, want.offset);
            ExpectCoef(set.vdr_in_max, want.vdr_in_max[0], static_cast<uint32_t>(want.vdr_in_max[1]));
            ExpectCoef(set.linear_deadzone_slope, want.slope[0], static_cast<uint32_t>(want.slope[1]));
            ExpectCoef(set.linear_deadzone_threshold, want.threshold[0], static_cast<uint32_t>(want.threshold[1]));
            EXPECT_EQ(set.nlq_param_a, want.param_a);
            EXPECT_EQ(set.nlq_param_b, want.param_b);
        }
    }
}

TEST(HandCodedRpu, ChromaAndEnhancementLayerFilters) {
    const Bits bits = {
        "000010",                                          // rpu_type u(6) = 2
        "00000000000",                                     // rpu_format u(11) = 0
        "0010",                                            // vdr_rpu_profile u(4) = 2
        "0000",                                            // vdr_rpu_level u(4) = 0
        "1",                                               // vdr_seq_info_present_flag = 1
        "1",                                               // chroma_resampling_explicit_filter_flag = 1
        "00",                                              // coefficient_data_type u(2) = 0
        "00101",                                           // coefficient_log2_denom ue = 4
        "1",                                               // resampling_filter_log2_denom ue = 0 (+6)
        "01",                                              // vdr_rpu_normalized_idc u(2) = 1
        "0",                                               // bl_video_full_range_flag = 0
        "011",                                             // bl_bit_depth ue = 2 (+8)
        "1",                                               // el_bit_depth ue = 0 (+8)
        "00101",                                           // vdr_bit_depth ue = 4 (+8)
        "0",                                               // spatial_resampling_filter_flag = 0
        "000",                                             // reserved_zero_3bits u(3) = 0
        "0",                                               // el_spatial_resampling_filter_flag = 0
        "0",                                               // disable_residual_flag = 0
        "1",                                               // el_chroma_filter_log2_denom ue = 0 (+10)
        "0",                                               // vdr_dm_metadata_present_flag = 0
        "0",                                               // use_prev_vdr_rpu_flag = 0
        "1",                                               // vdr_rpu_id ue = 0
        "1",                                               // mapping_color_space ue = 0
        "011",                                             // mapping_chroma_format_idc ue = 2
        "1110",                                            // chroma_resampling_filter_idc u(4) = 14 (explicit)
        "00",                                              // vertical_filter_length u(2) = 0: (0 + 2) x 2 = 4 taps
        "01",                                              // horizontal_filter_length u(2) = 1: (1 + 2) x 2 = 6 taps
        "1",                                               // num_pivots[0] ue = 0 (+2)
        "0000000000 1111111111",                           // pred_pivot_value[0] u(10) = 0, 1023
        "1",                                               // num_pivots[1] ue = 0 (+2)
        "0000000000 1111111111",                           // pred_pivot_value[1] u(10) = 0, 1023
        "1",                                               // num_pivots[2] ue = 0 (+2)
        "0000000000 1111111111",                           // pred_pivot_value[2] u(10) = 0, 1023
        "000",                                             // nlq_method_idc u(3) = 0
        "1",                                               // nlq_num_pivots ue = 0 (+2): coded for chroma format 2
        "00000000 11111111",                               // nlq_pred_pivot_value u(8) = 0, 255
        "111",                                             // el_chroma_filter_idc u(3) = 7
        "1 1",                                             // num_x_partitions, num_y_partitions ue = 0 (+1)
        "1",                                               // p0 c0: mapping_idc ue = 0 (polynomial)
        "1 0",                                             // poly_order ue = 0 (+1), linear_interp_flag = 0
        "1 0000 010 0000",                                 // coef 0 + 0/2^4, 1 + 0/2^4
        "1",                                               // p0 c1: mapping_idc ue = 0 (polynomial)
        "1 0",                                             // poly_order ue = 0 (+1), linear_interp_flag = 0
        "1 0000 010 0000",                                 // coef 0 + 0/2^4, 1 + 0/2^4
        "1",                                               // p0 c2: mapping_idc ue = 0 (polynomial)
        "1 0",                                             // poly_order ue = 0 (+1), linear_interp_flag = 0
        "1 0000 010 0000",                                 // coef 0 + 0/2^4, 1 + 0/2^4
        "1111101 0001001 0111100 1111110",                 // chroma 1 vertical taps i(7) = [-3, 9, 60, -2]
        "0000001 1111110 0000011 1111100 0000101 1111010", // chroma 1 horizontal taps i(7) = [1, -2, 3, -4, 5, -6]
        "0000101 1000000 0111111 0000000",                 // chroma 2 vertical taps i(7) = [5, -64, 63, 0]
        "1000000 0001010 0010100 0011110 0101000 0111111", // chroma 2 horizontal taps i(7) = [-64, 10, 20, 30, 40, 63]
        "00000000 010 0000 1 0001 1 0001",                 // nlq c0: offset 0, vdr_in_max 1, slope 1/16, threshold 1/16
        "00000000 010 0000 1 0001 1 0001",                 // nlq c1: offset 0, vdr_in_max 1, slope 1/16, threshold 1/16
        "00000000 010 0000 1 0001 1 0001",                 // nlq c2: offset 0, vdr_in_max 1, slope 1/16, threshold 1/16
        // el chroma filter [0][0] taps 0..5 i(12) = [-2048, -2011, -1974, -1937, -1900, -1863]
        "100000000000 100000100101 100001001010 100001101111 100010010100 100010111001",
        // el chroma filter [0][0] taps 6..11 i(12) = [-1826, -1789, -1752, -1715, -1678, -1641]
        "100011011110 100100000011 100100101000 100101001101 100101110010 100110010111",
        // el chroma filter [0][0] taps 12..16 i(12) = [-1604, -1567, -1530, -1493, -1456]
        "100110111100 100111100001 101000000110 101000101011 101001010000",
        // el chroma filter [0][1] taps 0..5 i(12) = [-1948, -1911, -1874, -1837, -1800, -1763]
        "100001100100 100010001001 100010101110 100011010011 100011111000 100100011101",
        // el chroma filter [0][1] taps 6..11 i(12) = [-1726, -1689, -1652, -1615, -1578, -1541]
        "100101000010 100101100111 100110001100 100110110001 100111010110 100111111011",
        // el chroma filter [0][1] taps 12..16 i(12) = [-1504, -1467, -1430, -1393, -1356]
        "101000100000 101001000101 101001101010 101010001111 101010110100",
        // el chroma filter [1][0] taps 0..5 i(12) = [-1848, -1811, -1774, -1737, -1700, -1663]
        "100011001000 100011101101 100100010010 100100110111 100101011100 100110000001",
        // el chroma filter [1][0] taps 6..11 i(12) = [-1626, -1589, -1552, -1515, -1478, -1441]
        "100110100110 100111001011 100111110000 101000010101 101000111010 101001011111",
        // el chroma filter [1][0] taps 12..16 i(12) = [-1404, -1367, -1330, -1293, -1256]
        "101010000100 101010101001 101011001110 101011110011 101100011000",
        // el chroma filter [1][1] taps 0..5 i(12) = [-1748, -1711, -1674, -1637, -1600, -1563]
        "100100101100 100101010001 100101110110 100110011011 100111000000 100111100101",
        // el chroma filter [1][1] taps 6..11 i(12) = [-1526, -1489, -1452, -1415, -1378, -1341]
        "101000001010 101000101111 101001010100 101001111001 101010011110 101011000011",
        // el chroma filter [1][1] taps 12..16 i(12) = [-1304, -1267, -1230, -1193, -1156]
        "101011101000 101100001101 101100110010 101101010111 101101111100",
    };
    Decoder decoder;
    const auto d = decoder.Decode(bits.bytes);
    ASSERT_EQ(d.result, bits.payload_bits) << decoder.messages;
    const rpu_header_t& h = *d.header;
    EXPECT_EQ(h.seq.resampling_filter_log2_denom, 6);
    EXPECT_EQ(h.seq.el_chroma_filter_log2_denom, 10);
    EXPECT_EQ(h.mapping_chroma_format_idc, 2);
    EXPECT_EQ(h.chroma_resampling_filter_idc, 14);
    EXPECT_EQ(h.vertical_filter_length, 4);
    EXPECT_EQ(h.horizontal_filter_length, 6);
    EXPECT_EQ(h.el_chroma_filter_idc, 7);
    const int32_t vertical[2][4] = {{-3, 9, 60, -2}, {5, -64, 63, 0}};
    const int32_t horizontal[2][6] = {{1, -2, 3, -4, 5, -6}, {-64, 10, 20, 30, 40, 63}};
    const rpu_partition_t& p = d.partitions[0];
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        ExpectRef(p.chroma_filter[c][RPU_FILTER_VERTICAL].ref, 0, 0, 0);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(p.chroma_filter[c][RPU_FILTER_VERTICAL].taps[k], vertical[c][k]) << k;
        for (int k = 0; k < 6; ++k) EXPECT_EQ(p.chroma_filter[c][RPU_FILTER_HORIZONTAL].taps[k], horizontal[c][k]) << k;
    }
    // The enhancement-layer taps were coded as ((2a + b) x 100 + 37 k) mod 4096 - 2048.
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            for (int k = 0; k < 17; ++k) {
                EXPECT_EQ(p.el_chroma_filter[a][b][k], ((2 * a + b) * 100 + 37 * k) % 4096 - 2048) << a << b << k;
            }
        }
    }
}

TEST(HandCodedRpu, ExplicitSpatialFilters) {
    const Bits bits = {
        "000010",                    // rpu_type u(6) = 2
        "00000000000",               // rpu_format u(11) = 0
        "0001",                      // vdr_rpu_profile u(4) = 1
        "0000",                      // vdr_rpu_level u(4) = 0
        "1",                         // vdr_seq_info_present_flag = 1
        "0",                         // chroma_resampling_explicit_filter_flag = 0
        "00",                        // coefficient_data_type u(2) = 0
        "00101",                     // coefficient_log2_denom ue = 4
        "01",                        // vdr_rpu_normalized_idc u(2) = 1
        "0",                         // bl_video_full_range_flag = 0
        "011",                       // bl_bit_depth ue = 2 (+8)
        "011",                       // el_bit_depth ue = 2 (+8)
        "00101",                     // vdr_bit_depth ue = 4 (+8)
        "1",                         // spatial_resampling_filter_flag = 1
        "1",                         // spatial_resampling_explicit_filter_flag = 1
        "1",                         // spatial_filter_log2_denom ue = 0 (+6)
        "000",                       // reserved_zero_3bits u(3) = 0
        "0",                         // el_spatial_resampling_filter_flag = 0
        "1",                         // disable_residual_flag = 1
        "0",                         // vdr_dm_metadata_present_flag = 0
        "0",                         // use_prev_vdr_rpu_flag = 0
        "1",                         // vdr_rpu_id ue = 0
        "1",                         // mapping_color_space ue = 0
        "1",                         // mapping_chroma_format_idc ue = 0
        "1",                         // num_pivots[0] ue = 0 (+2)
        "0000000000 1111111111",     // pred_pivot_value[0] u(10) = 0, 1023
        "1",                         // num_pivots[1] ue = 0 (+2)
        "0000000000 1111111111",     // pred_pivot_value[1] u(10) = 0, 1023
        "1",                         // num_pivots[2] ue = 0 (+2)
        "0000000000 1111111111",     // pred_pivot_value[2] u(10) = 0, 1023
        "001 111 000 000",           // spatial_resampling_mode_h u(3) = 1, spatial_filter_idc_h u(3) = 7, 0, 0
        "001 111 000 000",           // spatial_resampling_mode_v u(3) = 1, spatial_filter_idc_v u(3) = 7, 0, 0
        "1 1",                       // num_x_partitions, num_y_partitions ue = 0 (+1)
        "1",                         // p0 c0: mapping_idc ue = 0 (polynomial)
        "1 0",                       // poly_order ue = 0 (+1), linear_interp_flag = 0
        "1 0000 010 0000",           // coef 0 + 0/2^4, 1 + 0/2^4
        "1",                         // p0 c1: mapping_idc ue = 0 (polynomial)
        "1 0",                       // poly_order ue = 0 (+1), linear_interp_flag = 0
        "1 0000 010 0000",           // coef 0 + 0/2^4, 1 + 0/2^4
        "1",                         // p0 c2: mapping_idc ue = 0 (polynomial)
        "1 0",                       // poly_order ue = 0 (+1), linear_interp_flag = 0
        "1 0000 010 0000",           // coef 0 + 0/2^4, 1 + 0/2^4
        "000001100100 101110111000", // explicit spatial values u(12) = 100, 3000
        // horizontal c0 taps se + u(6): int k - 4 + 0, frac 8 x 0 + k (k = 0..7)
        "0001001 000000 00111 000001 00101 000010 011 000011 1 000100 010 000101 00100 000110 00110 000111",
        // horizontal c1 taps se + u(6): int k - 4 + 1, frac 8 x 1 + k (k = 0..7)
        "00111 001000 00101 001001 011 001010 1 001011 010 001100 00100 001101 00110 001110 0001000 001111",
        // horizontal c2 taps se + u(6): int k - 4 + 2, frac 8 x 2 + k (k = 0..7)
        "00101 010000 011 010001 1 010010 010 010011 00100 010100 00110 010101 0001000 010110 0001010 010111",
        // vertical c0 filter 0 taps se + u(6): int 0, frac 0 + k (k = 0..5)
        "1 000000 1 000001 1 000010 1 000011 1 000100 1 000101",
        // vertical c0 filter 1 taps se + u(6): int 1, frac 10 + k (k = 0..5)
        "010 001010 010 001011 010 001100 010 001101 010 001110 010 001111",
        // vertical c1 filter 0 taps se + u(6): int -1, frac 1 + k (k = 0..5)
        "011 000001 011 000010 011 000011 011 000100 011 000101 011 000110",
        // vertical c1 filter 1 taps se + u(6): int 0, frac 11 + k (k = 0..5)
        "1 001011 1 001100 1 001101 1 001110 1 001111 1 010000",
        // vertical c2 filter 0 taps se + u(6): int -2, frac 2 + k (k = 0..5)
        "00101 000010 00101 000011 00101 000100 00101 000101 00101 000110 00101 000111",
        // vertical c2 filter 1 taps se + u(6): int -1, frac 12 + k (k = 0..5)
        "011 001100 011 001101 011 001110 011 001111 011 010000 011 010001",
    };
    Decoder decoder;
    const auto d = decoder.Decode(bits.bytes);
    ASSERT_EQ(d.result, bits.payload_bits) << decoder.messages;
    const rpu_header_t& h = *d.header;
    EXPECT_EQ(h.seq.spatial_resampling_filter_flag, 1);
    EXPECT_EQ(h.seq.spatial_resampling_explicit_filter_flag, 1);
    EXPECT_EQ(h.seq.spatial_filter_log2_denom, 6);
    EXPECT_EQ(h.spatial_resampling_mode_h, 1);
    EXPECT_EQ(h.spatial_resampling_mode_v, 1);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(h.spatial_filter_idc_h[c], c == 0 ? 7 : 0);
        EXPECT_EQ(h.spatial_filter_idc_v[c], c == 0 ? 7 : 0);
    }
    const rpu_partition_t& p = d.partitions[0];
    EXPECT_EQ(p.spatial_value[0], 100u);
    EXPECT_EQ(p.spatial_value[1], 3000u);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        for (int k = 0; k < 8; ++k) ExpectCoef(p.spatial_h[c][k], k - 4 + c, static_cast<uint32_t>(8 * c + k));
        // Mode 1 codes two vertical filters per component, the component's pair together.
        for (int s = 0; s < 2; ++s) {
            for (int k = 0; k < 6; ++k) ExpectCoef(p.spatial_v[s][c][k], s - c, static_cast<uint32_t>(10 * s + c + k));
        }
    }
}

TEST(HandCodedRpu, PartitionsPredictFromTheOnesThatCodedTheirSets) {
    const Bits bits = {
        "000010",                // rpu_type u(6) = 2
        "00000000000",           // rpu_format u(11) = 0
        "0001",                  // vdr_rpu_profile u(4) = 1
        "0001",                  // vdr_rpu_level u(4) = 1
        "1",                     // vdr_seq_info_present_flag = 1
        "0",                     // chroma_resampling_explicit_filter_flag = 0
        "00",                    // coefficient_data_type u(2) = 0
        "00101",                 // coefficient_log2_denom ue = 4
        "01",                    // vdr_rpu_normalized_idc u(2) = 1
        "0",                     // bl_video_full_range_flag = 0
        "011",                   // bl_bit_depth ue = 2 (+8)
        "011",                   // el_bit_depth ue = 2 (+8)
        "00101",                 // vdr_bit_depth ue = 4 (+8)
        "0",                     // spatial_resampling_filter_flag = 0
        "000",                   // reserved_zero_3bits u(3) = 0
        "0",                     // el_spatial_resampling_filter_flag = 0
        "1",                     // disable_residual_flag = 1
        "0",                     // vdr_dm_metadata_present_flag = 0
        "0",                     // use_prev_vdr_rpu_flag = 0
        "1",                     // vdr_rpu_id ue = 0
        "1",                     // mapping_color_space ue = 0
        "1",                     // mapping_chroma_format_idc ue = 0
        "1",                     // num_pivots[0] ue = 0 (+2)
        "0000000000 1111111111", // pred_pivot_value[0] u(10) = 0, 1023
        "1",                     // num_pivots[1] ue = 0 (+2)
        "0000000000 1111111111", // pred_pivot_value[1] u(10) = 0, 1023
        "1",                     // num_pivots[2] ue = 0 (+2)
        "0000000000 1111111111", // pred_pivot_value[2] u(10) = 0, 1023
        "011 1",                 // num_x_partitions ue = 2 (+1), num_y_partitions ue = 0 (+1)
        "1",                     // partition_info_idc ue = 0 (3 + 1 >= 3)
        "1",                     // p0 c0: mapping_idc ue = 0 (polynomial)
        "1 0",                   // poly_order ue = 0 (+1), linear_interp_flag = 0
        "1 0000 010 0000",       // coef 0 + 0/2^4, 1 + 0/2^4
        "1",                     // p0 c1: mapping_idc ue = 0 (polynomial)
        "1 0",                   // poly_order ue = 0 (+1), linear_interp_flag = 0
        "1 0001 010 0000",       // coef 0 + 1/2^4, 1 + 0/2^4
        "1",                     // p0 c2: mapping_idc ue = 0 (polynomial)
        "1 0",                   // poly_order ue = 0 (+1), linear_interp_flag = 0
        "1 0010 010 0000",       // coef 0 + 2/2^4, 1 + 0/2^4
        "1 0",                   // p1 c0: mapping_idc ue = 0, mapping_param_pred_flag = 0 (one earlier coder)
        "1 0 1 1000 010 0100",   // poly_order 1, linear_interp_flag 0, coef 0 + 8/16, 1 + 4/16
        "1 1",                   // p1 c1: mapping_idc 0, pred flag 1: from partition 0, no distance
        "1 1",                   // p1 c2: mapping_idc 0, pred flag 1
        "1 1 1",                 // p2 c0: mapping_idc 0, pred flag 1, two earlier coders: distance ue = 0, partition 1
        "1 1",                   // p2 c1: mapping_idc 0, pred flag 1 (one earlier coder: partition 0)
        "1 0",                   // p2 c2: mapping_idc 0, pred flag 0: its own set
        "1 0 011 1111 00100 0000", // poly_order 1, linear_interp_flag 0, coef -1 + 15/16, 2 + 0/16
    };
    // Three partitions need the context of level row 1.
    Decoder decoder(rpu_decoder_config_t{1, 1, 0, 0, 0, 0, 0, 0});
    const auto d = decoder.Decode(bits.bytes);
    ASSERT_EQ(d.result, bits.payload_bits) << decoder.messages;
    ASSERT_EQ(d.header->num_x_partitions, 3);
    ASSERT_EQ(d.header->num_y_partitions, 1);
    EXPECT_EQ(d.header->partition_info_idc, 0);
    const rpu_partition_t* p = d.partitions;
    for (int c = 0; c < 3; ++c) {
        ExpectRef(p[0].mapping[c][0].ref, 0, 0, 0);
        ExpectCoef(p[0].poly[c][0].coef[0], 0, static_cast<uint32_t>(c));
    }
    ExpectRef(p[1].mapping[0][0].ref, 0, 0, 1);
    ExpectCoef(p[1].poly[0][0].coef[0], 0, 8);
    ExpectCoef(p[1].poly[0][0].coef[1], 1, 4);
    ExpectRef(p[1].mapping[1][0].ref, 1, 0, 0);
    ExpectRef(p[1].mapping[2][0].ref, 1, 0, 0);
    ExpectRef(p[2].mapping[0][0].ref, 1, 1, 1); // distance 0 + 1 back: partition 1's own set
    ExpectRef(p[2].mapping[1][0].ref, 1, 0, 0);
    ExpectRef(p[2].mapping[2][0].ref, 0, 0, 2);
    ExpectCoef(p[2].poly[2][0].coef[0], -1, 15);
    ExpectCoef(p[2].poly[2][0].coef[1], 2, 0);
}

TEST(HandCodedRpu, FloatCodedCoefficientsKeepTheirBits) {
    const Bits bits = {
        "000010",                // rpu_type u(6) = 2
        "00000000000",           // rpu_format u(11) = 0
        "0000",                  // vdr_rpu_profile u(4) = 0
        "0000",                  // vdr_rpu_level u(4) = 0
        "1",                     // vdr_seq_info_present_flag = 1
        "0",                     // chroma_resampling_explicit_filter_flag = 0
        "01",                    // coefficient_data_type u(2) = 1
        "01",                    // vdr_rpu_normalized_idc u(2) = 1
        "0",                     // bl_video_full_range_flag = 0
        "011",                   // bl_bit_depth ue = 2 (+8)
        "011",                   // el_bit_depth ue = 2 (+8)
        "00101",                 // vdr_bit_depth ue = 4 (+8)
        "0",                     // spatial_resampling_filter_flag = 0
        "000",                   // reserved_zero_3bits u(3) = 0
        "0",                     // el_spatial_resampling_filter_flag = 0
        "1",                     // disable_residual_flag = 1
        "0",                     // vdr_dm_metadata_present_flag = 0
        "0",                     // use_prev_vdr_rpu_flag = 0
        "1",                     // vdr_rpu_id ue = 0
        "1",                     // mapping_color_space ue = 0
        "1",                     // mapping_chroma_format_idc ue = 0
        "1",                     // num_pivots[0] ue = 0 (+2)
        "0000000000 1111111111", // pred_pivot_value[0] u(10) = 0, 1023
        "1",                     // num_pivots[1] ue = 0 (+2)
        "0000000000 1111111111", // pred_pivot_value[1] u(10) = 0, 1023
        "1",                     // num_pivots[2] ue = 0 (+2)
        "0000000000 1111111111", // pred_pivot_value[2] u(10) = 0, 1023
        "1 1",                   // num_x_partitions, num_y_partitions ue = 0 (+1)
        "1 010",                 // p0 c0: mapping_idc 0, poly_order ue = 1 (+1): three coefficients
        // coef u(32) floats 0.125, 0.75, 0.0625
        "00111110000000000000000000000000 00111111010000000000000000000000 00111101100000000000000000000000",
        "011", // p0 c1: mapping_idc ue = 2 (method 2)
        // coef u(32) floats [0.5, -0.25, 1.5]
        "00111111000000000000000000000000 10111110100000000000000000000000 00111111110000000000000000000000",
        "00000000000000000000000000000000 11000000010000000000000000000000", // coef u(32) floats [0.0, -3.0]
        "1 1 1", // p0 c2: mapping_idc 0, poly_order 1, linear_interp_flag 1
        // values at the start and end pivots, u(32) floats -0.5, 0.5 (last interval)
        "10111111000000000000000000000000 00111111000000000000000000000000",
    };
    Decoder decoder;
    const auto d = decoder.Decode(bits.bytes);
    ASSERT_EQ(d.result, bits.payload_bits) << decoder.messages;
    EXPECT_EQ(d.header->seq.coefficient_data_type, 1);
    const rpu_partition_t& p = d.partitions[0];
    EXPECT_EQ(p.poly[0][0].poly_order, 2);
    const float luma[3] = {0.125f, 0.75f, 0.0625f};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p.poly[0][0].coef[k].frac_part, FloatBits(luma[k])) << k;
    EXPECT_EQ(p.mapping[1][0].mapping_idc, 2);
    const float method2[5] = {0.5f, -0.25f, 1.5f, 0.0f, -3.0f};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(p.method2[1][0].coef[k].frac_part, FloatBits(method2[k])) << k;
    EXPECT_EQ(p.poly[2][0].poly_order, 1);
    EXPECT_EQ(p.poly[2][0].linear_interp_flag, 1);
    EXPECT_EQ(p.poly[2][0].interp_value.frac_part, FloatBits(-0.5f));
    EXPECT_EQ(p.poly[2][1].interp_value.frac_part, FloatBits(0.5f)); // the end pivot's value
}

TEST(HandCodedRpu, DisplayManagementLevelsReachTheImage) {
    const Bits bits = {
        "000010",                // rpu_type u(6) = 2
        "00000000000",           // rpu_format u(11) = 0
        "0001",                  // vdr_rpu_profile u(4) = 1
        "0000",                  // vdr_rpu_level u(4) = 0
        "1",                     // vdr_seq_info_present_flag = 1
        "0",                     // chroma_resampling_explicit_filter_flag = 0
        "00",                    // coefficient_data_type u(2) = 0
        "00101",                 // coefficient_log2_denom ue = 4
        "01",                    // vdr_rpu_normalized_idc u(2) = 1
        "0",                     // bl_video_full_range_flag = 0
        "011",                   // bl_bit_depth ue = 2 (+8)
        "011",                   // el_bit_depth ue = 2 (+8)
        "00101",                 // vdr_bit_depth ue = 4 (+8)
        "0",                     // spatial_resampling_filter_flag = 0
        "000",                   // reserved_zero_3bits u(3) = 0
        "0",                     // el_spatial_resampling_filter_flag = 0
        "1",                     // disable_residual_flag = 1
        "1",                     // vdr_dm_metadata_present_flag = 1
        "0",                     // use_prev_vdr_rpu_flag = 0
        "1",                     // vdr_rpu_id ue = 0
        "1",                     // mapping_color_space ue = 0
        "1",                     // mapping_chroma_format_idc ue = 0
        "1",                     // num_pivots[0] ue = 0 (+2)
        "0000000000 1111111111", // pred_pivot_value[0] u(10) = 0, 1023
        "1",                     // num_pivots[1] ue = 0 (+2)
        "0000000000 1111111111", // pred_pivot_value[1] u(10) = 0, 1023
        "1",                     // num_pivots[2] ue = 0 (+2)
        "0000000000 1111111111", // pred_pivot_value[2] u(10) = 0, 1023
        "1 1",                   // num_x_partitions, num_y_partitions ue = 0 (+1)
        "1",                     // p0 c0: mapping_idc ue = 0 (polynomial)
        "1 0",                   // poly_order ue = 0 (+1), linear_interp_flag = 0
        "1 0000 010 0000",       // coef 0 + 0/2^4, 1 + 0/2^4
        "1",                     // p0 c1: mapping_idc ue = 0 (polynomial)
        "1 0",                   // poly_order ue = 0 (+1), linear_interp_flag = 0
        "1 0000 010 0000",       // coef 0 + 0/2^4, 1 + 0/2^4
        "1",                     // p0 c2: mapping_idc ue = 0 (polynomial)
        "1 0",                   // poly_order ue = 0 (+1), linear_interp_flag = 0
        "1 0000 010 0000",       // coef 0 + 0/2^4, 1 + 0/2^4
        "011 010 1", // affected_dm_metadata_id ue = 2, current_dm_metadata_id ue = 1, scene_refresh_flag ue = 0
        // ycc_to_rgb_coef i(16) = [9575, 0, 13802, 9575, -1540]
        "0010010101100111 0000000000000000 0011010111101010 0010010101100111 1111100111111100",
        // ycc_to_rgb_coef i(16) = [-5348, 9575, 17610, 0]
        "1110101100011100 0010010101100111 0100010011001010 0000000000000000",
        // ycc_to_rgb_offset u(32) = [16777216, 134217728, 134217728]
        "00000001000000000000000000000000 00001000000000000000000000000000 00001000000000000000000000000000",
        // rgb_to_lms_coef i(16) = [7222, 8771, 390, 2654, 12430]
        "0001110000110110 0010001001000011 0000000110000110 0000101001011110 0011000010001110",
        // rgb_to_lms_coef i(16) = [1300, 0, 422, 15962]
        "0000010100010100 0000000000000000 0000000110100110 0011111001011010",
        // signal_eotf 65535, params 0, 0 u(16), param2 u(32) = 0
        "1111111111111111 0000000000000000 0000000000000000 00000000000000000000000000000000",
        // signal_bit_depth u(5) = 12, color_space u(2) = 0, chroma_format u(2) = 0, full_range u(2) = 1
        "01100 00 00 01",
        // source_min_pq u(12) = 7, source_max_pq u(12) = 3696, source_diagonal u(10) = 42
        "000000000111 111001110000 0000101010",
        "0001001",          // num_ext_blocks ue = 8
        "0000",             // alignment: 4 bits
        "0001000 00000101", // ext_block_length ue = 7, ext_block_level u(8) = 5
        // active area offsets u(13) = 10, 20, 8191, 40, then 4 bits to the coded length
        "0000000001010 0000000010100 1111111111111 0000000101000 0000",
        "0001001 00000110", // ext_block_length ue = 8, ext_block_level u(8) = 6
        // the four level-6 values u(16) = 1000, 1, 4000, 400
        "0000001111101000 0000000000000001 0000111110100000 0000000110010000",
        "000010010 00001001", // ext_block_length ue = 17, ext_block_level u(8) = 9
        // source_primary_index u(8) = 19, primaries i(16) = [22282, 10486, 8683, 22609, 4915, 1966, 10247, 10781]
        "00010011 0101011100001010 0010100011110110 0010000111101011 0101100001010001 0001001100110011"
        "0000011110101110 0010100000000111 0010101000011101",
        "000010110 00001010", // ext_block_length ue = 21, ext_block_level u(8) = 10
        // target_display_index u(8) = 3, target_max_pq u(12) = 2081, target_min_pq u(12) = 62,
        // target_primary_index u(8) = 19, primaries i(16) = [20971, 10813, 9830, 19660, 4915, -1638, 10247, 10781]
        "00000011 100000100001 000000111110 00010011 0101000111101011 0010101000111101 0010011001100110"
        "0100110011001100 0001001100110011 1111100110011010 0010100000000111 0010101000011101",
        "00101 00001011",                               // ext_block_length ue = 4, ext_block_level u(8) = 11
        "00000001 00000010 00000011 00000100",          // four u(8) = 1, 2, 3, 4
        "00110 00100000",                               // ext_block_length ue = 5, ext_block_level u(8) = 32
        "01001010 00010010 00110100 01010110 11110000", // five raw bytes 0x4A, 0x12, 0x34, 0x56, 0xF0
        "011 11111110",                                 // ext_block_length ue = 2, ext_block_level u(8) = 254
        "00000000 00000010",                            // dm_mode u(8) = 0, dm_version_index u(8) = 2
        "00111 11111111",                               // ext_block_length ue = 6, ext_block_level u(8) = 255
        // dm_run_mode, dm_run_version, four dm_debug u(8) = 1 .. 6
        "00000001 00000010 00000011 00000100 00000101 00000110",
    };
    Decoder decoder;
    const auto d = decoder.Decode(bits.bytes);
    ASSERT_EQ(d.result, bits.payload_bits) << decoder.messages;
    ASSERT_EQ(d.dm->num_ext_blocks, 8);
    EXPECT_EQ(d.dm->ext_blocks[5].raw, 1);
    EXPECT_EQ(d.dm->ext_blocks[8].ext_block_level, 0); // the end of the list
    EXPECT_TRUE(decoder.Warned(261));                  // levels 9, 10, 11, 32 and 254 in the first payload

    auto image = std::make_unique<dm_metadata_image_t>();
    rpu_decoder_pack_dm_metadata(d.dm, image.get());
    const std::span<const uint8_t> b = image->bytes;
    EXPECT_EQ(b[0], 0x21);
    EXPECT_EQ(dm_be::Read16(b, dm_image::kYccToRgbCoef + 2 * 4), 0xF9FC); // -1540
    EXPECT_EQ(dm_be::Read32(b, dm_image::kYccToRgbOffset + 4), 134217728u);
    EXPECT_EQ(dm_be::Read16(b, dm_image::kRgbToLmsCoef + 2 * 8), 15962);
    EXPECT_EQ(dm_be::Read16(b, dm_image::kSignalEotf), 65535);
    EXPECT_EQ(b[dm_image::kSignalBitDepth], 12);
    EXPECT_EQ(b[dm_image::kSignalFullRangeFlag], 1);
    EXPECT_EQ(dm_be::Read16(b, dm_image::kSourceMinPq), 7);
    EXPECT_EQ(dm_be::Read16(b, dm_image::kSourceMaxPq), 3696);
    EXPECT_EQ(dm_be::Read16(b, dm_image::kSourceDiagonal), 42);
    ASSERT_EQ(b[dm_image::kNumExtBlocks], 8);

    struct Block {
        uint8_t level;
        std::vector<uint8_t> payload; // the image's bytes, big-endian
    };
    const Block blocks[] = {
        {5, {0, 10, 0, 20, 0x1F, 0xFF, 0, 40}},
        {6, {0x03, 0xE8, 0, 1, 0x0F, 0xA0, 0x01, 0x90}},
        {9, {19, 0x57, 0x0A, 0x28, 0xF6, 0x21, 0xEB, 0x58, 0x51, 0x13, 0x33, 0x07, 0xAE, 0x28, 0x07, 0x2A, 0x1D}},
        {10, {3,    0x08, 0x21, 0x00, 0x3E, 19,   0x51, 0xEB, 0x2A, 0x3D, 0x26,
              0x66, 0x4C, 0xCC, 0x13, 0x33, 0xF9, 0x9A, 0x28, 0x07, 0x2A, 0x1D}},
        {11, {1, 2, 3, 4}},
        {32, {0x4A, 0x12, 0x34, 0x56, 0xF0}},
        {254, {0, 2}},
        {255, {1, 2, 3, 4, 5, 6}},
    };
    for (size_t i = 0; i < std::size(blocks); ++i) {
        SCOPED_TRACE(static_cast<int>(blocks[i].level));
        const size_t at = dm_image::BlockOffset(i);
        EXPECT_EQ(b[at + dm_image::kBlockLevel], blocks[i].level);
        ASSERT_EQ(dm_be::Read32(b, at + dm_image::kBlockLength), blocks[i].payload.size());
        for (size_t k = 0; k < blocks[i].payload.size(); ++k) {
            EXPECT_EQ(b[at + dm_image::kBlockPayload + k], blocks[i].payload[k]) << k;
        }
    }
}

} // namespace
