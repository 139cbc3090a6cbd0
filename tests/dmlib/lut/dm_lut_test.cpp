// The DM tables on the CPU: input-conversion nodes and entries, the output stage, its dispatch, the GPU
// parameter block and the image accessors.
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dmlib/colour/colour_math.h"
#include "dmlib/colour/transfer_functions.h"
#include "dmlib/lut/dm_lut.h"
#include "dmlib/lut/dm_lut_math.h"
#include "dmlib/lut/thread_dispatch.h"
#include "tests/dmlib/metadata/image_builder.h"
#include "tests/dmlib/tone/tone_fixture.h"
#include "tests/support/picture_vectors.h"

namespace {

// The array reference of five chars accepts only a four-character key with its terminator, so a
// key of another length fails to compile. The floats after the first are zero.
int32_t Set(__control_config_t& config, const char (&key)[5], float value) {
    float in[kDmParamMaxFloats] = {value};
    return dm_config_set_param(&config, dm_make_param_key(key), in);
}

// Integer parameters travel through the same float array by their bits, not by conversion: the
// word 2 is stored as the bit pattern 0x00000002, not as 2.0f. The list must not hold more than
// kDmParamMaxFloats words, as the copy has no bound of its own.
int32_t SetRaw(__control_config_t& config, const char (&key)[5], std::initializer_list<uint32_t> words) {
    float in[kDmParamMaxFloats] = {};
    size_t i = 0;
    for (uint32_t w : words) std::memcpy(&in[i++], &w, sizeof(w));
    return dm_config_set_param(&config, dm_make_param_key(key), in);
}

// A configuration for a PQ RGB output in floats, on a cubic grid of the given size.
std::unique_ptr<__control_config_t> FloatPqConfig(int32_t size, const tone_test::Display& display = {}) {
    // Enumerated settings go through SetRaw as bit patterns, while the grid sizes go through Set
    // as real floats; swapping the two would hand over a quite different number. Float output
    // matters to the callers, which read the tables as four floats per entry.
    auto config = tone_test::MakeConfig(display);
    SetRaw(*config, "petf", {PQ});
    SetRaw(*config, "teom", {EOTF_IMPL_MATH});
    SetRaw(*config, "ocss", {0, 1, DM_SPACE_RGB});
    SetRaw(*config, "dopf", {DM_PIXEL_FLOAT});
    Set(*config, "dmsy", static_cast<float>(size));
    Set(*config, "dmsu", static_cast<float>(size));
    Set(*config, "dmsv", static_cast<float>(size));
    return config;
}

TEST(IcscNodes, PositionsFollowTheGridOptions) {
    struct Row {
        int32_t index_nm1, no_offset, size;
        float first, step;
    };
    // The first option divides by size - 1 instead of size, the second drops the half-cell shift.
    // Node i is therefore (i + 0.5 or 0) / (size or size - 1). With size 33 in the last row, node
    // 32 is 32.5 / 32 and has to be held at 1.
    const Row rows[] = {
        {0, 0, 47, 0.5f / 47, 1.0f / 47}, // in the middle of 47 cells
        {1, 1, 17, 0.0f, 1.0f / 16},      // from 0 to 1 inclusive
        {0, 1, 9, 0.0f, 1.0f / 9},
        {1, 0, 33, 0.5f / 32, 1.0f / 32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        auto config = tone_test::MakeConfig();
        Set(*config, "ddso", 1.0f); // no shaping
        Set(*config, "dmli", static_cast<float>(row.index_nm1));
        Set(*config, "ddmo", static_cast<float>(row.no_offset));
        Set(*config, "dmsy", static_cast<float>(row.size));
        Set(*config, "dmsu", static_cast<float>(row.size));
        Set(*config, "dmsv", static_cast<float>(row.size));
        dm_source_params_t source{};
        source.dm3 = 1;
        // A non-zero offset separates luma from chroma: only the Y nodes are moved by it.
        source.dm_input_luma_offset = 1.0f / 16;
        auto params = std::make_unique<__dm_icsc_params_t>();
        dm_build_icsc_params(source, *config, *params);
        for (int i = 0; i < row.size; ++i) {
            // On the 17-node row, luma node 15 already reaches 1 / 16 + 15 / 16 = 1 and node 16 is
            // clamped to the same position, while chroma reaches 1 only at node 16.
            const float t = row.first + static_cast<float>(i) * row.step;
            EXPECT_NEAR(params->icsc_indices_y[i], std::fmin(1.0f, 1.0f / 16 + t), 1e-6) << i;
            EXPECT_NEAR(params->icsc_indices_u[i], std::fmin(1.0f, t), 1e-6) << i;
            EXPECT_NEAR(params->icsc_indices_v[i], std::fmin(1.0f, t), 1e-6) << i;
        }
    }
}

TEST(IcscLut, InputCscOffOrNoMemoryLeavesItAlone) {
    auto config = FloatPqConfig(9);
    Set(*config, "dics", 1.0f);
    auto params = std::make_unique<__dm_icsc_params_t>();
    // Filled with a marker byte, so that a table written with zeros would also be noticed.
    std::vector<uint8_t> lut(static_cast<size_t>(config->icsc_slice_pitch) * 9, 0xA5);
    dm_generate_icsc_lut(*config, *params, lut.data());
    EXPECT_EQ(lut, std::vector<uint8_t>(lut.size(), 0xA5));
    config->input_csc_off = 0;
    // There is nothing to compare here: the conversion is enabled again and the call only has to
    // return without writing through the null pointer.
    dm_generate_icsc_lut(*config, *params, nullptr);
}

// The RPU of a scene of the expected pictures; empty when there is none.
std::vector<uint8_t> SceneRpu(const std::string& name) {
    const picture_vectors::Scene* scene = picture_vectors::FindScene(name);
    return scene ? scene->rpu : std::vector<uint8_t>{};
}

// Recomputes the grey axis of the input table by hand, from node position to RGB signal, linear
// light and PQ, and compares it with the stored entries.
TEST(IcscLut, GammaSourceGreysFollowTheirTransfer) {
    // The scene's source: 14-bit limited range with a power-law transfer L = a (V + b)^gamma.
    const auto config = FloatPqConfig(17);
    tone_test::Decoder decoder;
    const auto image = decoder.Decode(SceneRpu("gamma-source"));
    ASSERT_NE(image, nullptr);
    tone_test::Generator generator(*config);
    generator.Frame(*image, false);
    const dm_source_params_t& source = generator.source;
    ASSERT_NE(source.signal_eotf, 65535u);
    auto icsc = std::make_unique<__dm_icsc_params_t>();
    dm_build_icsc_params(source, *config, *icsc);
    std::vector<uint8_t> lut(static_cast<size_t>(config->icsc_slice_pitch) * 17);
    dm_generate_icsc_lut(*config, *icsc, lut.data());

    // White lands on equal LMS at the smallest row sum of the balanced matrix.
    const vec3 w = mat3_apply(icsc->input_matrix, {1.0f, 1.0f, 1.0f});
    const float white = std::fmin(w[0], std::fmin(w[1], w[2]));
    // Index 8 of 17 is 0.5 both for centred cells (8.5 / 17) and for a grid from 0 to 1 (8 / 16),
    // which makes U and V neutral.
    const int32_t mid = 8;
    for (int32_t y = 2; y < 17; y += 2) {
        const vec3 rgb = mat34_apply_inverse_offset(
            icsc->first_icsc_matrix, {icsc->icsc_indices_y[y], icsc->icsc_indices_u[mid], icsc->icsc_indices_v[mid]});
        // Along the neutral axis R, G and B are equal, so green alone stands for all three once
        // offset and scale have normalised its range.
        const float v = (rgb[1] - icsc->source_rgb_offset) * icsc->source_scale;
        // The base is held at zero because a negative number raised to a fractional power is NaN.
        const float linear =
            source.source_eotf_param0 * std::pow(std::fmax(0.0f, v + source.source_eotf_param1), source.source_gamma);
        // V selects the slice, U the row and Y the column, with 16 bytes per entry for four
        // floats.
        const float* entry = reinterpret_cast<const float*>(lut.data() + mid * config->icsc_slice_pitch +
                                                            mid * config->icsc_row_pitch + y * 16);
        SCOPED_TRACE(v);
        // A grey has only intensity: the first component is its PQ level, held at 1, and the two
        // colour components vanish. The fourth is the sum of the squares of those two as stored,
        // so it is compared with the entry itself and not with the model.
        EXPECT_NEAR(entry[0], std::fmin(1.0f, pq_encode(white * linear)), 2e-3);
        EXPECT_NEAR(entry[1], 0.0f, 2e-3);
        EXPECT_NEAR(entry[2], 0.0f, 2e-3);
        EXPECT_FLOAT_EQ(entry[3], entry[1] * entry[1] + entry[2] * entry[2]);
    }
}

// The input-conversion and output tables of one frame on the CPU.
struct Tables {
    explicit Tables(const __control_config_t& config) : generator(config) {}

    // The order matters. Frame fills the source, the filtered range and the vectors from the
    // image; both parameter blocks are derived from those; the input table needs its block; and
    // the output table reads the finished input table. The dispatcher reaches the output stage
    // only.
    void Build(const dm_metadata_image_t& image, ThreadDispatchBase* dispatcher = nullptr) {
        const __control_config_t& config = generator.config;
        generator.Frame(image);
        dm_build_icsc_params(generator.source, config, *icsc);
        dm_build_oeotf_params(&config, oeotf.get(), generator.state.filtered_peak, generator.state.filtered_min);
        // Assigning zeros sizes the table and clears what an earlier Build left, so bytes the
        // generator skips compare equal between two Tables objects.
        icsc_lut.assign(static_cast<size_t>(config.icsc_slice_pitch) * config.dmLutSizeV, 0);
        dm_generate_icsc_lut(config, *icsc, icsc_lut.data());
        out.assign(static_cast<size_t>(config.dmSlicePitch) * config.dmLutSizeV, 0);
        dm_generate_output_lut(config, *generator.vectors, *oeotf, icsc_lut.data(), dispatcher, out.data());
    }

    // Pitches and the entry size are in bytes, and slice, row and column stand for V, U and Y. The
    // result is meaningful only for a table whose entries are floats, as FloatPqConfig sets up.
    const float* Entry(const std::vector<uint8_t>& lut, int32_t slice, int32_t row, int32_t column, int32_t slice_pitch,
                       int32_t row_pitch, int32_t entry) const {
        return reinterpret_cast<const float*>(lut.data() + slice * slice_pitch + row * row_pitch + column * entry);
    }

    tone_test::Generator generator;
    std::unique_ptr<__dm_icsc_params_t> icsc = std::make_unique<__dm_icsc_params_t>();
    std::unique_ptr<__dm_oeotf_params_t> oeotf = std::make_unique<__dm_oeotf_params_t>();
    std::vector<uint8_t> icsc_lut;
    std::vector<uint8_t> out;
};

// When the scene fits the display, tone mapping has nothing to do, and a grey must come out at the
// PQ level it came in with.
TEST(OutputLut, GreysWithinTheDisplayRangeKeepTheirLevel) {
    tone_test::Display display;
    display.peak = 1000.0f;
    display.minimum = 0.005f;
    const auto config = FloatPqConfig(17, display);
    tone_test::Decoder decoder;
    const auto image = decoder.Decode(SceneRpu("within-range"));
    ASSERT_NE(image, nullptr);
    Tables tables(*config);
    tables.Build(*image);

    // The neutral nodes: U and V at the middle of the grid. Their code after the source's matrix and range is
    // the PQ level that a curve without effect must give back, on each of R, G and B.
    const int32_t mid = 8;
    // The peak of 1000 cd/m2 is a PQ level of about 0.75, so nodes above roughly 0.73 are left out
    // by the margin below.
    const float top = pq_encode(display.peak);
    int checked = 0;
    for (int32_t y = 0; y < 17; ++y) {
        const vec3 rgb = mat34_apply_inverse_offset(
            tables.icsc->first_icsc_matrix,
            {tables.icsc->icsc_indices_y[y], tables.icsc->icsc_indices_u[mid], tables.icsc->icsc_indices_v[mid]});
        // The signal is already PQ coded here, so the normalised value can be compared with the
        // output directly, without a transfer function.
        const float level = (rgb[1] - tables.icsc->source_rgb_offset) * tables.icsc->source_scale;
        if (level < 0.02f || level > top - 0.02f) continue; // outside the range the display shows
        const float* out = tables.Entry(tables.out, mid, mid, y, config->dmSlicePitch, config->dmRowPitch, 16);
        SCOPED_TRACE(level);
        EXPECT_NEAR(out[0], level, 2e-3);
        EXPECT_NEAR(out[1], level, 2e-3);
        EXPECT_NEAR(out[2], level, 2e-3);
        ++checked;
    }
    // Without a minimum count the test would pass even if the range check skipped every node.
    EXPECT_GE(checked, 6);
}

// Runs the jobs one index at a time, last index first, as a pool may.
class ReverseDispatch : public ThreadDispatchBase {
public:
    // Stays on the calling thread and hands out ranges of one index, which makes any dependence of
    // a slice on an earlier one show up in the same way on each run.
    void Dispatch(int32_t count, const Job& job) override {
        calls++;
        for (int32_t k = count - 1; k >= 0; --k) job(0, k, k + 1);
    }
    int calls = 0;
};

// Runs the jobs on four threads, each over its own run of indices.
class ThreadedDispatch : public ThreadDispatchBase {
public:
    // The bounds count * t / 4 leave no gap and no overlap: nine slices become 0-2, 2-4, 4-6 and
    // 6-9, with the end excluded. With fewer than four slices some ranges are empty.
    void Dispatch(int32_t count, const Job& job) override {
        std::vector<std::thread> threads;
        for (int32_t t = 0; t < 4; ++t) {
            // Only t is copied, since the loop changes it. The job and the count are references,
            // which the joins below keep valid until the last thread ends.
            threads.emplace_back([&, t] { job(0, count * t / 4, count * (t + 1) / 4); });
        }
        for (std::thread& thread : threads) thread.join();
    }
};

TEST(OutputLut, DispatchedSlicesMatchOneThread) {
    const auto config = FloatPqConfig(9);
    test_image::Builder image;
    image.Words(1, {62, 3500, 1500});
    image.Bytes(254, {0, 2});
    // Each variant gets its own Tables, so that state filtered over frames in one generator cannot
    // influence another and the outputs can be compared byte for byte.
    Tables serial(*config);
    serial.Build(image.image());
    ReverseDispatch dispatch;
    Tables spread(*config);
    spread.Build(image.image(), &dispatch);
    // One call covers the whole table; the slices are spread inside it.
    EXPECT_EQ(dispatch.calls, 1);
    EXPECT_EQ(serial.out, spread.out);
    ThreadedDispatch threads;
    Tables parallel(*config);
    parallel.Build(image.image(), &threads);
    EXPECT_EQ(serial.out, parallel.out);

    // Without the multi-threaded flag the dispatcher is not used.
    auto single = FloatPqConfig(9);
    // Turning the flag off must change only who does the work: the dispatcher passed below is
    // never called, and the table stays identical to the serial one.
    Set(*single, "enmt", 0.0f);
    Tables local(*single);
    ReverseDispatch unused;
    local.Build(image.image(), &unused);
    EXPECT_EQ(unused.calls, 0);
    EXPECT_EQ(local.out, serial.out);
}

TEST(OutputLut, EntriesOffTheTablesStayFiniteAndInRange) {
    const auto config = FloatPqConfig(9);
    test_image::Builder image;
    image.Words(1, {62, 3500, 1500});
    image.Bytes(254, {0, 2});
    Tables tables(*config);
    tables.Build(image.image());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The second row keeps the table's own rule that the fourth value is the sum of the squares of
    // the middle two: 0.81 + 0.81 = 1.62. The last two rows break that rule on purpose, so the
    // sampler cannot count on a consistent entry.
    const float entries[][4] = {
        {1.0f, 0.0f, 0.0f, 0.0f},  // intensity on the last entry
        {0.5f, 0.9f, 0.9f, 1.62f}, // P^2 + T^2 above 1
        {nan, nan, nan, nan},      // not a number anywhere
        {-1.0f, inf, -inf, inf},   // far outside
        {2.0f, 0.0f, 0.0f, -1.0f},
    };
    for (const auto& entry : entries) {
        // -7 lies outside the accepted range, so a colour component that is never written fails
        // the lower bound.
        float out[4] = {-7.0f, -7.0f, -7.0f, -7.0f};
        dm_output_lut_sample(entry, *tables.generator.vectors, *tables.oeotf, *config, out);
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(std::isfinite(out[k])) << entry[0];
            EXPECT_GE(out[k], 0.0f);
            // The ceiling is the PQ level of the display's peak, with a small allowance for
            // rounding and table interpolation.
            EXPECT_LE(out[k], pq_encode(config->target.max_linear_luminance) + 1e-3f);
        }
        EXPECT_EQ(out[3], -7.0f); // the writer keeps the fourth component
    }
}

// Drives the whole chain with a NaN display range, all-zero primaries and extreme image words, and
// requires every float in both tables to be finite.
TEST(OutputLut, NoNumberOtherThanAFiniteOneReachesTheTables) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto config = FloatPqConfig(9);
    config->target.max_linear_luminance = nan;
    config->target.min_linear_luminance = nan;
    // Zero primaries describe no colour space: a conversion matrix derived from them has no
    // inverse, which is a ready source of infinities and NaN.
    std::memset(config->target.TPrimaries, 0, sizeof(config->target.TPrimaries));
    test_image::Builder image;
    image.Words(1, {0xFFFF, 0, 0xFFFF});
    image.Bytes(254, {0x81, 2});
    Tables tables(*config);
    tables.Build(image.image());
    for (size_t i = 0; i < tables.icsc_lut.size(); i += 4) {
        float v;
        std::memcpy(&v, &tables.icsc_lut[i], 4);
        ASSERT_TRUE(std::isfinite(v)) << i;
    }
    // The sampler leaves the fourth component alone, so those floats are the zeros that Build put
    // there and pass the check without being computed.
    for (size_t i = 0; i < tables.out.size(); i += 4) {
        float v;
        std::memcpy(&v, &tables.out[i], 4);
        ASSERT_TRUE(std::isfinite(v)) << i;
    }
}

TEST(ExtParams, BlockPointsIntoItsRecords) {
    auto config = FloatPqConfig(17);
    auto vectors = std::make_unique<__dm_cvm_vectors_t>();
    auto oeotf = std::make_unique<__dm_oeotf_params_t>();
    auto icsc = std::make_unique<__dm_icsc_params_t>();
    // No frame is generated in this test, so the luminance range that the block converts to PQ is
    // set by hand.
    vectors->min_luminance = 0.005f;
    vectors->max_luminance = 1000.0f;
    dm_ext_params_t block{};
    dm_fill_ext_params(&block, *config, *vectors, *oeotf, *icsc);
    // The block holds addresses, not copies, so the records and the configuration have to outlive
    // it, and later changes to them are seen through it.
    EXPECT_EQ(block.icsc, icsc.get());
    EXPECT_EQ(block.input_matrix, icsc->input_matrix);
    EXPECT_EQ(block.tmi_lut, vectors->tmi_lut);
    EXPECT_EQ(block.sms_lut, vectors->sms_lut);
    EXPECT_EQ(block.tone_curve, &vectors->curve);
    EXPECT_EQ(block.oeotf, oeotf.get());
    EXPECT_EQ(block.rgb2ycc_norm, config->rgb2ycc_norm);
    EXPECT_EQ(block.tone_table_size, 513);
    EXPECT_EQ(block.pq_to_oeotf_size, 257);
    EXPECT_EQ(block.pq_to_luminance_size, 3073);
    // 10000 cd/m2 is PQ level 1.0, found here at index 2048, so the 3073-entry table goes on
    // beyond that level.
    EXPECT_FLOAT_EQ(block.pq_to_luminance[2048], 10000.0f);
    EXPECT_EQ(block.output_table_size, 2049);
    EXPECT_EQ(block.math_method, 1);
    EXPECT_FLOAT_EQ(block.max_luminance_pq, pq_encode_fast(1000.0f));
    // Without DM3 support the field is 1.0, the top of the PQ range; with it, the field becomes
    // the display's own peak.
    EXPECT_EQ(block.dm3_peak_pq, 1.0f);
    config->supports_dm3 = 1;
    dm_fill_ext_params(&block, *config, *vectors, *oeotf, *icsc);
    EXPECT_FLOAT_EQ(block.dm3_peak_pq, pq_encode(config->target.max_linear_luminance));

    // Indexed by hdmi_mode: modes 3 to 6 give 1 and the others 0. The same block is refilled for
    // each mode, so a value left from the previous one would show.
    const int32_t vpm[] = {0, 0, 0, 1, 1, 1, 1, 0};
    for (uint32_t mode = 0; mode < 8; ++mode) {
        config->hdmi_mode = mode;
        dm_fill_ext_params(&block, *config, *vectors, *oeotf, *icsc);
        EXPECT_EQ(block.vpm_gpm, vpm[mode]) << mode;
    }
    // A null block is accepted and simply ignored.
    dm_fill_ext_params(nullptr, *config, *vectors, *oeotf, *icsc);
    // Pins the size in bytes of the parameter record, so a changed or added field that alters it
    // is noticed here.
    EXPECT_EQ(dm_icsc_params_size(), 4136);
}

TEST(ImageAccessors, ActiveAreaColourSpaceAndLumaOffset) {
    // Starts at zero so that the all-ones values below prove that the accessor writes the offsets
    // even when it reports 1, for none found.
    uint32_t offsets[4] = {};
    EXPECT_EQ(dm_get_l5_offsets(nullptr, offsets), 1);
    EXPECT_EQ(offsets[0], 0xFFFFFFFFu);
    EXPECT_EQ(offsets[3], 0xFFFFFFFFu);

    test_image::Builder plain;
    plain.Words(1, {62, 3500, 1500});
    EXPECT_EQ(dm_get_l5_offsets(&plain.image(), offsets), 1);
    EXPECT_EQ(offsets[1], 0xFFFFFFFFu);

    test_image::Builder framed;
    // The image carries two blocks of level 5, and the result is that of the first; the 9s of the
    // second must not appear.
    framed.Words(1, {62, 3500, 1500}).Words(5, {1, 2, 300, 4}).Words(5, {9, 9, 9, 9});
    EXPECT_EQ(dm_get_l5_offsets(&framed.image(), offsets), 0);
    EXPECT_EQ(std::vector<uint32_t>(offsets, offsets + 4), (std::vector<uint32_t>{1, 2, 300, 4}));

    auto config = tone_test::MakeConfig();
    EXPECT_FALSE(dm_image_is_rgb(nullptr));
    EXPECT_FALSE(dm_image_is_rgb(&plain.image()));
    test_image::FixedPart rgb;
    rgb.colour_space = 1;
    // The zero offset makes this image's luma offset 0 through the image itself, whereas the plain
    // image has a non-zero one and gives 1 / 16 unless the configuration disables it.
    rgb.ycc_to_rgb_offset[0] = 0;
    test_image::Builder rgb_image(rgb);
    EXPECT_TRUE(dm_image_is_rgb(&rgb_image.image()));
    EXPECT_EQ(dm_get_input_luma_offset(&rgb_image.image(), *config), 0.0f);
    EXPECT_EQ(dm_get_input_luma_offset(nullptr, *config), 0.0f);
    config->disable_dm_input_offset = 0;
    EXPECT_EQ(dm_get_input_luma_offset(&plain.image(), *config), 0.0625f);
    config->disable_dm_input_offset = 1;
    EXPECT_EQ(dm_get_input_luma_offset(&plain.image(), *config), 0.0f);
    EXPECT_EQ(dm_get_input_chroma_offset(), 0.0f);
}

} // namespace

namespace {

TEST(IcscPqEncoder, AgreesWithTheLibraryEncoderToTheLastBit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float l : {0.0f, -5.0f, nan, inf, -inf, 1e-30f, 1e-9f, 1e9f}) {
        const float a = pq_encode(l);
        const float b = dm_lut::pq_encode_table(l);
        // NaN never compares equal to itself, so two NaN results have to be accepted separately.
        EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << l;
    }
    // At most one unit in the last place, from 1e-6 to 20000 cd/m2.
    int off = 0;
    // Multiplying instead of adding gives each decade the same number of samples, about 23000, so
    // the very dark levels are tested as densely as the bright ones.
    for (float l = 1e-6f; l < 20000.0f; l *= 1.0001f) {
        const float a = pq_encode(l);
        const float b = dm_lut::pq_encode_table(l);
        if (a == b) continue;
        ++off;
        // The two nextafter calls give the floats directly above and below a. The targets 2 and 0
        // serve only as directions, since PQ levels in this range lie between them.
        ASSERT_TRUE(b == std::nextafter(a, 2.0f) || b == std::nextafter(a, 0.0f)) << l << ": " << a << " " << b;
    }
    // Being one step off is tolerated, but only for fewer than 1000 samples, under half a percent
    // of them.
    EXPECT_LT(off, 1000); // of some 230000
}

} // namespace
