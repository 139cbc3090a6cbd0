/*
 * Exercises the output transfer functions, which turn display luminance in cd/m2 into code values,
 * for combinations of transfer type and implementation method. Built configures a record from a
 * Target, which picks a builder and an applier, and then builds the parameters; Apply sends one
 * luminance through the chosen applier. The closed-form Eotf supplies luminances for the math
 * method, and the math method in turn is the reference for the table methods. Type and method have
 * to be set before the build, and the build has to run before Apply.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dmlib/colour/output_writers.h"
#include "dmlib/colour/transfer_functions.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/debug/dm_log.h"
#include "tests/support/log_capture.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Naming only type and method gives a gamma 2.2 display from 0 to 100 cd/m2. The member order
// matters, because the tests initialise by position, as in Target{PQ, EOTF_IMPL_MATH}.
struct Target {
    uint32_t teotf;
    uint32_t method;
    float gamma = 2.2f;
    float peak = 100.0f;
    float minimum = 0.0f;
};

// A default configuration aimed at a target, with its output transfer function built.
struct Built {
    __control_config_t config;
    std::unique_ptr<__dm_oeotf_params_t> params = std::make_unique<__dm_oeotf_params_t>();
    int32_t select_result = 0;
    int32_t build_result = 0;

    explicit Built(const Target& t) {
        dm_config_init(&config, nullptr, nullptr, 0);
        const float gamma = t.gamma;
        dm_config_set_param(&config, dm_key::pgam, &gamma);
        // Type and method are integers, while the setter is handed a pointer to float, so both are
        // converted to the raw form first.
        const float teotf = dm_config_raw_param(t.teotf);
        const float method = dm_config_raw_param(t.method);
        dm_config_set_param(&config, dm_key::petf, &teotf);
        select_result = dm_config_set_param(&config, dm_key::teom, &method);
        // Peak and minimum reach the build as arguments, not through the configuration, so a test
        // that edits config and rebuilds has to pass them again.
        build_result = dm_build_oeotf_params(&config, params.get(), t.peak, t.minimum);
    }
    float Apply(float luminance) const {
        float sample[3] = {luminance, luminance, luminance};
        // The applier overwrites its three-channel sample in place, so the luminance goes into a
        // local array and the first channel is read back.
        config.oeotf_apply(sample, params.get());
        return sample[0];
    }
};

// The display's EOTF, written out from its public definition: code value to cd/m2.
double Eotf(uint32_t teotf, double v, double gamma, double peak, double minimum) {
    switch (teotf) {
    case BT1886: { // ITU-R BT.1886 Annex 1
        // Code 1 gives the peak and code 0 the minimum, because a(1 + b)^gamma equals (range +
        // minimum^(1/gamma))^gamma. For gamma 2.4, peak 100 and minimum 0, a is 100 and b is 0, so
        // code 0.5 gives 100 x 0.5^2.4, about 18.9 cd/m2.
        const double range = std::pow(peak, 1 / gamma) - std::pow(minimum, 1 / gamma);
        const double a = std::pow(range, gamma);
        const double b = std::pow(minimum, 1 / gamma) / range;
        return a * std::pow(std::max(v + b, 0.0), gamma);
    }
    case PQ: { // SMPTE ST 2084
        // PQ is absolute, so gamma, peak and minimum play no part. The max keeps a small code from
        // handing pow a negative base. At code 1 the numerator and denominator are both 0.1640625,
        // which gives 10000.
        const double p = std::pow(v, 1 / 78.84375);
        return 10000 * std::pow(std::max(p - 0.8359375, 0.0) / (18.8515625 - 18.6875 * p), 1 / 0.1593017578125);
    }
    case SRGB: { // IEC 61966-2-1 over the range: a linear toe below code 0.04045, then a 2.4 power
        // The two pieces meet at code 0.04045, where both give about 0.00313 of the range. The
        // gamma argument is not used.
        const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        return (peak - minimum) * linear + minimum;
    }
    default: return (peak - minimum) * std::pow(v, gamma) + minimum; // a pure power law over the range
    }
}

TEST(TransferSelection, BuilderAndApplierFollowTypeAndMethod) {
    struct Row {
        uint32_t teotf, method;
        dm_oeotf_builder_fn builder;
        dm_oeotf_apply_fn apply;
        int32_t result;
        uint32_t teotf_after, method_after;
    };
    // An unknown type or method is replaced and reported with result 1: type 7 becomes POWER, and
    // method 4 becomes EOTF_IMPL_LOG and also turns the valid PQ into POWER. PQ under
    // EOTF_IMPL_LOG pairs a null builder with the fixed applier, and EOTF_LUT under EOTF_IMPL_SQRT
    // goes to the log table while both fields stay as given.
    const Row rows[] = {
        {BT1886, EOTF_IMPL_MATH, &dm_oeotf_build_math, &dm_oeotf_apply_bt1886, 0, BT1886, EOTF_IMPL_MATH},
        {SRGB, EOTF_IMPL_MATH, &dm_oeotf_build_math, &dm_oeotf_apply_srgb, 0, SRGB, EOTF_IMPL_MATH},
        {PQ, EOTF_IMPL_MATH, &dm_oeotf_build_math, &dm_oeotf_apply_pq, 0, PQ, EOTF_IMPL_MATH},
        {7, EOTF_IMPL_MATH, &dm_oeotf_build_math, &dm_oeotf_apply_power, 1, POWER, EOTF_IMPL_MATH},
        {PQ, EOTF_IMPL_LOG, nullptr, &dm_oeotf_apply_fixed_pq, 0, PQ, EOTF_IMPL_LOG},
        {SRGB, EOTF_IMPL_LOG, &dm_oeotf_build_log, &dm_oeotf_apply_log, 0, SRGB, EOTF_IMPL_LOG},
        {9, EOTF_IMPL_LOG, &dm_oeotf_build_log, &dm_oeotf_apply_log, 1, POWER, EOTF_IMPL_LOG},
        {EOTF_LUT, EOTF_IMPL_SQRT, &dm_oeotf_build_log, &dm_oeotf_apply_log, 0, EOTF_LUT, EOTF_IMPL_SQRT},
        {POWER, EOTF_IMPL_SQRT, &dm_oeotf_build_sqrt, &dm_oeotf_apply_sqrt, 0, POWER, EOTF_IMPL_SQRT},
        {5, EOTF_IMPL_SQRT, &dm_oeotf_build_sqrt, &dm_oeotf_apply_sqrt, 1, POWER, EOTF_IMPL_SQRT},
        {BT1886, EOTF_IMPL_PQ_TO_OEOTF, &dm_oeotf_build_pq_to_oeotf, &dm_oeotf_apply_pq_to_oeotf, 0, BT1886,
         EOTF_IMPL_PQ_TO_OEOTF},
        {PQ, 4, &dm_oeotf_build_log, &dm_oeotf_apply_log, 1, POWER, EOTF_IMPL_LOG},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "teotf " << row.teotf << " method " << row.method);
        // The fields are written directly, so a row sees the selection alone, without setters or a
        // build. The call may rewrite type and method in the record, which is why both are
        // compared afterwards.
        __control_config_t c{};
        c.target.teotf = row.teotf;
        c.teotf_method = row.method;
        EXPECT_EQ(dm_select_eotf(&c), row.result);
        EXPECT_EQ(c.oeotf_builder, row.builder);
        EXPECT_EQ(c.oeotf_apply, row.apply);
        EXPECT_EQ(c.target.teotf, row.teotf_after);
        EXPECT_EQ(c.teotf_method, row.method_after);
    }
}

TEST(TransferMath, InversesReturnTheCodeOfTheirEotf) {
    struct Row {
        uint32_t teotf;
        float gamma, peak, minimum;
    };
    // SRGB keeps its 2.4 power and its toe whatever the configured gamma; code 0.02 lies on the toe.
    for (const Row& row : {Row{BT1886, 2.4f, 100, 0}, Row{BT1886, 2.4f, 300, 0.1f}, Row{POWER, 2.2f, 500, 0.05f},
                           Row{SRGB, 2.2f, 250, 0}, Row{SRGB, 1.8f, 400, 0.2f}, Row{PQ, 0, 10000, 0}}) {
        const Built b(Target{row.teotf, EOTF_IMPL_MATH, row.gamma, row.peak, row.minimum});
        // The single-precision PQ encoder raises its fast power to m2 = 78.8, which magnifies its error.
        const double tolerance = row.teotf == PQ ? 2e-4 : 2e-5;
        for (double v : {0.02, 0.05, 0.25, 0.5, 0.75, 1.0}) {
            // The reference turns the code into luminance in double precision and the applier has
            // to bring it back, so the tolerance is in code values. Rows with a nonzero minimum
            // also check that the applier allows for the black level.
            const double luminance = Eotf(row.teotf, v, row.gamma, row.peak, row.minimum);
            EXPECT_NEAR(b.Apply(static_cast<float>(luminance)), v, tolerance) << "teotf " << row.teotf << " v " << v;
        }
    }
}

TEST(TransferMath, PqMatchesPublishedCodes) {
    // SMPTE ST 2084 code values of 0.1, 100, 1000 and 10000 cd/m2.
    const std::pair<float, float> published[] = {{0.1f, 0.0623583f}, {100, 0.5080784f}, {1000, 0.7518271f}, {10000, 1}};
    // The four methods must agree on one absolute curve: the targets keep the default peak of 100,
    // yet 10000 cd/m2 still has to reach code 1.
    const Built math(Target{PQ, EOTF_IMPL_MATH});
    const Built fixed(Target{PQ, EOTF_IMPL_LOG});
    const Built sqrt(Target{PQ, EOTF_IMPL_SQRT});
    const Built from_pq(Target{PQ, EOTF_IMPL_PQ_TO_OEOTF});
    for (const auto& [luminance, code] : published) {
        EXPECT_NEAR(math.Apply(luminance), code, 2e-4) << luminance;
        EXPECT_NEAR(fixed.Apply(luminance), code, 1e-3) << luminance;
        EXPECT_NEAR(sqrt.Apply(luminance), code, 1e-3) << luminance;
        EXPECT_NEAR(from_pq.Apply(luminance), code, 1e-4) << luminance;
    }
    // PQ without output offsets spans the whole range in 2048 steps.
    EXPECT_EQ(sqrt.params->l2o_squared_lut_size, 2048);
    // At 10000 cd/m2 the scaled luminance is 2048 squared, so its square root lands on step 2048;
    // at 100 cd/m2 the root is 204.8.
    EXPECT_FLOAT_EQ(sqrt.params->l2o_squared_lut_scale, 2048.0f * 2048.0f / 10000.0f);
}

TEST(TransferMath, Bt1886ParametersOfAZeroBlackDisplay) {
    const Built b(Target{BT1886, EOTF_IMPL_MATH, 2.4f, 100, 0});
    // With a minimum of 0 the black offset vanishes and the gain is the peak itself, whose
    // reciprocal is 0.01. The inverse reduces to (L / 100)^(1 / 2.4), about 0.489 for 18 cd/m2.
    EXPECT_FLOAT_EQ(b.params->gamma_param_Ta, 100);
    EXPECT_EQ(b.params->gamma_param_Tb, 0);
    EXPECT_FLOAT_EQ(b.params->gamma_param_ooTa, 0.01f);
    EXPECT_NEAR(b.Apply(18), std::pow(0.18, 1 / 2.4), 2e-5);
}

// Every table method against the closed form it tabulates, SRGB included. The LOG and PQ_TO_OEOTF tables hold
// the sRGB curve, and their builds still report the type as unsupported.
TEST(TransferTables, AgreeWithTheClosedForm) {
    struct Row {
        uint32_t method;
        double tolerance;
        // Build result expected for SRGB; the other types in the loop expect 0.
        int32_t srgb_result;
    };
    const Row methods[] = {{EOTF_IMPL_LOG, 3e-3, 1}, {EOTF_IMPL_SQRT, 2e-3, 0}, {EOTF_IMPL_PQ_TO_OEOTF, 2e-3, 1}};
    for (const Row& method : methods) {
        for (uint32_t teotf : {BT1886, POWER, SRGB}) {
            SCOPED_TRACE(testing::Message() << "method " << method.method << " teotf " << teotf);
            const Target target{teotf, method.method, 2.4f, 400, 0.05f};
            // The capture opens before the table build and stops straight after it, so messages
            // from the math build further down cannot mix in.
            test_log::LogCapture log;
            const Built table(target);
            log.Stop();
            const bool reported = teotf == SRGB && method.srgb_result != 0;
            EXPECT_EQ(table.build_result, teotf == SRGB ? method.srgb_result : 0);
            EXPECT_EQ(log.Tagged(), reported ? std::vector<std::string>{"dispmap_eotf: Error Unsupport EOTF type"}
                                             : std::vector<std::string>{});
            Target math_target = target;
            math_target.method = EOTF_IMPL_MATH;
            const Built math(math_target);
            // The steps are geometric, 28 samples from 0.06 to about 295 cd/m2. A factor of 1.37
            // is about 1.8 quarter octaves, so the samples fall at varying places inside the log
            // segments and test the interpolation, not just the breakpoints.
            for (double luminance = 0.06; luminance <= 400; luminance *= 1.37) {
                const float expected = math.Apply(static_cast<float>(luminance));
                EXPECT_NEAR(table.Apply(static_cast<float>(luminance)), expected, method.tolerance) << luminance;
            }
        }
    }
}

TEST(TransferTables, LogSegmentsAreQuarterOctaves) {
    // Four breakpoints per octave over 28 octaves give indices 0 to 112, with 1 cd/m2 at (0 + 14)
    // x 4 = 56. The peak of 100 lies between breakpoints 82 and 83, so 85 is two past the first
    // one above it.
    const Built b(Target{POWER, EOTF_IMPL_LOG, 2.2f, 100, 0});
    // 1 cd/m2 = 2^0 is breakpoint 56 of 2^-14 .. 2^14, and reads its value exactly.
    EXPECT_EQ(dm_log_breakpoints()[56], 1.0f);
    // Entries come in pairs, a value at 2k and a slope at 2k + 1. On the breakpoint the distance
    // is zero and the slope adds nothing, which is why exact equality can be asked for.
    EXPECT_EQ(b.Apply(1.0f), b.params->lut[2 * 56]);
    // Below 2^-14 the first segment extends linearly.
    const float x = std::ldexp(1.0f, -16);
    // The distance is negative here, so the result runs down the first segment's line from its
    // starting value.
    EXPECT_FLOAT_EQ(b.Apply(x), b.params->lut[0] + (x - dm_log_breakpoints()[0]) * b.params->lut[1]);
    // Past two breakpoints above the peak the values are held.
    EXPECT_EQ(b.params->lut[2 * 112], b.params->lut[2 * 85]);
    // A zero slope in the last pair keeps luminances beyond 2^14 at the held value instead of
    // letting them climb.
    EXPECT_EQ(b.params->lut[2 * 112 + 1], 0.0f);
}

TEST(TransferTables, CustomEotfTakesTheConfiguredValues) {
    Built b(Target{EOTF_LUT, EOTF_IMPL_MATH});
    // Entry k is the code at breakpoint k, so 1 cd/m2 must read entry 56, which is 0.5.
    for (int k = 0; k < kDmEotfLutSize; ++k) b.config.target.teotf_lut[k] = k / 112.0f;
    // The target asks for the math method, but a custom table selects the log builder all the
    // same.
    ASSERT_EQ(b.config.oeotf_builder, &dm_oeotf_build_log);
    // The constructor built the parameters before the table was filled in, so a second build is
    // needed for them to reflect the new values.
    EXPECT_EQ(dm_build_oeotf_params(&b.config, b.params.get(), 100, 0), 0);
    EXPECT_EQ(b.Apply(1.0f), 56 / 112.0f);
}

// Whatever the target holds, a built record and the table entries written from it are finite, and no lookup
// leaves its table (the sanitizer builds check the second).
TEST(TransferTables, HostileTargetsLeaveNoNanOrInfinity) {
    // The method given here is a placeholder that the loop overwrites. The rows cover zero,
    // negative and NaN gamma, zero, infinite and NaN peak, a minimum at or above the peak, and an
    // unknown type.
    const Target targets[] = {
        {POWER, 0, 0.0f, 100, 0},    {BT1886, 0, kNaN, 100, 0},   {BT1886, 0, 2.4f, 100, 100}, {POWER, 0, 2.2f, 0, 0},
        {POWER, 0, 2.2f, kNaN, 0},   {BT1886, 0, 2.4f, kInf, 0},  {POWER, 0, -1.0f, 50, 80},   {PQ, 0, 2.2f, 0, 0},
        {SRGB, 0, 1e-30f, 1e30f, 0}, {EOTF_LUT, 0, 2.2f, 100, 0}, {7, 0, 2.2f, 100, 0},
    };
    const float samples[] = {kNaN, kInf, -kInf, -5.0f, 0.0f, 1e-30f, 0.5f, 100.0f, 1e4f, 1e30f};
    // The loop relies on the method constants being consecutive from EOTF_IMPL_MATH to
    // EOTF_IMPL_PQ_TO_OEOTF.
    for (uint32_t method = EOTF_IMPL_MATH; method <= EOTF_IMPL_PQ_TO_OEOTF; ++method) {
        for (Target target : targets) {
            target.method = method;
            SCOPED_TRACE(testing::Message() << "method " << method << " teotf " << target.teotf << " gamma "
                                            << target.gamma << " peak " << target.peak);
            Built b(target);
            // The NaN table goes in after construction, so the build has to run again to meet it.
            if (target.teotf == EOTF_LUT) {
                std::fill(std::begin(b.config.target.teotf_lut), std::end(b.config.target.teotf_lut), kNaN);
                dm_build_oeotf_params(&b.config, b.params.get(), target.peak, target.minimum);
            }
            ASSERT_NE(b.config.oeotf_apply, nullptr);
            const float* all = b.params->lut;
            // The walk treats the record as a run of floats starting at lut and leaves out the
            // size of one int32_t. That holds only while lut opens the record and the integer
            // closes it, so a change to the layout has to be matched here.
            const size_t count = (sizeof(__dm_oeotf_params_t) - sizeof(int32_t)) / sizeof(float);
            for (size_t i = 0; i < count; ++i) ASSERT_TRUE(std::isfinite(all[i])) << "float " << i;
            for (float x : samples) {
                float sample[3] = {x, x, x};
                b.config.oeotf_apply(sample, b.params.get());
                for (uint32_t format = 0; format < kDmPixelFormatCount; ++format) {
                    // Selecting a writer works on a copy, so b.config stays as built for the next
                    // format and sample.
                    __control_config_t writer_config = b.config;
                    writer_config.dmLutPixelFormat = format;
                    dm_select_output_writer(&writer_config);
                    float entry[4] = {};
                    writer_config.output_writer(entry, sample);
                    // Only this format is read back as floats; for the others the loop just runs
                    // the writer, leaving its memory accesses to the sanitizer builds.
                    if (format == DM_PIXEL_FLOAT) {
                        for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(entry[c])) << "sample " << x;
                    }
                }
            }
        }
    }
}

TEST(TransferTables, PqToOeotfHasAnApplierAtEveryType) {
    // The table method leaves no slot empty for the CPU stage to call.
    const Built b(Target{POWER, EOTF_IMPL_PQ_TO_OEOTF, 2.2f, 100, 0});
    ASSERT_EQ(b.config.oeotf_apply, &dm_oeotf_apply_pq_to_oeotf);
    EXPECT_NEAR(b.Apply(0), 0.0f, 1e-5f);
    // This input and the infinite one lie above the peak of 100 and must stop at code 1.
    EXPECT_EQ(b.Apply(10000), 1.0f);
    EXPECT_EQ(b.Apply(kInf), 1.0f);
    // Half the peak gives 0.5^(1 / 2.2), about 0.730.
    EXPECT_NEAR(b.Apply(50), std::pow(0.5, 1 / 2.2), 2e-3);
    // A type that the table cannot hold is reported and leaves black rather than stale values.
    Built lut(Target{EOTF_LUT, EOTF_IMPL_PQ_TO_OEOTF});
    EXPECT_EQ(lut.build_result, 1);
    // 5000 cd/m2 is far above the default peak, so a leftover curve would show up here as a code
    // near 1.
    EXPECT_EQ(lut.Apply(5000), 0.0f);
}

} // namespace
