// The bit reader: Exp-Golomb codes, signed fields, alignment, the RPU's last byte and reads past it.
#include <gtest/gtest.h>

#include <vector>

#include "dmlib/rpu/rpu_bit_reader.h"

namespace {

// Packs a string of '0' and '1' into bytes, most significant bit first, then appends `tail`.
std::vector<uint8_t> Bits(const char* bits, std::vector<uint8_t> tail = {0x80}) {
    std::vector<uint8_t> bytes;
    int n = 0;
    for (const char* c = bits; *c; ++c) {
        if (*c != '0' && *c != '1') continue;
        if (n % 8 == 0) bytes.push_back(0);
        if (*c == '1') bytes.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
        ++n;
    }
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

TEST(BitReaderTest, ExpGolombCodesReadTheirValues) {
    rpu_bit_reader_t r;
    const std::vector<uint8_t> ue = Bits("1 010 011 00100 000000011111111");
    rpu_bits_init(&r, ue);
    for (uint32_t expected : {0u, 1u, 2u, 3u, 254u}) EXPECT_EQ(rpu_read_ue(&r), expected);
    EXPECT_EQ(r.bits_read, 1u + 3 + 3 + 5 + 15);

    const std::vector<uint8_t> se = Bits("1 010 011 00100 00101");
    rpu_bits_init(&r, se);
    for (int32_t expected : {0, 1, -1, 2, -2}) EXPECT_EQ(rpu_read_se(&r), expected);
    EXPECT_FALSE(r.overrun);
}

TEST(BitReaderTest, FixedFieldsAndAlignment) {
    rpu_bit_reader_t r;
    const std::vector<uint8_t> bytes = {0xB5, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xF0, 0x80};
    rpu_bits_init(&r, bytes);
    EXPECT_EQ(rpu_read_bits(&r, 3), 0b101u);
    EXPECT_EQ(rpu_read_signed_bits(&r, 5), -11); // 10101
    EXPECT_EQ(rpu_read_bits(&r, 32), 0x12345678u);
    EXPECT_EQ(rpu_read_flag(&r), 1u);
    rpu_byte_align(&r);
    EXPECT_EQ(r.bits_read, 48u);
    EXPECT_EQ(rpu_read_signed_bits(&r, 16), static_cast<int16_t>(0xF080));
    EXPECT_EQ(rpu_bits_remaining(&r), 0);
}

TEST(BitReaderTest, ReadingPastTheLastByteGivesZeroAndMarksTheReader) {
    rpu_bit_reader_t r;
    // A trailing zero byte is not part of the RPU: the last byte is the one with the stop bit.
    const std::vector<uint8_t> bytes = {0xFF, 0x80, 0x00};
    rpu_bits_init(&r, bytes);
    EXPECT_EQ(rpu_bits_remaining(&r), 16);
    EXPECT_EQ(rpu_read_bits(&r, 12), 0xFF8u);
    EXPECT_FALSE(r.overrun);
    EXPECT_EQ(rpu_read_bits(&r, 5), 0u); // 4 bits left
    EXPECT_TRUE(r.overrun);
    EXPECT_EQ(rpu_read_ue(&r), 0u);
    EXPECT_LT(rpu_bits_remaining(&r), 0);

    // A prefix of zeros that runs off the end is no code.
    const std::vector<uint8_t> zeros = {0x00, 0x00, 0x01};
    rpu_bits_init(&r, zeros);
    EXPECT_EQ(rpu_read_ue(&r), 0u);
    EXPECT_TRUE(r.overrun);

    rpu_bits_init(&r, {});
    EXPECT_EQ(rpu_read_bits(&r, 1), 0u);
    EXPECT_TRUE(r.overrun);
}

} // namespace
