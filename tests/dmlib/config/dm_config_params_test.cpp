/*
 * Drives the control record through its four-character keys, with a float array as the only
 * carrier in both directions. One large table sets a key and reads it or a related key back. The
 * later tests take the keys with side effects, such as pitches, the output writer, the output
 * matrix, the target luminance and the HDMI mode, where the order of the calls matters. The
 * fixture gives each test a freshly initialised record and an empty log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dmlib/colour/output_writers.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/debug/dm_log.h"
#include "tests/support/log_capture.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Enumerations and other integer words travel as the bit pattern of a float, not as its value:
// raw(2) is a tiny denormal, not 2.0f. Sizes and on/off flags mostly travel as plain numbers, so a
// test has to use the form its key expects.
float raw(uint32_t bits) {
    return dm_config_raw_param(bits);
}

// A configuration with the setting table's defaults, as the engine starts from.
class ConfigParams : public ::testing::Test {
protected:
    // A failed initialisation ends the test here. Clearing the log afterwards leaves only the
    // messages caused by the test body.
    void SetUp() override {
        ASSERT_EQ(dm_config_init(&config_, nullptr, nullptr, 0), 0);
        log_.Clear();
    }

    // The input is padded with zeros to the largest parameter length, so a key that takes many
    // values can read its full width from a short list. Values that a test leaves out therefore
    // count as 0.
    int32_t Set(dm_param_key key, std::vector<float> in) {
        in.resize(kDmParamMaxFloats);
        return dm_config_set_param(&config_, key, in.data());
    }
    // The first output element doubles as an input for keys that need an argument: gmmp reads a
    // PWM level from it. The status goes to last_get_, and the buffer is cut to the wanted length
    // only after the call.
    std::vector<float> Get(dm_param_key key, size_t count, float first_in = 0.0f) {
        std::vector<float> out(kDmParamMaxFloats, 0.0f);
        out[0] = first_in;
        last_get_ = dm_config_get_param(&config_, key, out.data());
        out.resize(count);
        return out;
    }
    float Get1(dm_param_key key) { return Get(key, 1)[0]; }

    __control_config_t config_;
    test_log::LogCapture log_;
    int32_t last_get_ = 0;
};

// One key set, then one key read back.
struct ParamCase {
    // The key read back may differ from the key set, which lets a case check a derived value:
    // setting dopf to float is confirmed by reading 32 bits from dmbp.
    const char* name;
    dm_param_key key;
    std::vector<float> in;
    int32_t result;
    dm_param_key read;
    std::vector<float> out;
};

// A non-zero result does not mean that nothing was stored. Of the size keys, -201 reports a value
// moved to a limit and -202 an even size kept as given. -203 marks an unknown key, a key that
// cannot be set or a bad pixel format, and 1 an enumeration value that was not accepted. Frame
// rate and picture controls are clamped with result 0.
TEST_F(ConfigParams, EveryKeyStoresClampsAndReadsBackAsItsRowSays) {
    using namespace dm_key;
    const std::vector<float> p3 = {0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.3127f, 0.329f};
    const std::vector<float> eq = {1, 0.1f, 0, 0, 1, 0, 0, 0.2f, 1};
    // The upper size limit 68 is itself even, yet 70 returns -201: clamping is reported ahead of
    // evenness. For NaN the lower limit is stored, -1 for brightness and 1 for the shaping order,
    // without an error.
    const ParamCase cases[] = {
        {"peak unchanged", pmxl, {600}, 0, pmxl, {600}},
        {"minimum unchanged", pmnl, {0.01f}, 0, pmnl, {0.01f}},
        {"gamma unchanged", pgam, {2.4f}, 0, pgam, {2.4f}},
        {"container primaries", pccp, p3, 0, pccp, p3},
        {"equalisation matrix", rgbe, eq, 0, rgbe, eq},
        {"equalisation flag", drgb, {5}, 0, drgb, {1}},
        {"olsc", olsc, {0.7f}, 0, olsc, {0.7f}},
        {"brightness clamps above", pqbr, {2}, 0, pqbr, {1}},
        {"brightness NaN is -1", pqbr, {kNaN}, 0, pqbr, {-1}},
        {"saturation clamps below", pqsr, {-3}, 0, pqsr, {-1}},
        {"contrast in range", pqcr, {0.25f}, 0, pqcr, {0.25f}},
        {"brightness bias", pqbb, {-0.5f}, 0, pqbb, {-0.5f}},
        {"frame rate above", cfps, {200}, 0, cfps, {120}},
        {"frame rate below", cfps, {10}, 0, cfps, {24}},
        {"composer V even", sxsv, {32}, -202, sxsv, {32}},
        {"composer V above", sxsv, {70}, -201, sxsv, {68}},
        {"composer V below", sxsv, {8}, -201, sxsv, {9}},
        {"composer V truncates", sxsv, {33.9f}, 0, sxsv, {33}},
        {"composer Y even is fine", sxsy, {32}, 0, sxsy, {32}},
        {"hardware 1D below", a131, {100}, 0, a131, {256}},
        {"hardware 1D above", a131, {2000}, 0, a131, {1024}},
        {"hardware 3D above", a133, {70}, -201, a133, {68}},
        {"DM V even", dmsv, {46}, -202, dmsv, {46}},
        {"output-CSC Y clamps", dosy, {5}, -201, dosy, {9}},
        {"output-CSC U even", dosu, {20}, -202, dosu, {20}},
        {"output-CSC V above", dosv, {99}, -201, dosv, {68}},
        {"format out of range", dopf, {raw(9)}, -203, dopf, {raw(DM_PIXEL_UBYTE)}},
        {"format float bits", dopf, {raw(DM_PIXEL_FLOAT)}, 0, dmbp, {32}},
        {"format half bytes", dopf, {raw(DM_PIXEL_HALF)}, 0, dbpp, {8}},
        {"unknown type falls back", petf, {raw(7)}, 1, petf, {raw(POWER)}},
        {"unknown method falls back", teom, {raw(9)}, 1, teom, {raw(EOTF_IMPL_LOG)}},
        {"panel space stored", pcls, {raw(DM_SPACE_ICTCP)}, 0, pcls, {raw(DM_SPACE_ICTCP)}},
        {"panel space refused", pcls, {raw(6)}, 1, pcls, {raw(DM_SPACE_BT2020)}},
        {"e1d3 raw", e1d3, {raw(2)}, 0, e1d3, {raw(2)}},
        {"composer input offset off", ecio, {0}, 0, ecio, {0}},
        {"DM input offset on", edio, {1}, 0, edio, {1}},
        {"DM output offset off", doof, {0}, 0, doof, {0}},
        {"shaping order above", ddso, {5}, -201, ddso, {3}},
        {"shaping order below", ddso, {0.5f}, -201, ddso, {1}},
        {"shaping order NaN", ddso, {kNaN}, 0, ddso, {1}},
        {"shaping order inside", ddso, {2}, 0, ddso, {2}},
        {"composer luma shaping bit", sxsl, {0}, 0, sxsl, {0}},
        {"MMR shaping bit", mmrs, {1}, 0, mmrs, {1}},
        {"index N-1 flag", sxli, {3}, 0, sxli, {1}},
        {"node offset flag", ddmo, {0.5f}, 0, ddmo, {1}},
        {"threaded fill flag", enmt, {0}, 0, enmt, {0}},
        {"half composer flag", dfpc, {-1}, 0, dfpc, {1}},
        {"input RGB flag", iisr, {1}, 0, iisr, {1}},
        {"DCVG truncates", DCVG, {7.9f}, 0, DCVG, {7}},
        {"dfoc truncates toward zero", dfoc, {-3.5f}, 0, dfoc, {-3}},
        {"input CSC off", dics, {1}, 0, dics, {1}},
        {"row pitch stored", dmrp, {1000}, 0, dmrp, {1000}},
        {"level 5 flag", dl5m, {2}, 0, dl5m, {1}},
        {"level 255 flag", d255, {1}, 0, d255, {1}},
        {"absolute mode flag", dcvm, {1}, 0, dcvm, {1}},
        {"low-power trims truncate", lpte, {1.7f}, 0, lpte, {1}},
        {"low-power slope", lpsl, {0.3f}, 0, lpsl, {0.3f}},
        {"global dimming needs the file's", gden, {1}, 0, gden, {0}},
        {"ROI flag", rois, {1}, 0, rois, {1}},
        {"DM3 flag", edm3, {1}, 0, edm3, {1}},
        {"normal-mode flag", dvnm, {1}, 0, dvnm, {1}},
        {"fols is set only", fols, {1}, 0, fols, {-1}},
        {"unknown key", dm_make_param_key("zzzz"), {1}, -203, dm_make_param_key("zzzz"), {-1}},
        {"get-only clmp", clmp, {1}, -203, cbpp, {8}},
        {"get-only amsy", amsy, {1}, -203, conc, {4}},
        {"constants", dmsl, {1}, 0, dmnc, {4}},
        {"table size", dmsc, {1}, 0, tmps, {513}},
        {"set-only pqct", pqct, {3}, 0, pqct, {-1}},
        {"set-only cblp reads -1", cblp, {255}, 0, cblp, {-1}},
        {"hash size", dmsl, {1}, 0, hasz, {12}},
        {"pre-compute count", dmsl, {1}, 0, pcnm, {11}},
    };
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the defaults, so no case depends on the ones before it.
        ASSERT_EQ(dm_config_init(&config_, nullptr, nullptr, 0), 0);
        EXPECT_EQ(Set(c.key, c.in), c.result);
        const std::vector<float> out = Get(c.read, c.out.size());
        for (size_t i = 0; i < c.out.size(); ++i) {
            // The bits are compared because many values are integer words in disguise. A float
            // comparison would print those as denormals and would also take 0.0 and -0.0 for
            // equal.
            EXPECT_EQ(dm_config_param_bits(out[i]), dm_config_param_bits(c.out[i])) << "value " << i;
        }
    }
}

TEST_F(ConfigParams, ReadOnlyAndUnreadableKeysReportUnknown) {
    // Keys are case-sensitive, so PMXL is unknown although pmxl exists. The value -1 alone is
    // ambiguous, since some keys can really hold -1, and the status tells the two apart.
    for (dm_param_key key : {dm_key::fols, dm_key::pqct, dm_key::ocss, dm_key::cblp, dm_make_param_key("PMXL")}) {
        EXPECT_EQ(Get1(key), -1.0f);
        EXPECT_EQ(last_get_, -203);
    }
    for (dm_param_key key : {dm_key::clmp, dm_key::gmmp, dm_key::gddl, dm_key::amsy, dm_key::ambs, dm_key::dosl,
                             dm_key::dosc, dm_key::icls, dm_key::dmbp, dm_key::dbpp, dm_key::hasz, dm_key::pcnm}) {
        EXPECT_EQ(Set(key, {1}), -203);
    }
}

TEST_F(ConfigParams, KeysPackTheirCharactersBigEndian) {
    // The first character lands in the top byte: p, m, x, l are 0x70, 0x6D, 0x78, 0x6C.
    EXPECT_EQ(dm_key::pmxl, 0x706D786Cu);
    EXPECT_EQ(dm_key::DCVG, 0x44435647u);
    EXPECT_NE(dm_key::DCVG, dm_key::dcvm);
}

TEST_F(ConfigParams, ComposerSizesCarryTheirPitches) {
    struct Row {
        float u;
        int32_t result;
        int32_t stored;
    };
    // Y is set first because the row pitch depends on it, 33 * 8 = 264, and the slice pitch
    // multiplies that by U.
    ASSERT_EQ(Set(dm_key::sxsy, {33}), 0);
    // The pitches follow the stored size even when the call reports an error: U = 70 is stored as
    // 68 and gives a slice of 264 * 68 = 17952.
    for (const Row& row : {Row{32, -202, 32}, Row{70, -201, 68}, Row{8, -201, 9}}) {
        EXPECT_EQ(Set(dm_key::sxsu, {row.u}), row.result);
        EXPECT_EQ(config_.spxLutSizeU, row.stored);
        EXPECT_EQ(Get1(dm_key::sxrp), 33 * 8);
        EXPECT_EQ(Get1(dm_key::sxsp), 33 * 8 * row.stored);
    }
    // U still holds 9 from the last row of the loop, so the new slice is 17 * 8 * 9 = 1224.
    EXPECT_EQ(Set(dm_key::sxsy, {17}), 0);
    EXPECT_EQ(config_.sxRowPitch, 17 * 8);
    EXPECT_EQ(config_.sx_slice_pitch, 17 * 8 * 9);
}

TEST_F(ConfigParams, DmSizesAndFormatCarryTheirPitches) {
    ASSERT_EQ(Set(dm_key::dopf, {raw(DM_PIXEL_USHORT)}), 0);
    EXPECT_EQ(Set(dm_key::dmsy, {47}), 0);
    // With Y at 47 the input-CSC row is 47 * 16 = 752 bytes, while the DM row takes the 8 bytes of
    // a ushort entry, 47 * 8 = 376.
    EXPECT_EQ(Get1(dm_key::icrp), 752);
    EXPECT_EQ(Get1(dm_key::dmrp), 376);
    EXPECT_EQ(Set(dm_key::dmsu, {33}), 0);
    EXPECT_EQ(Get1(dm_key::icsp), 752 * 33);
    EXPECT_EQ(Get1(dm_key::dmsp), 376 * 33);
    // The total size is the slice pitch times V, which is still at its default of 47.
    EXPECT_EQ(Get1(dm_key::icls), 752 * 33 * 47);
    // Changing the format alone must also renew the DM pitches, as the entry grows from 8 to 16
    // bytes.
    ASSERT_EQ(Set(dm_key::dopf, {raw(DM_PIXEL_FLOAT)}), 0);
    EXPECT_EQ(Get1(dm_key::dmrp), 16 * 47);
    EXPECT_EQ(config_.output_bytes_per_entry, 16u);
}

TEST_F(ConfigParams, InvalidFormatStoresUbyteAndRederives) {
    // The float format goes in first so that the ubyte result below cannot be the default left in
    // place: the rejected format really replaces the previous one.
    ASSERT_EQ(Set(dm_key::dopf, {raw(DM_PIXEL_FLOAT)}), 0);
    EXPECT_EQ(config_.output_writer, &dm_write_float);
    EXPECT_EQ(Set(dm_key::dopf, {raw(9)}), -203);
    EXPECT_EQ(config_.dmLutPixelFormat, DM_PIXEL_UBYTE);
    EXPECT_EQ(config_.output_writer, &dm_write_ubyte);
    EXPECT_EQ(config_.dmRowPitch, 47 * 4);
    // The integer output matrix follows: identity coefficients scaled to 8 bits.
    EXPECT_FLOAT_EQ(config_.rgb2ycc[0], 255.0f);
}

TEST_F(ConfigParams, PanelPrimariesClearContainerAndEqualisation) {
    // Container primaries and equalisation are switched on so that their clearing is visible.
    // Because pclp resets both, a caller that wants them has to set pclp first and the other two
    // after it.
    ASSERT_EQ(Set(dm_key::pccp, {0.7f, 0.3f, 0.17f, 0.8f, 0.13f, 0.05f, 0.3127f, 0.329f}), 0);
    ASSERT_EQ(Set(dm_key::drgb, {1}), 0);
    const std::vector<float> bt709 = {0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f, 0.3127f, 0.329f};
    EXPECT_EQ(Set(dm_key::pclp, bt709), 0);
    EXPECT_EQ(Get(dm_key::pclp, 8), bt709);
    EXPECT_EQ(Get(dm_key::pccp, 8), std::vector<float>(8, 0.0f));
    EXPECT_EQ(Get1(dm_key::drgb), 0.0f);
}

TEST_F(ConfigParams, OutputClampIsPqOfTheTargetOnlyForPq) {
    ASSERT_EQ(Set(dm_key::pmxl, {1000}), 0);
    ASSERT_EQ(Set(dm_key::pmnl, {0}), 0);
    // The default target type is POWER, so the clamp stays at the full range whatever the
    // luminances are. The maximum comes first, the minimum second.
    EXPECT_EQ(Get(dm_key::clmp, 2), (std::vector<float>{1.0f, 0.0f}));
    ASSERT_EQ(Set(dm_key::petf, {raw(PQ)}), 0);
    const std::vector<float> clamp = Get(dm_key::clmp, 2);
    // SMPTE ST 2084: 1000 cd/m2 is code 0.7518271, 0 cd/m2 is c1^m2.
    EXPECT_NEAR(clamp[0], 0.7518271f, 2e-4f);
    EXPECT_NEAR(clamp[1], 7.309559e-7f, 1e-8f);
}

TEST_F(ConfigParams, BacklightScalesFromTheReferenceTarget) {
    // The default ladder: PWM 15.9375 .. 255 at 1/16 .. 1 of the reference peak (100) and minimum (0.005).
    EXPECT_EQ(Get(dm_key::gmmp, 2, 0.0f), (std::vector<float>{100 * 0.0625f, 0.005f * 0.0625f}));
    // 191.25 lies halfway between the ladder steps 127.5 (0.5) and 255 (1), so interpolation gives
    // 0.75, hence 75 and 0.00375.
    const std::vector<float> mid = Get(dm_key::gmmp, 2, 191.25f);
    EXPECT_FLOAT_EQ(mid[0], 75.0f);
    EXPECT_FLOAT_EQ(mid[1], 0.00375f);

    ASSERT_EQ(Set(dm_key::pmxl, {400}), 0); // a key's value is not a reference
    // The scale 0.5 is applied to the reference peak of 100, giving 50. Scaling the 400 just set
    // would have given 200.
    EXPECT_EQ(Set(dm_key::cblp, {127.5f}), 0);
    EXPECT_FLOAT_EQ(config_.target.max_linear_luminance, 50.0f);
    EXPECT_FLOAT_EQ(config_.target.min_linear_luminance, 0.0025f);
    // NaN takes the lowest ladder step, 100 * 0.0625 = 6.25. The 50 from the previous call plays
    // no part, so calls do not compound.
    EXPECT_EQ(Set(dm_key::cblp, {kNaN}), 0);
    EXPECT_FLOAT_EQ(config_.target.max_linear_luminance, 6.25f);

    // The ladder comes back as five PWM levels followed by their five scales.
    const std::vector<float> ladder = Get(dm_key::pblc, 10);
    EXPECT_EQ(ladder, (std::vector<float>{15.9375f, 31.875f, 63.75f, 127.5f, 255, 0.0625f, 0.125f, 0.25f, 0.5f, 1}));
}

TEST_F(ConfigParams, LowPowerModeOverwritesTheLevelFlagsItCovers) {
    // Levels 1, 5 and 11 are set beforehand to show both outcomes: lpme overwrites level 1 and
    // leaves 5 and 11 alone.
    config_.disable_l1 = config_.disable_l5 = config_.disable_l11 = 1;
    EXPECT_EQ(Set(dm_key::lpme, {3}), 0);
    for (int32_t flag : {config_.disable_l1, config_.disable_l2, config_.disable_l3, config_.disable_l4,
                         config_.disable_l8, config_.disable_l9}) {
        EXPECT_EQ(flag, 3);
    }
    EXPECT_EQ(config_.disable_l5, 1);
    EXPECT_EQ(config_.disable_l11, 1);
    // Leaving low-power mode writes 0 to the covered flags and does not restore what they held
    // before, so the level 1 flag set by hand is lost.
    EXPECT_EQ(Set(dm_key::lpme, {0}), 0);
    EXPECT_EQ(Get1(dm_key::dl1m), 0.0f);
    EXPECT_EQ(Get1(dm_key::lpme), 0.0f);
}

TEST_F(ConfigParams, LevelOneThresholdsByPreset) {
    struct Row {
        std::vector<float> in;
        uint32_t enable, kind, count;
        float threshold;
    };
    // The first word enables the thresholds and the second selects a preset. Selectors 1 and 2
    // differ only in the resulting kind, while selector 7 takes kind, count and thresholds from
    // the caller's words 2 to 6. With the enable word at 0 the preset is ignored and zeros are
    // read back.
    const Row rows[] = {
        {{raw(0), raw(1)}, 0, 0, 0, 0.0f},
        {{raw(1), raw(1)}, 1, 2, 12, 0.01f},
        {{raw(1), raw(2)}, 1, 0, 12, 0.01f},
        {{raw(1), raw(7), raw(5), raw(9), 0.2f, 0.2f, 0.2f}, 1, 5, 9, 0.2f},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(dm_config_init(&config_, nullptr, nullptr, 0), 0);
        EXPECT_EQ(Set(dm_key::l1td, row.in), 0);
        const std::vector<float> words = Get(dm_key::l1td, 7);
        EXPECT_EQ(dm_config_param_bits(words[0]), row.enable);
        EXPECT_EQ(dm_config_param_bits(words[2]), row.kind);
        EXPECT_EQ(dm_config_param_bits(words[3]), row.count);
        EXPECT_EQ(words[4], row.threshold);
        EXPECT_EQ(words[6], row.threshold);
    }
}

TEST_F(ConfigParams, ComposerOutputShapingSwitchesTogether) {
    EXPECT_EQ(Get1(dm_key::dosl), 0.0f); // DM luma shaping on by default
    // dosl and dosc report shaping as switched off, so 1 means disabled. This one key turns off
    // the DM luma and chroma shaping and the DM input offset together.
    EXPECT_EQ(Set(dm_key::enco, {1}), 0);
    EXPECT_EQ(Get1(dm_key::enco), 1.0f);
    EXPECT_EQ(Get1(dm_key::dosl), 1.0f);
    EXPECT_EQ(Get1(dm_key::dosc), 1.0f);
    EXPECT_EQ(Get1(dm_key::edio), 0.0f);
}

TEST_F(ConfigParams, OutputColourSpaceSetsMatrixAndPanelSpace) {
    EXPECT_EQ(Set(dm_key::ocss, {0, raw(1), raw(DM_SPACE_RGB)}), 0);
    EXPECT_EQ(config_.target.panel_color_space, DM_SPACE_RGB);
    // Each group of four holds three coefficients and one offset, so the offsets sit at indices 3,
    // 7 and 11.
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(config_.rgb2ycc_norm[i], identity[i]) << i;
    // BT.709 limited range: the first coefficient carries 219/255, the chroma offsets are 0.5.
    EXPECT_EQ(Set(dm_key::ocss, {0, raw(0), raw(DM_SPACE_BT709)}), 0);
    EXPECT_NEAR(config_.rgb2ycc_norm[0], 0.212639f * 219 / 255, 1e-6f);
    EXPECT_FLOAT_EQ(config_.rgb2ycc_norm[7], 0.5f);
    EXPECT_EQ(config_.target.panel_color_space, DM_SPACE_BT709);
    EXPECT_EQ(Set(dm_key::ocss, {0, raw(2), raw(DM_SPACE_BT709)}), 1);
    // An unknown space returns 1 and leaves the panel space alone, unlike an unknown range, which
    // is reported but still applied as full range.
    EXPECT_EQ(Set(dm_key::ocss, {0, raw(1), raw(7)}), 1);
    EXPECT_EQ(config_.target.panel_color_space, DM_SPACE_BT709);
    // The range word is unsigned: every word from 2 on is full range and reported, the largest too.
    for (uint32_t range : {2u, 0x80000000u, 0xFFFFFFFFu}) {
        // The limited-range matrix is restored before each word, so the full-range checks below
        // cannot pass on what the previous round left behind.
        EXPECT_EQ(Set(dm_key::ocss, {0, raw(0), raw(DM_SPACE_BT709)}), 0);
        EXPECT_EQ(Set(dm_key::ocss, {0, raw(range), raw(DM_SPACE_BT709)}), 1) << range;
        EXPECT_NEAR(config_.rgb2ycc_norm[0], 0.212639f, 1e-6f) << range; // full range: no 219/255
        EXPECT_EQ(config_.rgb2ycc_norm[3], 0.0f) << range;               // and no 16/255 luma offset
    }
}

// A half-float table holds chroma centred on 0 exactly while the output matrix has offsets and the output
// offset is on; the keys that change either choose the writer again.
TEST_F(ConfigParams, HalfWriterFollowsTheOutputOffsets) {
    // The writer is called through the record at the time of each call, so the lambda shows
    // whichever one the latest key selected.
    const auto written = [this] {
        uint16_t entry[4] = {};
        const float grey[3] = {0.5f, 0.5f, 0.5f};
        config_.output_writer(entry, grey);
        return std::vector<uint16_t>(entry, entry + 3);
    };
    const std::vector<uint16_t> plain = {0x3800, 0x3800, 0x3800}; // 0.5 as binary16
    const std::vector<uint16_t> centred = {0x3800, 0x0000, 0x0000};
    ASSERT_EQ(Set(dm_key::dopf, {raw(DM_PIXEL_HALF)}), 0);
    EXPECT_EQ(written(), plain); // the default matrix has no offsets, and the offset is off
    // This matrix brings chroma offsets, but the output offset is still off by default, so one of
    // the two conditions is missing and the chroma stays at 0.5.
    EXPECT_EQ(Set(dm_key::ocss, {0, raw(1), raw(DM_SPACE_BT709)}), 0);
    EXPECT_EQ(written(), plain);
    EXPECT_EQ(Set(dm_key::doof, {1}), 0);
    EXPECT_EQ(written(), centred);
    // Now the other condition goes: the RGB matrix has no offsets, although the output offset
    // stays on.
    EXPECT_EQ(Set(dm_key::ocss, {0, raw(1), raw(DM_SPACE_RGB)}), 0);
    EXPECT_EQ(written(), plain);
    EXPECT_EQ(Set(dm_key::ocss, {0, raw(0), raw(DM_SPACE_BT2020)}), 0);
    EXPECT_EQ(written(), centred);
    EXPECT_EQ(Set(dm_key::doof, {0}), 0);
    EXPECT_EQ(written(), plain);
}

TEST_F(ConfigParams, VisionModeSettlesThroughItsTransition) {
    std::vector<float> caps(kDmSinkCapsWords, 0.0f);
    caps[dm_sink_word::kNormalMode] = 1;
    config_.default_vpm_normal_mode = 1;
    // The capabilities are copied into the record directly because setting them through hdsc would
    // already choose a mode. This way the hdom call below is what causes the change.
    std::copy(caps.begin(), caps.end(), config_.hdmi_sink_caps);
    EXPECT_EQ(Set(dm_key::hdom, {raw(3)}), 0);
    EXPECT_EQ(config_.hdmi_mode, 3u);
    EXPECT_EQ(config_.force_absolute_mode, 1);
    EXPECT_EQ(config_.target.max_linear_luminance, 10000.0f);
    EXPECT_EQ(config_.target.teotf, PQ);
    EXPECT_EQ(config_.target.panel_color_space, DM_SPACE_IPT);
    EXPECT_NEAR(config_.rgb2ycc_norm[0], 0.4f, 1e-6f);
    // Both messages come from the single hdom call: the transition is entered and settled within
    // it, and the mode reads 3 at once.
    const std::vector<std::string> expected = {"DisplayManagementConfig: Spectrane Source in Transition to VPM  Mode",
                                               "DisplayManagementConfig: Spectrane Source in VPM  Mode"};
    EXPECT_EQ(log_.Tagged(), expected);
}

TEST_F(ConfigParams, SinkCapabilitiesPickTheHdmiMode) {
    struct Row {
        const char* name;
        int normal, yuv, rgb, vpm_default;
        uint32_t mode;
        uint32_t space;
    };
    // Low-latency YUV is preferred when the sink offers RGB as well. With only the normal mode on
    // offer, the default vision flag decides between modes 3 and 4.
    const Row rows[] = {
        {"low-latency YUV", 0, 1, 1, 0, 1, DM_SPACE_BT2020}, {"low-latency RGB", 0, 0, 1, 0, 2, DM_SPACE_RGB},
        {"normal, graphics", 1, 0, 0, 0, 4, DM_SPACE_IPT},   {"normal, vision", 1, 0, 0, 1, 3, DM_SPACE_IPT},
        {"nothing", 0, 0, 0, 0, 0, DM_SPACE_BT2020},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(dm_config_init(&config_, nullptr, nullptr, 0), 0);
        // The flag has to be set after the init, which resets the record, and before hdsc, which
        // picks the mode during the call.
        config_.default_vpm_normal_mode = row.vpm_default;
        std::vector<float> caps(kDmSinkCapsWords, 0.0f);
        caps[dm_sink_word::kPeak] = 800;
        caps[dm_sink_word::kMinimum] = 0.02f;
        caps[dm_sink_word::kNormalMode] = static_cast<float>(row.normal);
        caps[dm_sink_word::kLowLatencyYuv1] = static_cast<float>(row.yuv);
        caps[dm_sink_word::kLowLatencyRgb] = static_cast<float>(row.rgb);
        EXPECT_EQ(Set(dm_key::hdsc, caps), 0);
        EXPECT_EQ(config_.hdmi_mode, row.mode);
        EXPECT_EQ(config_.supports_dm3, 1);
        EXPECT_EQ(config_.target.panel_color_space, row.space);
        // Modes 1, 2 and 4 take the sink's peak of 800, mode 3 uses the fixed 10000, and with no
        // mode the default 100 stays.
        const bool sink_target = row.mode == 1 || row.mode == 2 || row.mode == 4;
        EXPECT_EQ(config_.target.max_linear_luminance, sink_target ? 800.0f : row.mode == 3 ? 10000.0f : 100.0f);
        EXPECT_EQ(Get(dm_key::hdsc, kDmSinkCapsWords), caps);
    }
}

TEST_F(ConfigParams, UnsupportedHdmiModeIsRefused) {
    // No sink capabilities were set in this test, so low-latency RGB is refused with result 1, one
    // log message and an unchanged mode.
    EXPECT_EQ(Set(dm_key::hdom, {raw(2)}), 1);
    EXPECT_EQ(config_.hdmi_mode, 0u);
    EXPECT_EQ(log_.Tagged(),
              std::vector<std::string>{"DisplayManagementConfig: Sink doesnt support specified HDMI mode."});
}

} // namespace
