/*
 * Checks the shaping functions, power curves for luma and chroma that a record holds in numbered
 * slots. Shaped fills a zeroed record with an order and flags, and dm_select_shaping_functions
 * then chooses the slot functions and constants; dm_shape runs one slot on one value. Selection
 * has to come first, since dm_shape reads what it left in the record. Luma is shaped from 0
 * upwards, while chroma is shaped around a centre that is 0.5 or 0 depending on the slot.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dmlib/colour/shaping.h"
#include "dmlib/config/dm_config.h"

namespace {

// The default of 31 sets all five shaping flags, so slots 0 to 13 are filled unless the order
// rules shaping out.
__control_config_t Shaped(float order, int32_t flags = 31) {
    __control_config_t c{};
    c.shapeOrder = order;
    c.shapeFlag = flags;
    dm_select_shaping_functions(&c);
    return c;
}

// Slot numbers of the forward and inverse functions of each pair.
constexpr int32_t kLumaForward = 0, kChromaForward = 1, kLumaInverse = 4, kChromaInverse = 5, kDmChromaInverse = 9,
                  kCentredForward = 12;

TEST(TransferShaping, OrderPicksTheForms) {
    struct Row {
        float order;
        dm_shaping_fn luma_forward;
        dm_shaping_fn chroma_inverse;
    };
    const Row rows[] = {
        {1.0f, &dm_noop, &dm_noop},
        {1.005f, &dm_noop, &dm_noop},
        {1.5f, &dm_shape_luma_forward, &dm_shape_chroma_inverse},
        {2.0f, &dm_shape_luma_forward_sq, &dm_shape_chroma_inverse_sq},
        {2.5f, &dm_shape_luma_forward_sq, &dm_shape_chroma_inverse_sq}, // the integer part decides
        {3.0f, &dm_shape_luma_forward, &dm_shape_chroma_inverse},
    };
    for (const Row& row : rows) {
        const __control_config_t c = Shaped(row.order);
        EXPECT_EQ(c.shaping_slots[kLumaForward], row.luma_forward) << row.order;
        EXPECT_EQ(c.shaping_slots[kChromaInverse], row.chroma_inverse) << row.order;
    }
    const __control_config_t c = Shaped(1.5f);
    // k1 is 2^(p - 1) for order p, which keeps the ends of the chroma range in place: a distance
    // of 0.5 becomes 2^(p - 1) x 2^-p = 0.5. k2 is its reciprocal, for the way back.
    EXPECT_FLOAT_EQ(c.shaping_constants.k1, std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(c.shaping_constants.k2, 1 / std::sqrt(2.0f));
}

TEST(TransferShaping, PowerLawValues) {
    const __control_config_t c = Shaped(1.5f);
    EXPECT_NEAR(dm_shape(c, kLumaForward, 0.25f), 0.125f, 1e-6f);
    EXPECT_NEAR(dm_shape(c, kLumaInverse, 0.125f), 0.25f, 1e-6f);
    // The distance from the centre is 0.25 and 0.25^1.5 is 0.125, so the result is about 0.677;
    // the same distance below the centre mirrors it to about 0.323.
    EXPECT_NEAR(dm_shape(c, kChromaForward, 0.75f), 0.5f + std::sqrt(2.0f) * 0.125f, 1e-6f);
    EXPECT_NEAR(dm_shape(c, kChromaForward, 0.25f), 0.5f - std::sqrt(2.0f) * 0.125f, 1e-6f);
    EXPECT_EQ(dm_shape(c, kChromaForward, 0.5f), 0.5f);
    const __control_config_t sq = Shaped(2.0f);
    EXPECT_EQ(dm_shape(sq, kLumaForward, 0.5f), 0.25f);
    // At order 2 the factor k1 is 2, so 0.75 gives 0.5 + 2 x 0.25^2. The centred slot on the next
    // line takes the distance itself and has to keep its sign, which squaring alone would lose.
    EXPECT_EQ(dm_shape(sq, kChromaForward, 0.75f), 0.625f);
    EXPECT_EQ(dm_shape(sq, kCentredForward, -0.25f), -0.125f);
}

TEST(TransferShaping, InversesUndoTheirForwardForms) {
    // Orders 2.0 and 2.7 have integer part 2 and use the square forms; the others use the general
    // power.
    for (float order : {1.3f, 1.5f, 2.0f, 2.7f, 3.0f}) {
        const __control_config_t c = Shaped(order);
        for (float x : {0.0f, 0.01f, 0.2f, 0.5f, 0.9f, 1.0f}) {
            EXPECT_NEAR(dm_shape(c, kLumaInverse, dm_shape(c, kLumaForward, x)), x, 2e-5f) << order << " " << x;
            // Chroma shaping is centred: forward around 0.5, inverse on centred values.
            const float centred = dm_shape(c, kChromaForward, x) - 0.5f;
            EXPECT_NEAR(dm_shape(c, kChromaInverse, centred) + 0.5f, x, 2e-5f) << order << " " << x;
            // Slots 12 and 9 take and return centred values, so 0.5 comes off both the input and
            // the expected result.
            EXPECT_NEAR(dm_shape(c, kDmChromaInverse, dm_shape(c, kCentredForward, x - 0.5f)), x - 0.5f, 2e-5f);
        }
    }
}

TEST(TransferShaping, ConstantsBelongToTheirRecord) {
    const __control_config_t first = Shaped(1.3f);
    // Taken before the second record exists and compared after it, so constants kept in shared
    // storage would make the test fail.
    const float before = dm_shape(first, kChromaForward, 0.8f);
    const __control_config_t second = Shaped(1.8f);
    EXPECT_EQ(dm_shape(first, kChromaForward, 0.8f), before);
    // 0.8 lies 0.3 from the centre, which order 1.3 shapes to about 0.757.
    EXPECT_NEAR(before, 0.5f + std::pow(2.0f, 0.3f) * std::pow(0.3f, 1.3f), 1e-5f);
    EXPECT_NEAR(dm_shape(second, kChromaForward, 0.8f), 0.5f + std::pow(2.0f, 0.8f) * std::pow(0.3f, 1.8f), 1e-5f);
}

TEST(TransferShaping, FlagsChooseTheSlots) {
    struct Row {
        int32_t flags;
        int32_t disable_luma, disable_chroma;
        uint16_t shaped; // bit n: slot n is not empty
    };
    // The five single-flag masks do not overlap and together make 0x3FFF. Disabling composer
    // output luma shaping empties slots 8 and 13, and disabling chroma empties slots 9 and 12.
    const Row rows[] = {
        {31, 0, 0, 0x3FFF},           {kDmShapeComposerLuma, 0, 0, 0x0011}, {kDmShapeComposerChroma, 0, 0, 0x0022},
        {kDmShapeMmr, 0, 0, 0x00CC},  {kDmShapeDmLuma, 0, 0, 0x2500},       {kDmShapeDmChroma, 0, 0, 0x1A00},
        {31, 1, 0, 0x3FFF & ~0x2100}, {31, 0, 1, 0x3FFF & ~0x1200},
    };
    for (const Row& row : rows) {
        __control_config_t c{};
        c.shapeOrder = 1.5f;
        c.shapeFlag = row.flags;
        c.disable_composer_output_luma_shaping = row.disable_luma;
        c.disable_composer_output_chroma_shaping = row.disable_chroma;
        dm_select_shaping_functions(&c);
        for (int32_t slot = 0; slot < kDmShapingSlotCount; ++slot) {
            // An unused slot holds dm_noop, not null. The test works both ways: a slot inside the
            // mask must be filled and one outside it must not.
            EXPECT_EQ(c.shaping_slots[slot] != &dm_noop, ((row.shaped >> slot) & 1) != 0)
                << "flags " << row.flags << " slot " << slot;
        }
    }
}

TEST(TransferShaping, OrdersBelowOneShapeAndTheRecordKeepsThem) {
    // The files allow orders from 0 to 2. Order 0.5: x^0.5 forward, x^2 back, k1 = 2^-0.5, k2 = 2^0.5.
    const __control_config_t half = Shaped(0.5f);
    EXPECT_EQ(half.shapeOrder, 0.5f);
    EXPECT_EQ(half.shaping_slots[kLumaForward], &dm_shape_luma_forward);
    EXPECT_NEAR(dm_shape(half, kLumaForward, 0.25f), 0.5f, 1e-5f);
    EXPECT_NEAR(dm_shape(half, kLumaInverse, 0.5f), 0.25f, 1e-5f);
    EXPECT_NEAR(half.shaping_constants.k1, 0.70710678f, 1e-6f);
    EXPECT_NEAR(dm_shape(half, kChromaForward, 0.75f), 0.5f + 0.70710678f * 0.5f, 1e-5f); // k1 0.25^0.5
    // Orders without an inverse power shape nothing, and the record still holds what it was given.
    for (float order : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        const __control_config_t c = Shaped(order);
        // NaN never compares equal to itself, so that order needs the second condition.
        EXPECT_TRUE(c.shapeOrder == order || (std::isnan(order) && std::isnan(c.shapeOrder))) << order;
        for (int32_t slot = 0; slot < kDmShapingSlotCount; ++slot) EXPECT_EQ(c.shaping_slots[slot], &dm_noop) << slot;
        // Order 0 has no reciprocal, yet the stored value must still be finite.
        EXPECT_TRUE(std::isfinite(c.shaping_constants.inverse_order)) << order;
    }
    // The smallest orders raise to powers far past the float range: values that every slot takes (in [0, 1],
    // centred chroma within 0.5) still come out finite, x^(1/p) of 0.5 as 0 (2^-1000000).
    const __control_config_t tiny = Shaped(1e-6f);
    for (int32_t slot = 0; slot < kDmShapingSlotCount; ++slot)
        for (float x : {0.0f, 1e-4f, 0.1f, 0.25f, 0.5f}) EXPECT_TRUE(std::isfinite(dm_shape(tiny, slot, x))) << slot;
    EXPECT_EQ(dm_shape(tiny, kLumaInverse, 0.5f), 0.0f);
    const __control_config_t c = Shaped(1.5f);
    // A negative base under a fractional power would give NaN, so luma below 0 must come out as 0.
    // A NaN chroma input must come out as the centre.
    EXPECT_EQ(dm_shape(c, kLumaForward, -1.0f), 0.0f);
    EXPECT_EQ(dm_shape(c, kChromaForward, std::numeric_limits<float>::quiet_NaN()), 0.5f);
}

} // namespace
