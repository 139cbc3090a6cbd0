#include "engine/cache/lut_keys.h"

#include <gtest/gtest.h>

#include <cstring>

namespace spx {
namespace {

// The CRC is affine over GF(2): flipping bytes changes it by a value that depends only on the flipped bits.
// Flipping the first byte and then the last four bytes by a solved mask gives a record of equal CRC.
uint32_t CrcDelta(const uint8_t* flip, size_t length) {
    uint8_t zero[64] = {};
    return crc32_update(0, flip, length) ^ crc32_update(0, zero, length);
}

// Finds the mask of the last four bytes whose CRC change is `target`, by elimination over the 32 unit masks
// (a basis indexed by the leading bit of its CRC change).
uint32_t SolveTailMask(size_t length, uint32_t target) {
    uint32_t basisDelta[32] = {}, basisMask[32] = {};
    for (int bit = 0; bit < 32; ++bit) {
        uint8_t flip[64] = {};
        uint32_t mask = 1u << bit;
        std::memcpy(flip + length - 4, &mask, 4);
        uint32_t delta = CrcDelta(flip, length);
        for (int lead = 31; lead >= 0 && delta; --lead) {
            if (!((delta >> lead) & 1)) continue;
            if (!basisDelta[lead]) {
                basisDelta[lead] = delta;
                basisMask[lead] = mask;
                break;
            }
            delta ^= basisDelta[lead];
            mask ^= basisMask[lead];
        }
    }
    uint32_t mask = 0;
    for (int lead = 31; lead >= 0; --lead) {
        if (!((target >> lead) & 1)) continue;
        EXPECT_NE(basisDelta[lead], 0u) << "the tail does not span the CRC";
        target ^= basisDelta[lead];
        mask ^= basisMask[lead];
    }
    return mask;
}

TEST(LutKeys, RecordsThatDifferAreDifferentKeysEvenWhenTheirCrcsCollide) {
    DmOeotfKey a, b;
    a.Get() = {1, 2, 2.2f, 2.4f};
    b = a;
    uint8_t flip[sizeof(__dm_oeotf_key_t)] = {0x01};
    const uint32_t tail = SolveTailMask(sizeof(flip), CrcDelta(flip, sizeof(flip)));
    std::memcpy(flip + sizeof(flip) - 4, &tail, 4);
    auto* bytes = reinterpret_cast<uint8_t*>(b.Data());
    for (size_t i = 0; i < sizeof(flip); ++i) bytes[i] ^= flip[i];

    ASSERT_NE(std::memcmp(&a.Get(), &b.Get(), sizeof(__dm_oeotf_key_t)), 0);
    EXPECT_EQ(a.Crc(), b.Crc());
    EXPECT_FALSE(a == b);
}

TEST(LutKeys, ComboKeysAreEqualExactlyWhenBothCrcsAre) {
    struct Case {
        combo_key_t a, b;
        bool equal;
    };
    const Case cases[] = {
        {{1, 2}, {1, 2}, true},
        {{1, 2}, {1, 3}, false},
        {{1, 2}, {4, 2}, false},
        {{1, 2}, {2, 1}, false},
    };
    for (const Case& c : cases) {
        ComboKey a, b;
        a.Get() = c.a;
        b.Get() = c.b;
        EXPECT_EQ(a == b, c.equal) << c.a.dm_ocsc_crc << "," << c.a.composer_crc;
    }
}

TEST(LutKeys, CopiesOwnTheirRecordAndHashLikeIt) {
    ComposerKey original;
    original.Get().length = 820;
    original.Get().composer[3] = 7;
    ComposerKey copy(original);
    EXPECT_TRUE(copy == original);
    EXPECT_EQ(copy.Crc(), crc32_update(0, &original.Get(), sizeof(__composer_key_t)));
    EXPECT_EQ(copy.Hash(), uint64_t(copy.Crc()));

    copy.Get().composer[3] = 8;
    EXPECT_EQ(original.Get().composer[3], 7);
    EXPECT_FALSE(copy == original);
    original = copy;
    EXPECT_TRUE(copy == original);
    EXPECT_NE(&copy.Get(), &original.Get());
}

TEST(LutKeys, AContextWordSeparatesOtherwiseEqualKeys) {
    DmIcscKey a, b;
    const uint32_t plain = a.Crc();
    EXPECT_EQ(plain, crc32_update(0, &a.Get(), sizeof(__dm_icsc_key_t)));
    b.SetContext(0x5A5A0001u);
    EXPECT_FALSE(a == b);
    EXPECT_NE(a.Crc(), b.Crc());
    a.SetContext(0x5A5A0001u);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.Crc(), b.Crc());
}

// The CRC is kept once computed; every way of changing a key must give the CRC of what it now holds.
TEST(LutKeys, TheCrcFollowsEveryChangeAfterItWasAskedFor) {
    struct Case {
        const char* change;
        void (*apply)(DmOeotfKey& key, const DmOeotfKey& other);
    };
    const Case cases[] = {
        {"written through Get", [](DmOeotfKey& key, const DmOeotfKey&) { key.Get().teotf = 9; }},
        {"written through Data", [](DmOeotfKey& key, const DmOeotfKey&) { key.Data()->gamma = 1.5f; }},
        {"assigned", [](DmOeotfKey& key, const DmOeotfKey& other) { key = other; }},
        {"given a context", [](DmOeotfKey& key, const DmOeotfKey&) { key.SetContext(0x00C0FFEEu); }},
    };
    for (const Case& c : cases) {
        DmOeotfKey key, other;
        other.Get() = {3, 1, 2.0f, 2.6f};
        const uint32_t before = key.Crc();
        c.apply(key, other);
        const DmOeotfKey& view = key;
        uint32_t expected = crc32_update(0, &view.Get(), sizeof(__dm_oeotf_key_t));
        const uint32_t context = view.Context();
        if (context != 0) expected = crc32_update(~expected, &context, sizeof(context));
        EXPECT_NE(view.Crc(), before) << c.change;
        EXPECT_EQ(view.Crc(), expected) << c.change;
        EXPECT_EQ(DmOeotfKey(view).Crc(), expected) << c.change;
    }
}

} // namespace
} // namespace spx
