// The printouts as the log hook receives them: array rows, record banners and names, and a hook that goes
// away.
#include "dmlib/debug/dm_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dmlib/colour/transfer_functions.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/debug/dm_log.h"
#include "dmlib/lut/composer_lut.h"
#include "dmlib/lut/dm_lut.h"
#include "dmlib/tone/cvm_types.h"
#include "tests/support/log_capture.h"

namespace {

// Captures the printouts of an initialised configuration. Tests compare whole lines and also total
// line counts, so a line added to a printout or removed from it means updating the sums here.
class DmPrint : public ::testing::Test {
protected:
    void SetUp() override {
        log_.ExpectEvery(kDmLogLevel, "DmDebug");
        config_ = std::make_unique<__control_config_t>();
        dm_config_init(config_.get(), nullptr, nullptr, 0);
    }

    // The lines that start with the text, in order.
    std::vector<std::string> lines_starting(const std::string& text) const {
        std::vector<std::string> found;
        for (const std::string& line : log_.Texts()) {
            // rfind with start position 0 can match only at the beginning of the line, so this is
            // a prefix test and not a search through it.
            if (line.rfind(text, 0) == 0) found.push_back(line);
        }
        return found;
    }

    std::unique_ptr<__control_config_t> config_;
    test_log::LogCapture log_;
};

// Makes each value equal to its index, so the first number of a printed row must agree with the
// index in its brackets.
std::vector<float> counting(int n) {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<float>(i);
    return v;
}

TEST_F(DmPrint, ArraysPrintInRowsOfSixteenThenEightFourTwoOne) {
    struct Row {
        int count;
        std::vector<std::string> lines;
    };
    const std::string r16 = "    [0] = 0.000000 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 7.000000 "
                            "8.000000 9.000000 10.000000 11.000000 12.000000 13.000000 14.000000 15.000000";
    // The longest row that still fits is taken each time: 21 is 16 + 4 + 1 and 31 is 16 + 8 + 4 +
    // 2 + 1. A row with a single value ends in a space, the longer ones do not, and an empty array
    // prints just its name.
    const Row rows[] = {
        {0, {"v = "}},
        {1, {"v = ", "    [0] = 0.000000 "}},
        {3, {"v = ", "    [0] = 0.000000 1.000000", "    [2] = 2.000000 "}},
        {21, {"v = ", r16, "    [16] = 16.000000 17.000000 18.000000 19.000000", "    [20] = 20.000000 "}},
        {31,
         {"v = ", r16, "    [16] = 16.000000 17.000000 18.000000 19.000000 20.000000 21.000000 22.000000 23.000000",
          "    [24] = 24.000000 25.000000 26.000000 27.000000", "    [28] = 28.000000 29.000000",
          "    [30] = 30.000000 "}},
    };
    for (const Row& r : rows) {
        log_.Clear();
        dm_print_float_array("v", counting(r.count).data(), r.count);
        EXPECT_EQ(log_.Texts(), r.lines) << r.count;
    }

    log_.Clear();
    const uint16_t values[] = {7, 65535, 3};
    dm_print_u16_array("u", values, 3);
    EXPECT_EQ(log_.Texts(), (std::vector<std::string>{"u = ", "    [0] = 7 65535", "    [2] = 3 "}));
}

TEST_F(DmPrint, StopsWhenTheHookGoesAway) {
    // The hook disappears while the configuration is being printed, after 3 of its 55 lines. The
    // printout must end there without calling a null hook, and the array printed next must add
    // nothing.
    log_.RemoveHookAfter(3);
    dm_print_config(config_.get());
    EXPECT_EQ(log_.Texts().size(), 3u);
    dm_print_float_array("v", counting(40).data(), 40);
    EXPECT_EQ(log_.Texts().size(), 3u);

    // Absent records print nothing.
    log_.Clear();
    // The hook has to be back in place here; otherwise the silence below would come from the
    // missing hook and not from the null records.
    log_.Listen();
    dm_print_config(nullptr);
    dm_print_composer_params(nullptr, config_.get());
    dm_print_tmax_state(nullptr);
    dm_print_cvm_vectors(nullptr);
    dm_print_icsc_params(nullptr, config_.get());
    dm_print_teotf_params(nullptr, config_.get());
    EXPECT_TRUE(log_.Texts().empty());
}

TEST_F(DmPrint, ConfigurationNamesItsEnumerations) {
    struct Row {
        uint32_t teotf, method, format;
        const char *teotf_name, *method_name, *format_name;
    };
    // The last row uses values outside each enumeration, which must print as INVALID.
    const Row rows[] = {
        {EOTF_LUT, EOTF_IMPL_PQ_TO_OEOTF, DM_PIXEL_2101010_ZYX, "EOTF_LUT", "EOTF_IMPL_PQ_TO_OEOTF",
         "LUT_PIXEL_FORMAT_2101010_ZYX"},
        {PQ, EOTF_IMPL_MATH, DM_PIXEL_UBYTE, "PQ", "EOTF_IMPL_MATH", "LUT_PIXEL_FORMAT_UBYTE"},
        {9, 4, 7, "INVALID", "INVALID", "INVALID"},
    };
    for (const Row& r : rows) {
        log_.Clear();
        config_->target.teotf = r.teotf;
        config_->teotf_method = r.method;
        config_->dmLutPixelFormat = r.format;
        config_->target.max_linear_luminance = 650.0f;
        config_->spxLutSizeU = 33;
        dm_print_config(config_.get());
        ASSERT_GE(log_.Texts().size(), 3u);
        // Two empty lines and a title open each printout that has a banner, so the first value
        // stands at index 3.
        EXPECT_EQ(log_.Texts()[0], "");
        EXPECT_EQ(log_.Texts()[1], "");
        EXPECT_EQ(log_.Texts()[2], "===========CONFIG===========");
        // The two spaces in the search text keep teotf_method out of the match.
        EXPECT_EQ(lines_starting("teotf  ")[0], std::string("teotf                     = ") + r.teotf_name);
        EXPECT_EQ(lines_starting("teotf_method")[0], std::string("teotf_method              = ") + r.method_name);
        EXPECT_EQ(lines_starting("dmLutPixelFormat")[0], std::string("dmLutPixelFormat          = ") + r.format_name);
        EXPECT_EQ(lines_starting("max_linear_luminance")[0], "max_linear_luminance      = 650.000000");
        EXPECT_EQ(lines_starting("spxLutSizeU")[0], "spxLutSizeU              = 33");
        // 42 value lines; TPrimaries, ContainerPrimaries, rgb2ycc and RgbEqmat in 2, 2, 3 and 3 lines.
        EXPECT_EQ(log_.Texts().size(), 3u + 42u + 10u);
        // Makes sure the arrays are printed under their names and that the total above was not
        // reached by printing one of them twice.
        EXPECT_EQ(lines_starting("RgbEqmat = ").size(), 1u);
    }
}

TEST_F(DmPrint, OutputTransferFunctionByMethod) {
    auto oeotf = std::make_unique<__dm_oeotf_params_t>();
    oeotf->gamma_param_Ta = 1.5f;
    oeotf->l2o_squared_lut_size = 256;
    oeotf->l2o_squared_lut_scale = 0.25f;
    struct Row {
        uint32_t method;
        const char* name;
        const char* table; // the array printed after the four parameters, if any
        size_t table_lines;
    };
    // The method decides which table follows the parameters. 226 values are 14 x 16 + 2, so with
    // the name the table takes 16 lines; 258 are 16 x 16 + 2 and take 18.
    const Row rows[] = {
        {EOTF_IMPL_MATH, "Math", nullptr, 0},
        {EOTF_IMPL_LOG, "Log", "l2g_lut = ", 1 + 14 + 1},           // 226 values: 14 rows of 16 and one of 2
        {EOTF_IMPL_SQRT, "Sqrt", "l2o_squared_lut = ", 1 + 16 + 1}, // 258 values
        {EOTF_IMPL_PQ_TO_OEOTF, "PQ2OEOTF", nullptr, 0},
    };
    config_->target.teotf = EOTF_LUT;
    for (const Row& r : rows) {
        log_.Clear();
        config_->teotf_method = r.method;
        dm_print_teotf_params(oeotf.get(), config_.get());
        // The first nine lines are common to all methods: the three of the banner, the transfer
        // function, the method and four parameters. Later indices count from there.
        ASSERT_GE(log_.Texts().size(), 9u);
        EXPECT_EQ(log_.Texts()[2], "===========TEOTF PARAMS===========");
        EXPECT_EQ(log_.Texts()[3], "TEOTF          = EOTF_LUT");
        EXPECT_EQ(log_.Texts()[4], std::string("TeotfMethod    = ") + r.name);
        EXPECT_EQ(log_.Texts()[5], "gamma_param_Ta = 1.500000");
        EXPECT_EQ(log_.Texts()[8], "gamma_param_ooGamma       = 0.000000");
        // The square-root method prints the scale between the parameters and its table, which
        // moves the name of the table from index 9 to 10.
        const size_t extra = r.method == EOTF_IMPL_SQRT ? 1 : 0; // the scale line
        EXPECT_EQ(log_.Texts().size(), 9u + extra + r.table_lines) << r.name;
        if (r.table) {
            EXPECT_EQ(log_.Texts()[9 + extra], r.table) << r.name;
        }
    }
}

TEST_F(DmPrint, TmaxStateInTheLayoutOfItsPath) {
    dm_cvm_params_t params{};
    params.path_flag = 1;
    // This one value is expected on two lines, Tmax and aTmax, as nothing else in the record is
    // set to 400.
    params.anchor.scaled_peak = 400.0f;
    params.anchor.ambient.tWhitePoint[2] = 0.5f;
    dm_print_tmax_state(&params);
    EXPECT_EQ(log_.Texts().front(), "Tmax  = 400.000000"); // no banner
    EXPECT_EQ(lines_starting("tWhitePoint")[0], "tWhitePoint   = 0.000000 0.000000 0.500000");
    EXPECT_EQ(lines_starting("aTmax")[0], "aTmax   = 400.000000");
    EXPECT_EQ(log_.Texts().size(), 6u + 2u + 13u);

    log_.Clear();
    // Clearing the record also sets path_flag back to 0, which selects the rational layout.
    params = {};
    params.rational.direction = -1;
    params.rational.TmaxPQ = 0.75f;
    dm_print_tmax_state(&params);
    EXPECT_EQ(log_.Texts().size(), 13u);
    EXPECT_EQ(log_.Texts()[1], "tmax_delay_update(filtered)  = 0.000000");
    EXPECT_EQ(lines_starting("TmaxPQ")[0], "TmaxPQ  = 0.750000");
    // On this path the dm_mode line shows the direction field, the only one set to -1.
    EXPECT_EQ(log_.Texts()[11], "dm_mode  = -1");
}

TEST_F(DmPrint, VectorsAndInputConversion) {
    auto vectors = std::make_unique<__dm_cvm_vectors_t>();
    vectors->path_flag = 0;
    vectors->rational.trim_saturation_gain = 0.25f;
    dm_print_cvm_vectors(vectors.get());
    EXPECT_EQ(log_.Texts()[2], "===========CVM VECTORS===========");
    // Four tables of 513 (name, 32 rows of 16, one single), two matrices of 12 (name, 8, 4), six trims.
    EXPECT_EQ(log_.Texts().size(), 3u + 2u + 4u * 34u + 2u * 3u + 6u);
    EXPECT_EQ(log_.Texts().back(), "trim_saturation_gain = 0.250000");

    log_.Clear();
    // The path changes which trims close the printout, so the last line tells which record was
    // read.
    vectors->path_flag = 1;
    vectors->anchor.trim_SMax = 0.5f;
    dm_print_cvm_vectors(vectors.get());
    EXPECT_EQ(log_.Texts().back(), "trim_SMax = 0.500000");
    EXPECT_EQ(lines_starting("ITPredIn = ").size(), 1u);

    log_.Clear();
    auto icsc = std::make_unique<__dm_icsc_params_t>();
    // The largest 16-bit value shows that the field is printed unsigned; read as a signed 16-bit
    // number it would appear as -1.
    icsc->signal_eotf = 65535;
    // The index arrays are printed only as far as these sizes. With 17 and 9 each of them ends in
    // a row of one value, so each takes three lines.
    config_->dmLutSizeY = 17;
    config_->dmLutSizeU = config_->dmLutSizeV = 9;
    dm_print_icsc_params(icsc.get(), config_.get());
    EXPECT_EQ(log_.Texts()[2], "===========INPUT CSC PARAMS===========");
    EXPECT_EQ(lines_starting("source_eotf ")[0], "source_eotf              = 65535");
    EXPECT_EQ(lines_starting("input_matrix      = ").size(), 1u);
    EXPECT_EQ(lines_starting("icsc_indices_y    = ").size(), 1u);
    // Y: name, 16, 1; U and V: name, 8, 1; the 768 of the power table: name and 48 rows.
    EXPECT_EQ(log_.Texts().size(), 3u + 13u + 3u * 3u + 3u + 3u + 3u + 49u + 2u);
    // This printout also closes with two empty lines, which the total above counts as its last
    // term.
    EXPECT_EQ(log_.Texts()[log_.Texts().size() - 1], "");
    EXPECT_EQ(log_.Texts()[log_.Texts().size() - 2], "");
}

TEST_F(DmPrint, ComposerParamsTakeTheirCountsFromTheConfiguration) {
    auto params = std::make_unique<__composer_params_t>();
    params->composer_max = 1024;
    config_->spxLutSizeY = 17;
    // A size beyond the arrays must not lead to a read past their end.
    config_->spxLutSizeU = config_->spxLutSizeV = 200; // more than the record holds: held to its 68
    dm_print_composer_params(params.get(), config_.get());
    EXPECT_EQ(log_.Texts()[2], "===========COMPOSER PARAMS===========");
    EXPECT_EQ(lines_starting("composer_max")[0], "composer_max            = 1024");
    // The arrays of 68 end in a row of 4 from index 64: two of floats (mmr_iindices_u, _v) and three of u16
    // (comp_iindices_u_fp16, _v, poly_mmr_lut_u).
    const std::vector<std::string> lines = log_.Texts();
    const auto count = [&](const std::string& line) { return std::count(lines.begin(), lines.end(), line); };
    // 68 values are four rows of 16 and one of 4. The whole line is compared, so an array printed
    // further would have a longer row at index 64 and would not be counted. The record is zero
    // there, and the number format tells the float arrays from the u16 ones.
    EXPECT_EQ(count("    [64] = 0.000000 0.000000 0.000000 0.000000"), 2);
    EXPECT_EQ(count("    [64] = 0 0 0 0"), 3);
    EXPECT_EQ(lines_starting("mmr_coeff_f = ").size(), 1u);
}

} // namespace
