#include "engine/cache/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace spx {
namespace {

constexpr char kCheck[] = "123456789";
constexpr uint32_t kMpeg2Check = 0x0376E6E7; // the published check value of CRC-32/MPEG-2

TEST(Crc32, MatchesTheMpeg2CheckValueAndContinuesAcrossSplits) {
    EXPECT_EQ(crc32_update(0, kCheck, 9), kMpeg2Check);
    for (size_t split = 0; split <= 9; ++split) {
        SCOPED_TRACE(split);
        const uint32_t head = crc32_update(0, kCheck, split);
        EXPECT_EQ(crc32_update(~head, kCheck + split, 9 - split), kMpeg2Check);
    }
}

// Eight bytes at a time must agree with one byte at a time, which the check value above pins down.
TEST(Crc32, LongInputsAgreeWithTheBytewiseRegister) {
    std::vector<uint8_t> bytes(1832 + 7);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 151 + (i >> 5));
    for (size_t length : {size_t(8), size_t(15), size_t(16), size_t(1832), bytes.size()}) {
        uint32_t bytewise = crc32_update(0, nullptr, 0); // the register before any byte
        for (size_t i = 0; i < length; ++i) bytewise = crc32_update(~bytewise, &bytes[i], 1);
        EXPECT_EQ(crc32_update(0, bytes.data(), length), bytewise) << length;
    }
}

TEST(Crc32, EmptyInputGivesTheComplementOfTheSeed) {
    const uint32_t seeds[] = {0, 0xFFFFFFFFu, 0x12345678u};
    for (uint32_t seed : seeds) EXPECT_EQ(crc32_update(seed, kCheck, 0), ~seed);
}

} // namespace
} // namespace spx
