/*
 * Checks that the lookup-table keys built by the hash_build functions differ when an input that
 * matters changes and stay equal when one that doesn't matter changes. The main tests are table
 * driven: a row alters a freshly built baseline, keys are built from both sides, and the
 * comparison must match the row's flag. For the composer the real 3D and 1D tables are generated
 * as well, and for image-only tone-curve rows the metadata readers are run, so the expectation is
 * measured against actual results. The remaining tests pin down key contents: lengths, slot
 * limits, the values kept per transfer function, and the byte layout of the output key, which
 * joins the other three DM keys.
 */
#include "dmlib/lut/lut_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dmlib/colour/shaping.h"
#include "dmlib/debug/dm_log.h"
#include "dmlib/lut/composer_lut.h"
#include "dmlib/lut/dm_lut.h"
#include "dmlib/metadata/metadata_levels.h"
#include "dmlib/tone/cvm_types.h"
#include "tests/dmlib/lut/composer_fixture.h"
#include "tests/dmlib/metadata/image_builder.h"
#include "tests/support/log_capture.h"

namespace {

using namespace test_composer;
using test_image::Builder;

// ---- Composer key ---------------------------------------------------------------------------------------------------

struct ComposerInputs {
    // The unique_ptr members make this struct movable but not copyable, so a test that needs two
    // variants calls BaseInputs twice and the two sides share no state.
    std::unique_ptr<rpu_ext_config_fixpt_main_s> composer;
    std::unique_ptr<__control_config_t> config;
    std::unique_ptr<Builder> image;
};

// Builds the baseline that the rows alter. Channel 0 is a polynomial in both variants; with mmr
// set, channels 1 and 2 switch to MMR while channel 0 stays as it is.
ComposerInputs BaseInputs(bool mmr) {
    ComposerInputs in{Identity(), LutConfig(9), std::make_unique<Builder>()};
    // Four pivots bound three pieces, so three coefficient sets are given: the first and last have
    // three terms, the middle one two. The "a pivot" row later moves the second pivot from 300 to
    // 320.
    SetPoly(*in.composer, 0, {64, 300, 640, 940}, {{{0.01, 0.8, 0.4}}, {{-0.0243, 1.034}}, {{0.1319, 0.534, 0.4}}});
    if (mmr) {
        in.composer->mapping_idc[1] = in.composer->mapping_idc[2] = 1;
        // The MMR arrays have no entry for channel 0, so index 0 here belongs to channel 1 and
        // index 1 to channel 2, one less than in mapping_idc.
        in.composer->mmr_order[0] = in.composer->mmr_order[1] = 1;
        SetCoefficient(0.96, 23, in.composer->mmr_coef_int[0][2], in.composer->mmr_coef[0][2]);
        SetCoefficient(1.04, 23, in.composer->mmr_coef_int[1][3], in.composer->mmr_coef[1][3]);
    }
    in.config->shapeOrder = 2.0f;
    // All three composer shaping flags start out set, which lets a row clear one of them and show
    // whether that flag matters for the mapping in use.
    in.config->shapeFlag = kDmShapeComposerLuma | kDmShapeComposerChroma | kDmShapeMmr;
    in.config->hw_1d_lut_size = 256;
    // Has to run after shapeOrder and shapeFlag are set, because the selection is made from the
    // config as it stands at this call.
    dm_select_shaping_functions(in.config.get());
    return in;
}

// Everything the composer generators produce from these inputs, read texel by texel in node order.
std::vector<uint16_t> Tables(const ComposerInputs& in) {
    const __control_config_t& c = *in.config;
    auto params = Params();
    // Both generators below take params, so the offsets from the image must be in place before
    // either of them runs.
    composer_set_metadata_offsets(*params, &in.image->image(), c);
    std::vector<uint8_t> texture(TextureBytes(c));
    composer_generate_3d_lut(*in.composer, *params, c, nullptr, texture);
    std::vector<uint16_t> out;
    // Values are read through TexelValue instead of comparing the raw texture, so row padding
    // stays out of the result and two configs that differ only in their pitches can give equal
    // vectors.
    for (int v = 0; v < c.spxLutSizeV; ++v)
        for (int u = 0; u < c.spxLutSizeU; ++u)
            for (int y = 0; y < c.spxLutSizeY; ++y)
                for (int ch = 0; ch < 3; ++ch) out.push_back(TexelValue(texture, c, y, u, v, ch));
    // The 1D table takes the image's input offset and RGB flag through the source description.
    dm_source_params_t source{};
    // Only the luma offset and the RGB flag are carried over into icsc; its other fields keep the
    // zeros from make_unique. A source field that is not copied here cannot affect the comparison.
    dm_parse_l32_metadata(in.image->image(), c, source);
    auto icsc = std::make_unique<__dm_icsc_params_t>();
    icsc->dm_input_luma_offset = source.dm_input_luma_offset;
    icsc->from_rgb = source.from_rgb;
    std::vector<uint8_t> line(static_cast<size_t>(c.hw_1d_lut_size) * k1dLutEntryBytes);
    composer_generate_1d_lut(line, *params, *icsc, in.composer.get(), c);
    // Joins byte pairs with the low byte first, so 0x34 followed by 0x12 becomes 0x1234. Writing
    // the bound as i + 1 < size keeps the second read inside the buffer and also holds for an
    // empty one, where size - 1 would wrap.
    for (size_t i = 0; i + 1 < line.size(); i += 2) out.push_back(static_cast<uint16_t>(line[i] | line[i + 1] << 8));
    return out;
}

__composer_key_t Key(const ComposerInputs& in) {
    // The key gets no initial value here, so the comparison depends on the builder writing
    // everything that the compare function looks at.
    __composer_key_t key;
    hash_build_composer_key(*in.composer, *in.config, &in.image->image(), key);
    return key;
}

// One row of the composer test. mmr picks the baseline variant, and same_key is the expected
// answer twice over: for the key comparison and for the equality of the generated tables.
struct ComposerChange {
    const char* name;
    bool mmr;
    std::function<void(ComposerInputs&)> change;
    bool same_key;
};

// Rows that touch shapeFlag, shapeOrder or the output-shaping switch call this afterwards.
// Otherwise the config would still carry the selection made for the baseline, and the tables would
// not reflect the change.
void Reselect(ComposerInputs& in) {
    dm_select_shaping_functions(in.config.get());
}

TEST(ComposerKey, KeysAreEqualExactlyWhenTheTablesAre) {
    const ComposerChange changes[] = {
        {"nothing", false, [](ComposerInputs&) {}, true},
        {"a pivot", false, [](ComposerInputs& in) { in.composer->pivot_value[0][1] = 320; }, false},
        {"a coefficient", false, [](ComposerInputs& in) { in.composer->poly_coef[1][0][1] += 1 << 12; }, false},
        {"NLQ after the polynomial bytes", false, [](ComposerInputs& in) { in.composer->nlq_offset[0] = 5; }, true},
        {"MMR bytes of a polynomial mapping", false, [](ComposerInputs& in) { in.composer->mmr_coef[0][1] = 9; }, true},
        {"an MMR coefficient", true, [](ComposerInputs& in) { in.composer->mmr_coef_int[0][0] = 1; }, false},
        {"filter bytes after the MMR bytes", true,
         [](ComposerInputs& in) { in.composer->spatial_resampling_filter_flag = 1; }, true},
        {"the image's luma offset", false,
         [](ComposerInputs& in) { dm_be::Write32(in.image->image().bytes, dm_image::kYccToRgbOffset, 0); }, false},
        {"the image's RGB flag", false,
         [](ComposerInputs& in) { in.image->image().bytes[dm_image::kSignalColorSpace] = 1; }, false},
        {"the image's source range", false,
         [](ComposerInputs& in) { dm_be::Write16(in.image->image().bytes, dm_image::kSourceMaxPq, 3000); }, true},
        {"the LUT size", false,
         [](ComposerInputs& in) {
             // The pitches have to follow the new size: 11 texels of 8 bytes make an 88-byte row,
             // and 9 rows make a 792-byte slice.
             in.config->spxLutSizeY = 11;
             in.config->sxRowPitch = 11 * 8;
             in.config->sx_slice_pitch = 11 * 9 * 8;
         },
         false},
        {"the pitches alone", false,
         [](ComposerInputs& in) {
             // Adds 16 bytes of padding to a 72-byte row, giving the same 88 and 792 as the size
             // row above, but with 9 nodes still on the Y axis. The nodes hold the same values, so
             // the key must leave the pitches out.
             in.config->sxRowPitch = 9 * 8 + 16;
             in.config->sx_slice_pitch = (9 * 8 + 16) * 9;
         },
         true},
        {"composer luma shaping", false,
         [](ComposerInputs& in) { in.config->shapeFlag &= ~kDmShapeComposerLuma, Reselect(in); }, false},
        {"composer chroma shaping", false,
         [](ComposerInputs& in) { in.config->shapeFlag &= ~kDmShapeComposerChroma, Reselect(in); }, false},
        {"MMR shaping of a polynomial mapping", false,
         [](ComposerInputs& in) { in.config->shapeFlag &= ~kDmShapeMmr, Reselect(in); }, true},
        {"MMR shaping", true, [](ComposerInputs& in) { in.config->shapeFlag &= ~kDmShapeMmr, Reselect(in); }, false},
        {"composer chroma shaping of an MMR mapping", true,
         [](ComposerInputs& in) { in.config->shapeFlag &= ~kDmShapeComposerChroma, Reselect(in); }, true},
        {"output luma shaping", false, [](ComposerInputs& in) { in.config->shapeFlag |= kDmShapeDmLuma, Reselect(in); },
         false},
        {"output shaping switched on and off again", false,
         [](ComposerInputs& in) {
             // The flag is raised but the disable switch cancels it, so the raw shapeFlag differs
             // from the baseline while the tables do not. The key therefore has to record the
             // shaping that is in effect, not the flag word.
             in.config->shapeFlag |= kDmShapeDmLuma;
             in.config->disable_composer_output_luma_shaping = 1;
             Reselect(in);
         },
         true},
        {"output chroma shaping", false,
         [](ComposerInputs& in) { in.config->shapeFlag |= kDmShapeDmChroma, Reselect(in); }, false},
        {"the shaping order", false, [](ComposerInputs& in) { in.config->shapeOrder = 1.5f, Reselect(in); }, false},
        {"16-bit samples", false, [](ComposerInputs& in) { in.config->disable_fp16_composer = 0; }, false},
        {"node index N-1", false, [](ComposerInputs& in) { in.config->spx_lut_index_nm1 = 1; }, false},
        {"node offset", false, [](ComposerInputs& in) { in.config->nospxLutNodesOffset = 1; }, false},
        {"composer input offset", false, [](ComposerInputs& in) { in.config->disable_composer_input_offset = 1; },
         false},
        {"1D/3D mode", false, [](ComposerInputs& in) { in.config->e1d3_mode = 2; }, false},
        {"hardware 1D size", false, [](ComposerInputs& in) { in.config->hw_1d_lut_size = 512; }, false},
        {"threading", false, [](ComposerInputs& in) { in.config->multi_threaded_fill = 0; }, true},
        {"the DM LUT size", false, [](ComposerInputs& in) { in.config->dmLutSizeY = 33; }, true},
    };
    for (const ComposerChange& c : changes) {
        const ComposerInputs base = BaseInputs(c.mmr);
        ComposerInputs changed = BaseInputs(c.mmr);
        c.change(changed);
        const __composer_key_t a = Key(base), b = Key(changed);
        // The compare function returns 1 for equal keys and 0 otherwise. Testing same_key against
        // the tables on the next line as well means that a wrong expectation in a row fails
        // instead of quietly agreeing with a wrong key.
        EXPECT_EQ(hash_compare_composer_key(a, b), c.same_key ? 1 : 0) << c.name;
        EXPECT_EQ(Tables(base) == Tables(changed), c.same_key) << c.name;
    }
}

TEST(ComposerKey, LengthWordAndShapingFieldsFollowTheMapping) {
    for (bool mmr : {false, true}) {
        const ComposerInputs in = BaseInputs(mmr);
        const __composer_key_t key = Key(in);
        // The length says how many leading bytes of the composer struct count. With MMR it reaches
        // 362 bytes further (1182 - 820), which is why MMR bytes are ignored for a polynomial
        // mapping and the filter flag is ignored in both.
        EXPECT_EQ(key.length, mmr ? 1182u : 820u);
        // The baseline sets all three flags, yet the key keeps just the ones that act on the
        // mapping: luma and chroma shaping for polynomials, MMR shaping alone otherwise. That
        // agrees with the rows where clearing an unused flag leaves the key equal.
        EXPECT_EQ(key.luma_shaping, static_cast<uint32_t>(mmr ? kDmShapeMmr : kDmShapeComposerLuma));
        EXPECT_EQ(key.chroma_shaping, mmr ? 0u : static_cast<uint32_t>(kDmShapeComposerChroma));
        EXPECT_EQ(key.lut_size[0], 9);
        EXPECT_EQ(key.shape_order, 2.0f);
        EXPECT_EQ(std::memcmp(key.composer, in.composer.get(), key.length), 0);
    }
}

// ---- Tone-curve key -------------------------------------------------------------------------------------------------

std::vector<uint8_t> Level10(uint8_t index, uint16_t max_pq, uint8_t primaries, bool custom) {
    std::vector<uint8_t> p = Builder::Be16({index}, {max_pq, 62});
    p.push_back(primaries);
    if (custom) p = Builder::Be16(p, {22282, 10486, 8684, 22610, 3277, 1966, 10247, 10781});
    return p;
}

struct CvmInputs {
    std::unique_ptr<Builder> image = std::make_unique<Builder>();
    std::unique_ptr<__control_config_t> config = std::make_unique<__control_config_t>();
    dm_cvm_params_t params{};
};

// The order in which blocks are added is part of the contract. Rows address them by position: 0 is
// level 1, 1 and 2 are level 10, 3 is level 2 and 4 is level 8, so inserting a block earlier would
// make those rows change the wrong bytes.
CvmInputs BaseCvm() {
    CvmInputs in;
    in.image->Words(1, {10, 3400, 1600});
    in.image->Bytes(10, Level10(27, 3079, 0, false));
    in.image->Bytes(10, Level10(48, 3300, 19, true));
    in.image->Words(2, {2081, 2150, 2030, 1950, 2048, 2200, 2048});
    // The level-8 trims name display 27, the index of the first level-10 block above.
    in.image->ByteWords(8, 27, {2200, 2000, 1900, 2100, 2300, 2048, 2100, 2048});
    in.params.path_flag = 1;
    in.params.anchor.smid = 0.36f;
    in.params.anchor.new_l1_hold.count = 3;
    std::strcpy(in.config->picture_mode_name, "Vivid");
    in.config->brightness = 0.1f;
    // Set while low_power_mode is still 0, so one row can change the trim and expect the same key,
    // and another can switch the mode on and expect a different one.
    in.config->low_power_trims.slope = 0.2f;
    return in;
}

__dm_cvm_key_t CvmKey(const CvmInputs& in) {
    __dm_cvm_key_t key;
    hash_build_dm_cvm_key(in.image->image(), in.params, *in.config, key);
    return key;
}

// What the tone curve reads from the image's blocks.
std::vector<uint8_t> ReaderOutput(const CvmInputs& in) {
    auto l10 = std::make_unique<dm_l10_list_t>();
    // Level 10 and level 2 are read first because the level-8 reader takes both results as input.
    dm_read_l10_targets(in.image->image(), *in.config, *l10);
    dm_l2_trim_t l2[kDmMaxL2Entries] = {};
    dm_l8_trim_t l8[kDmMaxL8Entries] = {};
    int32_t l2_count = 0, l8_count = 0;
    dm_read_l2_trims(in.image->image(), *in.config, l2_count, l2);
    dm_read_l8_trims(in.image->image(), *in.config, l8_count, l8, *l10, std::span(l2, l2_count), 2);
    // The level-10 list is taken as raw bytes in full, unused entries included. That works because
    // make_unique zeroes it first, so entries the reader leaves alone match between two runs. For
    // levels 2 and 8 only the counted entries are appended.
    std::vector<uint8_t> out(reinterpret_cast<const uint8_t*>(l10.get()),
                             reinterpret_cast<const uint8_t*>(l10.get() + 1));
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(l2), reinterpret_cast<const uint8_t*>(l2 + l2_count));
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(l8), reinterpret_cast<const uint8_t*>(l8 + l8_count));
    return out;
}

// One row of the tone-curve test. image_only is false for rows that alter the parameters or the
// config; ReaderOutput never looks at the parameters, so it could not show such a change.
struct CvmChange {
    const char* name;
    std::function<void(CvmInputs&)> change;
    bool same_key;
    bool image_only; // the readers' output must agree with the key
};

TEST(CvmKey, KeysAreEqualExactlyWhenTheToneCurveInputsAre) {
    const CvmChange changes[] = {
        {"nothing", [](CvmInputs&) {}, true, true},
        {"a level-10 display without primaries",
         [](CvmInputs& in) { in.image->Bytes(10, Level10(37, 3500, 0, false)); }, false, true},
        {"its peak", [](CvmInputs& in) { in.image->image().bytes[dm_image::BlockOffset(1) + 6] ^= 1; }, false, true},
        {"custom primaries", [](CvmInputs& in) { in.image->image().bytes[dm_image::BlockOffset(2) + 12] ^= 1; }, false,
         true},
        {"primary bytes behind a table index, which the reader ignores",
         [](CvmInputs& in) {
             // Length 22 is the size of a block with custom primaries, but the primaries byte
             // stays 0. Payload byte 10 lies in the range 6 to 21 where custom values would be, so
             // neither it nor the new length may alter the key.
             const std::span<uint8_t> b = in.image->image().bytes;
             dm_be::Write32(b, dm_image::BlockOffset(1) + dm_image::kBlockLength, 22);
             b[dm_image::BlockOffset(1) + dm_image::kBlockPayload + 10] = 0x55;
         },
         true, true},
        {"a level-2 trim", [](CvmInputs& in) { in.image->image().bytes[dm_image::BlockOffset(3) + 8] ^= 1; }, false,
         true},
        {"a level-8 trim", [](CvmInputs& in) { in.image->image().bytes[dm_image::BlockOffset(4) + 8] ^= 1; }, false,
         true},
        {"level 1, which reaches the curve through the parameters",
         [](CvmInputs& in) { in.image->image().bytes[dm_image::BlockOffset(0) + 6] ^= 1; }, true, true},
        {"the hold counter", [](CvmInputs& in) { in.params.anchor.new_l1_hold.count = 4; }, true, false},
        {"the held level 1", [](CvmInputs& in) { in.params.anchor.new_l1_hold.mid_pq = 0.4f; }, false, false},
        {"a source anchor", [](CvmInputs& in) { in.params.anchor.smid = 0.37f; }, false, false},
        {"the rational path's hold counter",
         [](CvmInputs& in) {
             in.params.path_flag = 0;
             in.params.rational.new_l1_hold.count = 9;
         },
         false, false},
        {"the picture-mode name", [](CvmInputs& in) { std::strcpy(in.config->picture_mode_name, "Vivid2"); }, false,
         false},
        {"brightness", [](CvmInputs& in) { in.config->brightness = 0.2f; }, false, false},
        {"low-power trims outside low-power mode", [](CvmInputs& in) { in.config->low_power_trims.slope = 0.3f; }, true,
         false},
        {"low-power mode", [](CvmInputs& in) { in.config->low_power_mode = 1; }, false, false},
        {"picture mode", [](CvmInputs& in) { in.config->picture_mode = 2; }, false, false},
        {"container primaries", [](CvmInputs& in) { in.config->target.ContainerPrimaries[0] = 0.7f; }, false, false},
    };
    for (const CvmChange& c : changes) {
        const CvmInputs base = BaseCvm();
        CvmInputs changed = BaseCvm();
        c.change(changed);
        EXPECT_EQ(hash_compare_dm_cvm_key(CvmKey(base), CvmKey(changed)), c.same_key ? 1 : 0) << c.name;
        if (c.image_only) {
            EXPECT_EQ(ReaderOutput(base) == ReaderOutput(changed), c.same_key) << c.name;
        }
    }
    // Both paths leave their own hold counter out.
    CvmInputs a = BaseCvm(), b = BaseCvm();
    // Both sides use path 0 here, so the hold counter is their only difference. In the table row
    // above, path_flag differs from the baseline too, so that row says nothing about the counter
    // alone.
    a.params.path_flag = b.params.path_flag = 0;
    b.params.rational.new_l1_hold.count = 7;
    EXPECT_EQ(hash_compare_dm_cvm_key(CvmKey(a), CvmKey(b)), 1);
}

TEST(CvmKey, BlocksFillTheirSlotsUpToEighteen) {
    test_log::LogCapture log;
    Builder b;
    // Adds one block more than the key has slots for. The first words run from 2000 to 2018, so
    // the last block is the one left out, and the expected log shows that this happens without a
    // message.
    for (int i = 0; i < 19; ++i) b.Words(2, {static_cast<uint16_t>(2000 + i), 1, 2, 3, 4, 5, 6});
    b.ByteWords(8, 1, {2048, 2048, 2048, 2048, 2048, 2048}); // image length 13
    b.Bytes(10, Level10(27, 3079, 0, false), 10);            // a length that no level-10 block has
    b.Words(2, {1, 2, 3});                                   // a short level-2 block
    b.Bytes(8, std::vector<uint8_t>(30, 1));
    auto config = std::make_unique<__control_config_t>();
    const dm_cvm_params_t params{};
    __dm_cvm_key_t key;
    hash_build_dm_cvm_key(b.image(), params, *config, key);
    log.Stop();
    EXPECT_EQ(key.l2_count, 18u);
    // Byte 1 is the low byte of the big-endian first word. Slot 17 holds 2017, or 0x07E1, so 0xE1
    // is expected; finding the value of the 19th block here would mean that it had overwritten the
    // last slot.
    EXPECT_EQ(key.l2[17][1], 2017 & 0xFF);
    EXPECT_EQ(key.l8_count, 1u);
    EXPECT_EQ(key.l8[0][0], 1);
    EXPECT_EQ(key.l8[0][12], 0x00);
    // The 13-byte block fills bytes 0 to 12 of its slot. The builder must clear the rest, since
    // the key starts without a value and leftover bytes could make equal inputs compare as
    // different.
    for (int i = 13; i < 29; ++i) EXPECT_EQ(key.l8[0][i], 0) << i;
    EXPECT_EQ(key.l10_count, 0u);
    const std::vector<std::string> expected = {"Ignoring Level-10 with unknown length",
                                               "Ignoring Level-2 with unknown length",
                                               "Ignoring Level-8 with unknown length"};
    // Exactly one message per rejected block and nothing else. The rejected blocks also leave the
    // counts above untouched, so l10_count stays 0.
    EXPECT_EQ(log.Texts(), expected);
}

// ---- Input-conversion, transfer-function and output keys ------------------------------------------------------------

TEST(DmKeys, InputConversionKeyTakesTheSourceConversionAndTheLutOptions) {
    auto config = std::make_unique<__control_config_t>();
    config->dmLutSizeY = config->dmLutSizeU = config->dmLutSizeV = 17;
    // 31 sets the five lowest flag bits, while the key is expected to keep 1 for luma and 2 for
    // chroma. Below, 30 drops bit 1 and must change the key; 27 drops bit 4, which the key does
    // not hold, and must not.
    config->shapeFlag = 31;
    config->shapeOrder = 2.0f;
    dm_source_params_t source{};
    source.ycc_to_rgb[0] = 1.1f;
    source.dm_mode = 1;
    __dm_icsc_key_t base;
    hash_build_dm_icsc_key(source, *config, base);
    EXPECT_EQ(base.luma_shaping, 1);
    EXPECT_EQ(base.chroma_shaping, 2);

    struct Change {
        const char* name;
        std::function<void(dm_source_params_t&, __control_config_t&)> change;
        bool same;
    };
    const Change changes[] = {
        {"matrix", [](dm_source_params_t& s, __control_config_t&) { s.rgb_to_lms[5] = 0.1f; }, false},
        {"colour-space flag", [](dm_source_params_t& s, __control_config_t&) { s.from_rgb = 1; }, false},
        {"mode", [](dm_source_params_t& s, __control_config_t&) { s.dm_mode = 2; }, false},
        {"DM3", [](dm_source_params_t& s, __control_config_t&) { s.dm3 = 1; }, false},
        {"active area", [](dm_source_params_t& s, __control_config_t&) { s.active_area.top = 4; }, true},
        {"LUT size", [](dm_source_params_t&, __control_config_t& c) { c.dmLutSizeV = 19; }, false},
        {"DM luma shaping", [](dm_source_params_t&, __control_config_t& c) { c.shapeFlag = 30; }, false},
        {"composer shaping", [](dm_source_params_t&, __control_config_t& c) { c.shapeFlag = 27; }, true},
    };
    for (const Change& c : changes) {
        dm_source_params_t s = source;
        // The config is copied for each row, so a change cannot leak into the next one.
        auto changed = std::make_unique<__control_config_t>(*config);
        c.change(s, *changed);
        __dm_icsc_key_t key;
        hash_build_dm_icsc_key(s, *changed, key);
        EXPECT_EQ(hash_compare_dm_icsc_key(base, key), c.same ? 1 : 0) << c.name;
    }
}

TEST(DmKeys, TransferFunctionKeyByTarget) {
    struct Case {
        uint32_t teotf;
        float generator_value, gamma;
    };
    // The same generator value and gamma are passed in for all targets. PQ and EOTF_LUT must store
    // zeros for them, so that changing either number does not produce a new key for those targets;
    // the other three keep both.
    const Case cases[] = {{PQ, 0, 0}, {BT1886, 0.8f, 2.4f}, {POWER, 0.8f, 2.4f}, {SRGB, 0.8f, 2.4f}, {EOTF_LUT, 0, 0}};
    auto config = std::make_unique<__control_config_t>();
    config->target.gamma = 2.4f;
    config->teotf_method = EOTF_IMPL_LOG;
    for (const Case& c : cases) {
        config->target.teotf = c.teotf;
        __dm_oeotf_key_t key;
        hash_build_dm_oeotf_key(*config, key, 0.8f);
        EXPECT_EQ(key.teotf, c.teotf);
        EXPECT_EQ(key.teotf_method, static_cast<uint32_t>(EOTF_IMPL_LOG));
        EXPECT_EQ(key.generator_value, c.generator_value) << c.teotf;
        EXPECT_EQ(key.gamma, c.gamma) << c.teotf;
    }
}

TEST(DmKeys, OutputKeyIsItsThreePartsInOrder) {
    auto config = std::make_unique<__control_config_t>();
    dm_source_params_t source{};
    __dm_icsc_key_t icsc;
    hash_build_dm_icsc_key(source, *config, icsc);
    const CvmInputs in = BaseCvm();
    const __dm_cvm_key_t cvm = CvmKey(in);
    __dm_oeotf_key_t oeotf;
    hash_build_dm_oeotf_key(*config, oeotf, 0.5f);
    __dm_ocsc_key_t a, b;
    hash_build_dm_ocsc_key(icsc, cvm, oeotf, a);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&a);
    // The parts must follow one another without gaps: 184 bytes, then 1540 starting at 184, then
    // 16 starting at 1724, which adds up to 1740. Growing any part means updating these offsets.
    EXPECT_EQ(std::memcmp(bytes, &icsc, 184), 0);
    EXPECT_EQ(std::memcmp(bytes + 184, &cvm, 1540), 0);
    EXPECT_EQ(std::memcmp(bytes + 1724, &oeotf, 16), 0);
    EXPECT_EQ(hash_dm_ocsc_key_size(), 1740u);
    // Gamma belongs to the last 16 bytes, so this fails if the comparison stops before the end of
    // the key.
    oeotf.gamma = 2.2f;
    hash_build_dm_ocsc_key(icsc, cvm, oeotf, b);
    EXPECT_EQ(hash_compare_dm_ocsc_key(a, b), 0);
    EXPECT_EQ(hash_compare_dm_ocsc_key(a, a), 1);
}

} // namespace
