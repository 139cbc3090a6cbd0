/*
 * Checks how the source description is built from the fixed part, from level-32 blocks in
 * low-power mode and from the mode, active-area and primaries blocks. Parse in the fixture runs
 * dm_parse_l32_metadata on a Builder image; tests steer it through the shared config and read the
 * captured log to see which path was taken. Level-32 payloads are packed bit by bit with Bits. The
 * last two tests synthesize a fixed part from a signal description, then convert samples with it
 * or inspect its bytes.
 */
#include "dmlib/metadata/metadata_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dmlib/colour/colour_math.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/debug/dm_log.h"
#include "tests/dmlib/metadata/image_builder.h"
#include "tests/support/log_capture.h"

namespace {

using test_image::Builder;
using test_image::FixedPart;

// GoogleTest constructs a new fixture for each test, so flags and log messages do not pass between
// tests. Within one test they persist, and flags must be reset and the log cleared by hand.
class SourceParams : public ::testing::Test {
protected:
    // Starts from a zeroed struct, so nothing from an earlier call can show up in the result.
    dm_source_params_t Parse(Builder& b) {
        dm_source_params_t out{};
        dm_parse_l32_metadata(b.image(), *config, out);
        return out;
    }

    std::unique_ptr<__control_config_t> config = std::make_unique<__control_config_t>();
    test_log::LogCapture log;
};

// MSB-first bit writer for level-32 payloads.
class Bits {
public:
    // Writes the low bits of value, highest first. A zero byte is appended whenever the count
    // reaches a byte boundary, so only one bits need to be set. Put(0, 2) followed by Put(1, 3)
    // leaves the byte 0x08.
    Bits& Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (count_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1u) bytes_.back() |= static_cast<uint8_t>(0x80u >> (count_ % 8));
            ++count_;
        }
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    // Bits written so far; bytes_ holds this number divided by 8, rounded up.
    int count_ = 0;
};

// Schema 0 in the top two bits, then the fields: 2 + 3 + 3 + 12 + 12 = 32 bits, exactly four
// bytes.
std::vector<uint8_t> ShortForm(uint32_t representation, uint32_t eotf, uint32_t smin, uint32_t smax) {
    Bits bits;
    bits.Put(0, 2).Put(representation, 3).Put(eotf, 3).Put(smin, 12).Put(smax, 12);
    return bits.bytes();
}

// Schema 1 followed by the fixed-part fields, 512 bits or 64 bytes in all. Negative coefficients
// go in as their two's-complement bits, so -1540 is written as 0xF9FC.
std::vector<uint8_t> LongForm(const FixedPart& f) {
    Bits bits;
    bits.Put(1, 2);
    for (int16_t c : f.ycc_to_rgb) bits.Put(static_cast<uint16_t>(c), 16);
    for (uint32_t o : f.ycc_to_rgb_offset) bits.Put(o, 32);
    for (int16_t c : f.rgb_to_lms) bits.Put(static_cast<uint16_t>(c), 16);
    bits.Put(f.eotf[0], 16).Put(f.eotf[1], 16).Put(f.eotf[2], 16).Put(0, 32);
    bits.Put(f.bit_depth, 5).Put(f.colour_space, 2).Put(0, 2).Put(f.full_range, 2);
    bits.Put(f.min_pq, 12).Put(f.max_pq, 12).Put(f.diagonal, 10).Put(0, 1);
    return bits.bytes();
}

// out = M (in - t) in the column reading with offsets: what the input conversion does with a sample.
vec3 YccToRgb(const dm_source_params_t& s, vec3 ycc) {
    return mat34_apply_inverse_offset(s.ycc_to_rgb, ycc);
}

TEST_F(SourceParams, LimitedRangeTenBitFixedPart) {
    FixedPart f;
    f.bit_depth = 10;
    f.full_range = 0;
    // Offsets are 16.16 code values: black at code 64 and, on the next line, the chroma centre at
    // 512.
    f.ycc_to_rgb_offset[0] = 64u << 16;
    f.ycc_to_rgb_offset[1] = f.ycc_to_rgb_offset[2] = 512u << 16;
    f.eotf[0] = 39322, f.eotf[1] = 15867, f.eotf[2] = 228;
    f.colour_space = 1;
    Builder b(f);
    const dm_source_params_t s = Parse(b);
    // Limited-range luma spans 4 * 219 = 876 of the 1023 steps at 10 bits, so the scale is about
    // 1.168.
    EXPECT_FLOAT_EQ(s.source_scale, 1023.0f / (4 * 219));
    EXPECT_FLOAT_EQ(s.source_rgb_offset, 0.0625f);
    EXPECT_FLOAT_EQ(s.ycc_to_rgb[0], 9575 / 8192.0f);
    EXPECT_FLOAT_EQ(s.ycc_to_rgb[8], 13802 / 8192.0f); // row 0, column 2: transposed into column groups
    // Offsets are normalised by the largest code, 1023, and not by 1024.
    EXPECT_FLOAT_EQ(s.ycc_to_rgb[3], 64 / 1023.0f);
    EXPECT_FLOAT_EQ(s.ycc_to_rgb[7], 512 / 1023.0f);
    EXPECT_FLOAT_EQ(s.rgb_to_lms[4], 8771 / 16384.0f);
    EXPECT_EQ(s.rgb_to_lms[3], 0.0f);
    EXPECT_FLOAT_EQ(s.dm_input_luma_offset, 1.0f / 16);
    EXPECT_FLOAT_EQ(s.source_gamma, 39322 / 16384.0f);
    EXPECT_FLOAT_EQ(s.source_eotf_param0, 15867 * 0.25f);
    EXPECT_FLOAT_EQ(s.source_eotf_param1, 228 / 65536.0f);
    EXPECT_FLOAT_EQ(s.source_max_pq, 3696 / 4095.0f);
    EXPECT_FLOAT_EQ(s.source_diagonal_size, 42.0f);
    EXPECT_EQ(s.signal_eotf, 39322u);
    EXPECT_EQ(s.from_rgb, 1);
    EXPECT_EQ(s.from_ipt, 0);
    config->disable_dm_input_offset = 1;
    EXPECT_EQ(Parse(b).dm_input_luma_offset, 0.0f);

    // A PQ frame after this one carries none of its gamma values.
    dm_source_params_t reused = s;
    Builder pq;
    // Builds into a struct that still holds the gamma frame's values. Parse would start from zeros
    // and could not show a leftover.
    dm_build_source_params(pq.image(), *config, reused);
    EXPECT_EQ(reused.source_gamma, 0.0f);
    EXPECT_EQ(reused.source_eotf_param0, 0.0f);
    EXPECT_EQ(reused.signal_eotf, 65535u);
}

TEST_F(SourceParams, ModeWordsFromLevels254And255) {
    struct Case {
        uint8_t version_index;
        int32_t supports_dm3;
        int32_t expected_class, expected_dm3;
    };
    // dm3 does not simply follow supports_dm3: it is 1 in both rows where that is 0, and where it
    // is 1, class 1 gives 0 while classes 2 and 3 give 1. Version index 9 yields class 3.
    const Case cases[] = {{0, 0, 0, 1}, {1, 1, 1, 0}, {2, 1, 2, 1}, {9, 1, 3, 1}, {9, 0, 3, 1}};
    for (const Case& c : cases) {
        Builder b;
        // Level 254 holds the mode and then the version index; the first two bytes of level 255
        // are the run mode and run version.
        b.Bytes(254, {5, c.version_index}).Bytes(255, {1, 2, 3, 4, 5, 6});
        config->supports_dm3 = c.supports_dm3;
        config->disable_l254 = config->disable_l255 = 1; // read whatever the flags say
        const dm_source_params_t s = Parse(b);
        EXPECT_EQ(s.dm_mode, 5);
        EXPECT_EQ(s.dm_version_class, c.expected_class) << int(c.version_index);
        EXPECT_EQ(s.dm3, c.expected_dm3) << int(c.version_index);
        EXPECT_EQ(s.dm_run_mode, 1);
        EXPECT_EQ(s.dm_run_version, 2);
    }
}

TEST_F(SourceParams, ActiveAreaAndSourcePrimaries) {
    Builder b;
    b.Words(5, {0, 0, 140, 140});
    // Index 19 announces eight primaries in the payload, in units of 1 / 32767.
    b.Bytes(9, Builder::Be16({19}, {22282, 10486, 8684, 22610, 3277, 1966, 10247, 10781}));
    dm_source_params_t s = Parse(b);
    EXPECT_EQ(s.active_area.present, 1);
    EXPECT_EQ(s.active_area.all_zero, 0);
    EXPECT_EQ(s.active_area.top, 140);
    EXPECT_FLOAT_EQ(s.source_primaries.green_y, 22610 / 32767.0f);

    config->disable_l5 = config->disable_l9 = 1;
    s = Parse(b);
    EXPECT_EQ(s.active_area.present, 0);
    EXPECT_FLOAT_EQ(s.source_primaries.red_x, 0.68f); // the P3-D65 default

    Builder zero;
    // This level-9 payload is a single byte, a table index with no primaries after it.
    zero.Words(5, {0, 0, 0, 0}).Bytes(9, {2});
    // The flags set above are still on and would hide both blocks of the new image.
    config->disable_l5 = config->disable_l9 = 0;
    s = Parse(zero);
    EXPECT_EQ(s.active_area.all_zero, 1);
    EXPECT_FLOAT_EQ(s.source_primaries.red_x, 0.708f); // row 2, BT.2020
}

TEST_F(SourceParams, LowPowerModeFallsBackToTheDefaultDescription) {
    config->low_power_mode = 1;
    Builder b;
    b.Bytes(32, ShortForm(0, 1, 62, 0)); // smax 0 is refused
    const dm_source_params_t s = Parse(b);
    // The fields are logged before they are validated, then come the reason, the general refusal
    // and the fallback. Comparing the whole list also rules out extra messages.
    const std::vector<std::string> expected = {
        "L32 short form schema found.  [BL color, eotf, smin, smax] = [0, 1, 62, 0]",
        "Invalid SMax with value zero",
        "Invalid L32 metadata",
        "Use default values for L32 metadata",
    };
    EXPECT_EQ(log.Texts(), expected);
    // Gamma 2.4 between 0.005 and 200 cd/m2 at 8 bits.
    EXPECT_FLOAT_EQ(s.source_max_pq, std::trunc(pq_encode_fast(200.0f) * 4095 + 0.5f) / 4095);
    // The black level is truncated to a 12-bit code, whereas the peak above is rounded to the
    // nearest one.
    EXPECT_FLOAT_EQ(s.source_min_pq, std::trunc(pq_encode_fast(0.005f) * 4095) / 4095);
    // 2.4 * 16384 = 39321.6 is truncated as well, hence 39321 and not the 39322 used elsewhere in
    // these tests.
    EXPECT_FLOAT_EQ(s.source_gamma, 39321 / 16384.0f);
    EXPECT_EQ(s.signal_eotf, 39321u);

    struct Refused {
        std::vector<uint8_t> payload;
        const char* reason;
    };
    // The first two payloads each spoil one field and keep a usable peak of 2081. The third begins
    // with the bits 11, schema 3, which is neither the short nor the long form.
    const Refused refused[] = {
        {ShortForm(3, 0, 0, 2081), "Invalid BL_color_representation in L32 metadata"},
        {ShortForm(0, 2, 0, 2081), "Invalid BL_signal_eotf in L32 metadata"},
        {{0xC0, 0, 0, 0}, "Unknown schema in L32 metadata"},
    };
    for (const Refused& r : refused) {
        Builder other;
        other.Bytes(32, r.payload);
        log.Clear();
        Parse(other);
        ASSERT_GE(log.Texts().size(), 2u);
        EXPECT_EQ(log.Texts()[log.Texts().size() - 3], r.reason);
        EXPECT_EQ(log.Texts().back(), "Use default values for L32 metadata");
    }
    Builder none;
    log.Clear();
    Parse(none);
    // Without a level-32 block nothing is refused, so the fallback message stands alone.
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"Use default values for L32 metadata"});
}

TEST_F(SourceParams, LowPowerModeTakesTheLastLevel32Block) {
    config->low_power_mode = 1;
    Builder b;
    // Unlike level 1, where the first block counts. The two blocks differ in both luminance codes
    // by far more than the tolerance of one code below, so taking the wrong one would fail.
    b.Bytes(32, ShortForm(1, 1, 0, 3000)).Bytes(32, ShortForm(1, 1, 62, 2081));
    const dm_source_params_t s = Parse(b);
    EXPECT_NEAR(s.source_max_pq, 2081 / 4095.0f, 1.0f / 4095);
    EXPECT_NEAR(s.source_min_pq, 62 / 4095.0f, 1.0f / 4095);
    EXPECT_EQ(s.signal_eotf, 65535u);
    EXPECT_EQ(s.source_scale, 1.0f);
}

TEST_F(SourceParams, LongFormLevel32IsTheFixedPartItCarries) {
    FixedPart f;
    f.bit_depth = 10;
    f.full_range = 0;
    f.eotf[0] = 39322, f.eotf[1] = 15867, f.eotf[2] = 228;
    f.max_pq = 2081;
    Builder direct(f);
    dm_source_params_t expected{};
    dm_build_source_params(direct.image(), *config, expected);

    config->low_power_mode = 1;
    Builder b;
    b.Bytes(32, LongForm(f));
    const dm_source_params_t s = Parse(b);
    EXPECT_EQ(std::vector<std::string>{"L32 long form schema found"}, log.Texts());
    // Compares the raw bytes of everything placed before active_area, so new members in that part
    // are covered without further checks. Both structs start zeroed, which keeps unwritten members
    // equal.
    EXPECT_EQ(std::memcmp(&s, &expected, offsetof(dm_source_params_t, active_area)), 0);

    const std::vector<uint8_t> whole = LongForm(f);
    Builder truncated;
    // 40 of the 64 bytes end the payload inside the LMS matrix. Bytes records the shortened
    // length, and the parser must then use the defaults.
    truncated.Bytes(32, std::vector<uint8_t>(whole.begin(), whole.begin() + 40));
    log.Clear();
    Parse(truncated);
    EXPECT_EQ(log.Texts().back(), "Use default values for L32 metadata");
}

// One grey sample and the level it must map to in all three channels.
struct GreyCase {
    int32_t representation;
    int32_t flag; // 1: full range
    vec3 ycc;     // normalised code values
    float grey;   // expected R = G = B
};

TEST_F(SourceParams, SynthesizedFixedPartKeepsGreysGrey) {
    // 8-bit chroma is centred at 128 / 255 in both ranges; limited-range luma spans 16 .. 235.
    constexpr float kCentre = 128.0f / 255;
    // The third row works out as (127.5 - 16) / 219, about 0.509; the last two pin limited-range
    // white and black to 1 and 0.
    const GreyCase cases[] = {
        {0, 1, {0.5f, kCentre, kCentre}, 0.5f},
        {1, 1, {0.25f, kCentre, kCentre}, 0.25f},
        {2, 0, {0.5f, kCentre, kCentre}, (0.5f - 16.0f / 255) * 255 / 219},
        {0, 0, {235.0f / 255, kCentre, kCentre}, 1.0f},
        {0, 0, {16.0f / 255, kCentre, kCentre}, 0.0f},
    };
    for (const GreyCase& c : cases) {
        const dm_l32_signal_t signal{c.flag, 1, c.representation, 0, 8};
        dm_l32_luminance_t luminance{};
        luminance.max_luminance = 200, luminance.min_luminance = 0.005f;
        auto image = std::make_unique<dm_metadata_image_t>();
        // 0 reports success; the null image at the end of this test gives 1.
        ASSERT_EQ(dm_synthesize_fixed_part(image.get(), signal, luminance, {kDmL32Gamma, 2.4f}), 0);
        dm_source_params_t s{};
        dm_build_source_params(*image, *config, s);
        const vec3 rgb = YccToRgb(s, c.ycc);
        // Coefficients are stored in steps of 1 / 8192, so the channels can match the grey only
        // approximately.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(rgb[i], c.grey, 1e-3f) << c.representation << "/" << c.flag << " channel " << i;
    }
    EXPECT_EQ(dm_synthesize_fixed_part(nullptr, {}, {}, {}), 1);
}

TEST_F(SourceParams, SynthesizedRgbIsTheIdentity) {
    auto image = std::make_unique<dm_metadata_image_t>();
    dm_l32_luminance_t luminance{};
    luminance.primaries_index = 2;
    luminance.max_luminance = 1000, luminance.min_luminance = 0.0001f;
    dm_synthesize_fixed_part(image.get(), {0, 1, 5, 0, 0}, luminance, {kDmL32Pq, 0.0f});
    const std::span<const uint8_t> b = image->bytes;
    // Indices 0, 4 and 8 are the diagonal, and 8192 stands for 1.0.
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(dm_be::Read16(b, dm_image::kYccToRgbCoef + 2 * i), i % 4 == 0 ? 8192 : 0) << i;
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(dm_be::Read32(b, dm_image::kYccToRgbOffset + 4 * i), 0u);
    EXPECT_EQ(dm_be::Read16(b, dm_image::kSignalEotf), 0xFFFF);
    EXPECT_EQ(b[dm_image::kSignalBitDepth], 12); // 0 stands for 12
    EXPECT_EQ(b[dm_image::kSignalColorSpace], 1);
    // The first signal value passed above is 0, which GreyCase uses for limited range, yet the RGB
    // image is marked 1.
    EXPECT_EQ(b[dm_image::kSignalFullRangeFlag], 1);
    EXPECT_EQ(dm_be::Read16(b, dm_image::kSourceDiagonal), 42);
    // BT.2020 primaries are announced in a level-9 block.
    EXPECT_EQ(b[dm_image::kNumExtBlocks], 1);
    EXPECT_EQ(b[dm_image::BlockOffset(0) + dm_image::kBlockLevel], 9);
    EXPECT_EQ(b[dm_image::BlockOffset(0) + dm_image::kBlockPayload], 2);
    // RGB to LMS of BT.2020 maps white to equal LMS within the coefficients' rounding.
    int sums[3] = {};
    // The sum of a row is its response to R = G = B = 1. The cast restores the sign of negative
    // coefficients.
    for (size_t r = 0; r < 3; ++r)
        for (size_t c = 0; c < 3; ++c)
            sums[r] += static_cast<int16_t>(dm_be::Read16(b, dm_image::kRgbToLmsCoef + 2 * (3 * r + c)));
    // A slack of 200 is about 1.2 percent of 16384, the code for 1.0.
    EXPECT_NEAR(sums[0], sums[1], 200);
}

} // namespace
