/*
 * Reads one coefficient as an integer and fraction pair or as a raw 32-bit float, and converts
 * between the two when configured. A float uses the same pair type, with its bits in frac_part, so
 * the pair itself does not tell which form it holds. Both routes to fixed point go through
 * SplitFloat; the reader passes its failure on, while rpu_coef_float_to_fixed substitutes a value.
 */
#include "dmlib/rpu/rpu_coefficients.h"

#include <bit>
#include <cmath>

float rpu_coef_float(const rpu_coef_t& coef) {
    return std::bit_cast<float>(coef.frac_part);
}

namespace {

// Splits x into an integer part and `bits` fraction bits, the fraction always counting upwards from the integer.
bool SplitFloat(float x, int bits, rpu_coef_t* out) {
    const double scale = std::ldexp(1.0, bits);
    const double magnitude = std::fabs(static_cast<double>(x));
    // Infinities, NaN and large values must leave here, because the integer casts below are
    // undefined for them.
    if (!std::isfinite(magnitude) || magnitude >= 2147483647.0) return false;
    // Anything up to one fraction unit becomes zero.
    if (magnitude * scale <= 1.0) {
        *out = {0, 0};
        return true;
    }
    if (x >= 0) {
        const double whole = std::floor(magnitude);
        *out = {static_cast<int32_t>(whole), static_cast<uint32_t>((magnitude - whole) * scale)};
    } else {
        // With 23 bits, -1.25 becomes -2 and 0.75 * 2^23 = 6291456.
        const double whole = std::ceil(magnitude);
        *out = {-static_cast<int32_t>(whole), static_cast<uint32_t>((whole - magnitude) * scale)};
    }
    return true;
}

} // namespace

rpu_coef_t rpu_coef_float_to_fixed(const rpu_coef_t& coef, int bits) {
    const float value = rpu_coef_float(coef);
    rpu_coef_t fixed{0, 0};
    if (SplitFloat(value, bits, &fixed)) return fixed;
    if (std::isnan(value)) return {0, 0};
    // Infinities saturate here too.
    return value > 0 ? rpu_coef_t{INT32_MAX, 0} : rpu_coef_t{-INT32_MAX, 0};
}

bool rpu_read_coef(rpu_decoder_ctx_t* ctx, rpu_int_coding coding, int denom, int fixed_bits, rpu_coef_t* out) {
    rpu_bit_reader_t* reader = &ctx->reader;
    if (ctx->header->seq.coefficient_data_type != 0) {
        const uint32_t bits = rpu_read_bits(reader, 32);
        *out = {0, bits};
        if (ctx->config.convert_float_to_fixed) return SplitFloat(std::bit_cast<float>(bits), fixed_bits, out);
        return true;
    }
    if (coding == rpu_int_coding::Signed) {
        out->int_part = rpu_read_se(reader);
    } else {
        const uint32_t value = rpu_read_ue(reader);
        if (value > static_cast<uint32_t>(INT32_MAX)) return false;
        out->int_part = static_cast<int32_t>(value);
    }
    out->frac_part = rpu_read_bits(reader, denom);
    if (ctx->config.convert_to_float) {
        const double value = out->int_part + std::ldexp(static_cast<double>(out->frac_part), -denom);
        *out = {0, std::bit_cast<uint32_t>(static_cast<float>(value))};
    }
    return true;
}
