#include "dmlib/colour/shaping.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "dmlib/colour/colour_math.h"

namespace {

// fast_powf is defined for finite x >= 0; a NaN becomes 0 and anything larger than the largest float is held there.
float pow_base(float x) {
    return std::min(std::max(0.0f, x), FLT_MAX);
}

float signum(float x) {
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
}

// Orders within this distance of 1 shape nothing.
constexpr float kNoShapingTolerance = 0.01f;
// The order that stands in for one that has no inverse (0, a negative order or NaN): no shaping. The record
// keeps the order it was given.
constexpr float kNeutralOrder = 1.0f;

} // namespace

dm_shaping_constants_t dm_shaping_constants(float order) {
    const float half_to_minus_p = std::pow(0.5f, -order);
    const float half_to_p = std::pow(0.5f, order);
    return {order, 1.0f / order, half_to_minus_p * 0.5f, 2.0f * half_to_p};
}

float dm_noop(float x, const dm_shaping_constants_t&) {
    return x;
}

float dm_shape_luma_forward(float x, const dm_shaping_constants_t& k) {
    return fast_powf(pow_base(x), k.order);
}

float dm_shape_luma_inverse(float x, const dm_shaping_constants_t& k) {
    return fast_powf(pow_base(x), k.inverse_order);
}

float dm_shape_chroma_forward(float x, const dm_shaping_constants_t& k) {
    if (std::isnan(x)) return 0.5f;
    const float d = x - 0.5f;
    return 0.5f + signum(d) * k.k1 * fast_powf(pow_base(std::fabs(d)), k.order);
}

float dm_shape_chroma_inverse(float x, const dm_shaping_constants_t& k) {
    if (std::isnan(x)) return 0.0f;
    return signum(x) * fast_powf(pow_base(k.k2 * std::fabs(x)), k.inverse_order);
}

float dm_shape_chroma_forward_centred(float x, const dm_shaping_constants_t& k) {
    if (std::isnan(x)) return 0.0f;
    return signum(x) * k.k1 * fast_powf(pow_base(std::fabs(x)), k.order);
}

float dm_shape_luma_forward_sq(float x, const dm_shaping_constants_t&) {
    return x * x;
}

float dm_shape_luma_inverse_sq(float x, const dm_shaping_constants_t&) {
    return fast_powf(pow_base(x), 0.5f);
}

float dm_shape_chroma_forward_sq(float x, const dm_shaping_constants_t&) {
    if (std::isnan(x)) return 0.5f;
    const float d = x - 0.5f;
    return 0.5f + signum(d) * 2.0f * d * d;
}

float dm_shape_chroma_inverse_sq(float x, const dm_shaping_constants_t&) {
    if (std::isnan(x)) return 0.0f;
    return signum(x) * fast_powf(pow_base(std::fabs(x / 4.0f + x / 4.0f)), 0.5f);
}

float dm_shape_chroma_forward_centred_sq(float x, const dm_shaping_constants_t&) {
    if (std::isnan(x)) return 0.0f;
    return signum(x) * 2.0f * x * x;
}

void dm_select_shaping_functions(__control_config_t* config) {
    // Orders between 0 and 1 (the files allow [0, 2]) shape as given; only an order without an inverse power
    // needs a stand-in.
    const float order = config->shapeOrder > 0.0f ? config->shapeOrder : kNeutralOrder;

    std::fill(std::begin(config->shaping_slots), std::end(config->shaping_slots), &dm_noop);
    config->shaping_constants = dm_shaping_constants(order);
    if (std::fabs(order - 1.0f) <= kNoShapingTolerance) return;

    // The squaring forms serve every order whose integer part is 2.
    const bool square = static_cast<int32_t>(order) == 2;
    const dm_shaping_fn luma_forward = square ? &dm_shape_luma_forward_sq : &dm_shape_luma_forward;
    const dm_shaping_fn luma_inverse = square ? &dm_shape_luma_inverse_sq : &dm_shape_luma_inverse;
    const dm_shaping_fn chroma_forward = square ? &dm_shape_chroma_forward_sq : &dm_shape_chroma_forward;
    const dm_shaping_fn chroma_inverse = square ? &dm_shape_chroma_inverse_sq : &dm_shape_chroma_inverse;
    const dm_shaping_fn chroma_centred =
        square ? &dm_shape_chroma_forward_centred_sq : &dm_shape_chroma_forward_centred;

    struct SlotRule {
        int32_t bit;
        dm_shaping_fn function;
    };
    // Slots 0-3 shape the composer's input (luma, chroma, then the MMR pair), 4-7 undo it, 8-9 undo the DM
    // table's shaping and 10-13 apply it.
    const SlotRule rules[kDmShapingSlotCount] = {
        {kDmShapeComposerLuma, luma_forward}, {kDmShapeComposerChroma, chroma_forward},
        {kDmShapeMmr, luma_forward},          {kDmShapeMmr, chroma_forward},
        {kDmShapeComposerLuma, luma_inverse}, {kDmShapeComposerChroma, chroma_inverse},
        {kDmShapeMmr, luma_inverse},          {kDmShapeMmr, chroma_inverse},
        {kDmShapeDmLuma, luma_inverse},       {kDmShapeDmChroma, chroma_inverse},
        {kDmShapeDmLuma, luma_forward},       {kDmShapeDmChroma, chroma_forward},
        {kDmShapeDmChroma, chroma_centred},   {kDmShapeDmLuma, luma_forward},
    };
    for (int32_t slot = 0; slot < kDmShapingSlotCount; ++slot) {
        if (config->shapeFlag & rules[slot].bit) config->shaping_slots[slot] = rules[slot].function;
    }

    if (config->disable_composer_output_luma_shaping) {
        config->shaping_slots[8] = &dm_noop;
        config->shaping_slots[13] = &dm_noop;
    }
    if (config->disable_composer_output_chroma_shaping) {
        config->shaping_slots[9] = &dm_noop;
        config->shaping_slots[12] = &dm_noop;
    }
}
