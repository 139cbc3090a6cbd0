/*
 * Checks conversion between float and 16-bit half precision in both directions, first against
 * fixed bit patterns and then by a round trip over the finite halves.
 */
#include "dmlib/colour/half_float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct HalfCase {
    float value;
    uint16_t bits;
};

// Values from the binary16 definition: largest normal, smallest normal and subnormal, rounding ties to even.
constexpr HalfCase kHalfCases[] = {
    {0.0f, 0x0000},          {-0.0f, 0x8000},       {1.0f, 0x3C00},          {-2.0f, 0xC000},
    {65504.0f, 0x7BFF},      {65520.0f, 0x7C00},    {6.1035156e-5f, 0x0400}, {5.9604645e-8f, 0x0001},
    {2.9802322e-8f, 0x0000}, {1.00048828f, 0x3C00}, {1.00146484f, 0x3C02},   {0.333333f, 0x3555},
};

TEST(HalfFloat, EncodesPublishedBitPatternsWithTiesToEven) {
    // 1.00048828 is 1 + 2^-11, midway between 0x3C00 and 0x3C01, so it takes the even 0x3C00.
    for (const HalfCase& c : kHalfCases) EXPECT_EQ(dm_half::FromFloat(c.value), c.bits) << c.value;
    EXPECT_EQ(dm_half::FromFloat(std::numeric_limits<float>::infinity()), 0x7C00);
    EXPECT_TRUE(std::isnan(dm_half::ToFloat(dm_half::FromFloat(std::nanf("")))));
}

TEST(HalfFloat, EveryFiniteHalfSurvivesARoundTrip) {
    for (uint32_t bits = 0; bits < 0x10000u; ++bits) {
        // An exponent field of all ones marks infinity or NaN, not a finite value.
        if ((bits & 0x7C00u) == 0x7C00u) continue;
        EXPECT_EQ(dm_half::FromFloat(dm_half::ToFloat(static_cast<uint16_t>(bits))), bits);
    }
}

} // namespace
