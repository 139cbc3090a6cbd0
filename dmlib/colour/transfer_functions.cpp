#include "dmlib/colour/transfer_functions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <span>

#include "dmlib/colour/colour_math.h"
#include "dmlib/debug/dm_log.h"

namespace {

constexpr const char* kLogTag = "dispmap_eotf";
constexpr int32_t kLogBreakpoints = kDmEotfLutSize; // 2^-14 .. 2^14 cd/m2, four per octave
constexpr int32_t kLogLastSegment = kLogBreakpoints - 1;
constexpr float kPqPeak = 10000.0f; // cd/m2

int32_t unsupported() {
    dm_log(kDmLogLevel, kLogTag, "Error Unsupport EOTF type");
    return 1;
}

// fast_powf is defined for finite x >= 0: a NaN becomes 0 and anything beyond the largest float is held there.
float pow_base(float x) {
    return std::min(std::max(0.0f, x), FLT_MAX);
}

float clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

uint32_t exponent_field(float v) {
    return (std::bit_cast<uint32_t>(v) >> 23) & 0xFFu;
}

// The closed-form inverses, with the record's a, b, c, e.
float bt1886_inverse(float x, const __dm_oeotf_params_t& p) {
    return fast_powf(pow_base(x * p.gamma_param_ooTa), p.gamma_param_ooGamma) - p.gamma_param_Tb;
}
float power_inverse(float x, const __dm_oeotf_params_t& p) {
    return fast_powf(pow_base((x - p.gamma_param_Tb) * p.gamma_param_ooTa), p.gamma_param_ooGamma);
}

// The sRGB encoding of IEC 61966-2-1 over the display's range: a linear toe, then an offset power of 1 / 2.4
// whatever the configured gamma. The GPU stage encodes with the same curve, so both builders of a table agree.
constexpr float kSrgbToeEnd = 0.0031308f; // linear light where the toe ends
constexpr float kSrgbToeSlope = 12.92f;
constexpr float kSrgbScale = 1.055f;
constexpr float kSrgbOffset = 0.055f;
constexpr float kSrgbExponent = 1.0f / 2.4f;
float srgb_inverse(float x, const __dm_oeotf_params_t& p) {
    const float w = pow_base((x - p.gamma_param_Tb) * p.gamma_param_ooTa);
    if (w <= kSrgbToeEnd) return kSrgbToeSlope * w;
    return kSrgbScale * fast_powf(w, kSrgbExponent) - kSrgbOffset;
}

// The inverse that a table method tabulates for teotf; null for the types it cannot tabulate.
using InverseFn = float (*)(float, const __dm_oeotf_params_t&);
InverseFn closed_form_inverse(uint32_t teotf) {
    switch (teotf) {
    case BT1886: return &bt1886_inverse;
    case POWER: return &power_inverse;
    case SRGB: return &srgb_inverse;
    default: return nullptr;
    }
}

// The LOG and PQ_TO_OEOTF tables hold the sRGB curve, yet their builds still report the type as one they do
// not support, as callers of those methods have always been told.
int32_t srgb_unsupported(uint32_t teotf) {
    return teotf == SRGB ? unsupported() : 0;
}

// A finished record holds no NaN and no infinity, whatever peak, minimum or gamma it was built from: a
// degenerate range (peak at or below the minimum, gamma 0) leaves zeros where the formula has no value.
void scrub(float* values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) values[i] = 0.0f;
    }
}
void scrub_parameters(__dm_oeotf_params_t* params) {
    for (float* v : {&params->gamma_param_Ta, &params->gamma_param_Tb, &params->gamma_param_ooTa,
                     &params->gamma_param_ooGamma, &params->l2o_squared_lut_scale}) {
        if (!std::isfinite(*v)) *v = 0.0f;
    }
}
void scrub_all(__dm_oeotf_params_t* params) {
    scrub(params->lut, kDmOeotfTableFloats);
    scrub(params->sqrt_grid, kDmSqrtTableMaxSteps + 1);
    scrub(params->sqrt_values, kDmSqrtTableMaxSteps + 1);
    scrub_parameters(params);
}

struct LogBreakpoints {
    std::array<float, kLogBreakpoints> x;
    std::array<float, kLogBreakpoints - 1> reciprocal;
};

const LogBreakpoints& log_breakpoints() {
    static const LogBreakpoints table = [] {
        LogBreakpoints t{};
        for (int32_t k = 0; k < kLogBreakpoints; ++k) t.x[k] = static_cast<float>(std::exp2(-14.0 + k / 4.0));
        for (int32_t k = 0; k + 1 < kLogBreakpoints; ++k) t.reciprocal[k] = 1.0f / (t.x[k + 1] - t.x[k]);
        return t;
    }();
    return table;
}

// The PQ encoder for the LOG method: rows start at 2^((i - 136) / 8) cd/m2, eight per octave, so that the
// exponent of x^8 picks the row.
struct FixedPqRow {
    float value;
    float slope;
    float start;
};
constexpr int32_t kFixedPqRowBias = 9; // row = exponent field of x^8 + 9

const std::array<FixedPqRow, kDmFixedPqRows>& fixed_pq_table() {
    static const std::array<FixedPqRow, kDmFixedPqRows> table = [] {
        std::array<FixedPqRow, kDmFixedPqRows> t{};
        t[0] = {pq_encode(0.0f), 0.0f, 0.0f};
        for (int32_t i = 1; i < kDmFixedPqRows; ++i) {
            const float start = static_cast<float>(std::exp2((i - 136) / 8.0));
            t[i] = {pq_encode(start), 0.0f, start};
        }
        for (int32_t i = 0; i + 1 < kDmFixedPqRows; ++i) {
            t[i].slope = (t[i + 1].value - t[i].value) / (t[i + 1].start - t[i].start);
        }
        return t;
    }();
    return table;
}

// The table area of the LOG and SQRT methods holds (value, slope) pairs.
float pair_value(const __dm_oeotf_params_t* params, int32_t k) {
    return params->lut[2 * k];
}

} // namespace

const float* dm_log_breakpoints() {
    return log_breakpoints().x.data();
}

int32_t dm_build_oeotf_params(const __control_config_t* config, __dm_oeotf_params_t* params, float peak,
                              float minimum) {
    if (!config->oeotf_builder) return 0;
    return config->oeotf_builder(params, config, peak, minimum);
}

void dm_oeotf_closed_form_params(__dm_oeotf_params_t* params, uint32_t teotf, float gamma, float peak, float minimum) {
    const double g = gamma;
    const double tx = peak;
    const double tn = minimum;
    double a = 0.0, b = 0.0, c = 0.0, e = 0.0;
    if (teotf == BT1886) {
        e = 1.0 / g;
        const double range = std::pow(tx, e) - std::pow(tn, e);
        a = std::pow(range, g);
        b = std::pow(tn, e) / range;
        c = 1.0 / a;
    } else if (teotf == POWER || teotf == SRGB) {
        e = 1.0 / g;
        a = tx - tn;
        b = tn;
        c = 1.0 / (tx - tn);
    }
    params->gamma_param_Ta = static_cast<float>(a);
    params->gamma_param_Tb = static_cast<float>(b);
    params->gamma_param_ooTa = static_cast<float>(c);
    params->gamma_param_ooGamma = static_cast<float>(e);
    scrub_parameters(params);
}

int32_t dm_oeotf_build_math(__dm_oeotf_params_t* params, const __control_config_t* config, float peak, float minimum) {
    dm_oeotf_closed_form_params(params, config->target.teotf, config->target.gamma, peak, minimum);
    return 0;
}

int32_t dm_oeotf_build_log(__dm_oeotf_params_t* params, const __control_config_t* config, float peak, float minimum) {
    const uint32_t teotf = config->target.teotf;
    dm_oeotf_closed_form_params(params, teotf, config->target.gamma, peak, minimum);
    const LogBreakpoints& bp = log_breakpoints();

    int32_t result = 0;
    if (teotf == EOTF_LUT) {
        for (int32_t k = 0; k < kLogBreakpoints; ++k) params->lut[2 * k] = config->target.teotf_lut[k];
    } else if (const InverseFn inverse = closed_form_inverse(teotf)) {
        // Values below the minimum's breakpoint are 0; past two breakpoints above the peak they are held.
        const auto first_at_or_above = [&](float level) {
            const auto it = std::find_if(bp.x.begin(), bp.x.end(), [&](float x) { return x >= level; });
            return static_cast<int32_t>(it - bp.x.begin());
        };
        const int32_t lo = first_at_or_above(minimum);
        const int32_t hi = std::min(kLogLastSegment, first_at_or_above(peak) + 2);
        for (int32_t k = 0; k < kLogBreakpoints; ++k) {
            float value = 0.0f;
            if (k >= lo && k <= hi) value = inverse(bp.x[k], *params);
            if (k > hi) value = pair_value(params, hi);
            params->lut[2 * k] = value;
        }
        result = srgb_unsupported(teotf);
    } else if (teotf != PQ) {
        result = unsupported();
    }
    for (int32_t k = 0; k < kLogLastSegment; ++k) {
        const float slope = (pair_value(params, k + 1) - pair_value(params, k)) * bp.reciprocal[k];
        params->lut[2 * k + 1] = slope;
    }
    params->lut[2 * kLogLastSegment + 1] = 0.0f;
    scrub_all(params);
    return result;
}

int32_t dm_oeotf_build_sqrt(__dm_oeotf_params_t* params, const __control_config_t* config, float peak, float minimum) {
    const uint32_t teotf = config->target.teotf;
    // IPT and ICtCp outputs, and PQ without output offsets, code absolute luminance over the whole PQ range.
    if (dm_output_is_ipt_or_ictcp(*config) || (teotf == PQ && dm_output_offsets_zero(*config))) {
        peak = kPqPeak;
        minimum = 0.0f;
    }
    const int32_t steps = teotf == PQ ? kDmSqrtStepsPq : kDmSqrtStepsGamma;
    dm_oeotf_closed_form_params(params, teotf, config->target.gamma, peak, minimum);
    params->l2o_squared_lut_scale = static_cast<float>(steps) * static_cast<float>(steps) / peak;
    params->l2o_squared_lut_size = steps;

    const InverseFn inverse = closed_form_inverse(teotf);
    int32_t result = 0;
    if (teotf != PQ && !inverse) result = unsupported();
    for (int32_t i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        params->sqrt_grid[i] = t * t;
        if (result != 0) continue;
        const float luminance = params->sqrt_grid[i] * peak;
        const float value = teotf == PQ ? pq_encode(luminance) : inverse(luminance, *params);
        params->lut[2 * i] = value;
        params->sqrt_values[i] = value;
    }
    for (int32_t i = 0; i < steps; ++i) params->lut[2 * i + 1] = pair_value(params, i + 1) - pair_value(params, i);
    params->lut[2 * steps + 1] = 0.0f;
    scrub_all(params);
    return result;
}

int32_t dm_oeotf_build_pq_to_oeotf(__dm_oeotf_params_t* params, const __control_config_t* config, float peak,
                                   float minimum) {
    const uint32_t teotf = config->target.teotf;
    dm_oeotf_closed_form_params(params, teotf, config->target.gamma, peak, minimum);
    const InverseFn inverse = closed_form_inverse(teotf);
    int32_t result = 0;
    constexpr int32_t kSteps = kDmPqToOeotfSize - 1;
    for (int32_t i = 0; i <= kSteps; ++i) {
        const float code = static_cast<float>(i) / kSteps;
        float value = 0.0f; // what an unsupported type leaves: black rather than stale data
        if (teotf == PQ) {
            value = code;
        } else if (inverse) {
            value = clamp01(inverse(pq_decode_fast(code), *params));
        }
        params->lut[i] = value;
    }
    if (teotf != PQ && !inverse) {
        result = unsupported();
    } else {
        result = srgb_unsupported(teotf);
    }
    scrub_all(params);
    return result;
}

void dm_oeotf_apply_bt1886(float sample[3], const __dm_oeotf_params_t* params) {
    for (int32_t c = 0; c < 3; ++c) sample[c] = bt1886_inverse(sample[c], *params);
}

void dm_oeotf_apply_power(float sample[3], const __dm_oeotf_params_t* params) {
    for (int32_t c = 0; c < 3; ++c) sample[c] = power_inverse(sample[c], *params);
}

void dm_oeotf_apply_srgb(float sample[3], const __dm_oeotf_params_t* params) {
    for (int32_t c = 0; c < 3; ++c) sample[c] = srgb_inverse(sample[c], *params);
}

void dm_oeotf_apply_pq(float sample[3], const __dm_oeotf_params_t*) {
    for (int32_t c = 0; c < 3; ++c) sample[c] = pq_encode_fast(std::min(std::max(0.0f, sample[c]), FLT_MAX));
}

void dm_oeotf_apply_log(float sample[3], const __dm_oeotf_params_t* params) {
    const LogBreakpoints& bp = log_breakpoints();
    constexpr int32_t kExponentOf2To14th4 = 71; // biased exponent of (2^-14)^4
    for (int32_t c = 0; c < 3; ++c) {
        const float x = sample[c];
        const float x4 = x * x * x * x;
        const int32_t k =
            std::clamp(static_cast<int32_t>(exponent_field(x4)) - kExponentOf2To14th4, 0, kLogLastSegment);
        sample[c] = params->lut[2 * k] + (x - bp.x[k]) * params->lut[2 * k + 1];
    }
}

void dm_oeotf_apply_fixed_pq(float sample[3], const __dm_oeotf_params_t*) {
    const auto& rows = fixed_pq_table();
    for (int32_t c = 0; c < 3; ++c) {
        const float x = sample[c];
        const float x8 = (x * x) * (x * x) * ((x * x) * (x * x));
        const int32_t row = std::min(static_cast<int32_t>(exponent_field(x8)) + kFixedPqRowBias, kDmFixedPqRows - 1);
        sample[c] = rows[row].value + (x - rows[row].start) * rows[row].slope;
    }
}

void dm_oeotf_apply_sqrt(float sample[3], const __dm_oeotf_params_t* params) {
    // The table covers [0, peak]; inputs outside it (or NaN) read its ends.
    const int32_t steps = std::clamp(params->l2o_squared_lut_size, 0, kDmSqrtTableMaxSteps);
    const float top = static_cast<float>(steps);
    for (int32_t c = 0; c < 3; ++c) {
        const float squared = std::min(pow_base(params->l2o_squared_lut_scale * sample[c]), top * top);
        const float v = std::min(fast_powf(squared, 0.5f), top);
        const int32_t k = std::min(static_cast<int32_t>(v), steps);
        sample[c] = params->lut[2 * k] + (v - static_cast<float>(k)) * params->lut[2 * k + 1];
    }
}

void dm_oeotf_apply_pq_to_oeotf(float sample[3], const __dm_oeotf_params_t* params) {
    // The table holds the code value at PQ codes i / 256.
    const std::span<const float> table(params->lut, kDmPqToOeotfSize);
    const float last = static_cast<float>(kDmPqToOeotfSize - 1);
    for (int32_t c = 0; c < 3; ++c) {
        const float luminance = std::min(std::max(0.0f, sample[c]), kPqPeak);
        const float position = std::min(pq_encode_fast(luminance) * last, last);
        sample[c] = table_lerp(table, position);
    }
}

int32_t dm_select_eotf(__control_config_t* config) {
    uint32_t& teotf = config->target.teotf;
    uint32_t& method = config->teotf_method;
    int32_t result = 0;
    // Types past EOTF_LUT and methods past PQ_TO_OEOTF fall back to POWER (and LOG) and say so.
    if (method > EOTF_IMPL_PQ_TO_OEOTF) {
        method = EOTF_IMPL_LOG;
        teotf = POWER;
        result = 1;
    } else if (method != EOTF_IMPL_PQ_TO_OEOTF && teotf > EOTF_LUT) {
        teotf = POWER;
        result = 1;
    }

    // The log table serves a tabulated transfer under every method but PQ_TO_OEOTF, and the LOG method for
    // every transfer but PQ, which that method applies in fixed point.
    const bool closed_form = method == EOTF_IMPL_SQRT || method == EOTF_IMPL_MATH;
    const bool log_table = teotf == EOTF_LUT || (!closed_form && teotf != PQ);
    dm_oeotf_builder_fn builder = nullptr;
    dm_oeotf_apply_fn apply = nullptr;
    if (method == EOTF_IMPL_PQ_TO_OEOTF) {
        builder = &dm_oeotf_build_pq_to_oeotf;
        apply = &dm_oeotf_apply_pq_to_oeotf;
    } else if (log_table) {
        builder = &dm_oeotf_build_log;
        apply = &dm_oeotf_apply_log;
    } else if (method == EOTF_IMPL_SQRT) {
        builder = &dm_oeotf_build_sqrt;
        apply = &dm_oeotf_apply_sqrt;
    } else if (method == EOTF_IMPL_MATH) {
        builder = &dm_oeotf_build_math;
        switch (teotf) {
        case BT1886: apply = &dm_oeotf_apply_bt1886; break;
        case PQ: apply = &dm_oeotf_apply_pq; break;
        case SRGB: apply = &dm_oeotf_apply_srgb; break;
        default: apply = &dm_oeotf_apply_power; break;
        }
    } else { // LOG, PQ
        apply = &dm_oeotf_apply_fixed_pq;
    }
    config->oeotf_builder = builder;
    config->oeotf_apply = apply;
    return result;
}
