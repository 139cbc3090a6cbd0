// The cache keys: each builder copies exactly the inputs of its table into a zeroed record.
#include "dmlib/lut/lut_keys.h"

#include <algorithm>
#include <cstring>

#include "dmlib/config/dm_config.h"
#include "dmlib/debug/dm_log.h"
#include "dmlib/lut/composer_internal.h"
#include "dmlib/metadata/image_blocks.h"
#include "dmlib/metadata/metadata_levels.h"
#include "dmlib/tone/cvm_types.h"

namespace {

// The tone-curve parameters' level-1 hold counter counts frames, not content; the key leaves it out. Its word
// depends on the path, which the path flag tells.
constexpr size_t kCvmPathFlagWord = offsetof(dm_cvm_params_t, path_flag) / 4;
// Both counters are given as 32-bit word indices, because the builder clears them in key.state,
// the word copy of the parameters, and leaves the caller's struct alone.
constexpr size_t kAnchorHoldCounterWord = offsetof(dm_cvm_params_t, anchor.new_l1_hold.count) / 4;
constexpr size_t kRationalHoldCounterWord = offsetof(dm_cvm_params_t, rational.new_l1_hold.count) / 4;
// The copy into key.state takes 40 words, 160 bytes. This holds the parameters to exactly that
// size, so the copy neither reads past them nor drops a new field from the key.
static_assert(sizeof(dm_cvm_params_t) == kCvmKeyStateWords * 4);
// Moving a field in dm_cvm_params_t fails here. Without this pin the new layout would compile with
// nobody checking that the cleared word is still the counter.
static_assert(kCvmPathFlagWord == 38 && kAnchorHoldCounterWord == 34 && kRationalHoldCounterWord == 14);

// The picture controls and the picture-mode name are one run of the configuration.
constexpr size_t kPictureBegin = offsetof(__control_config_t, color_shift);
// One past the last byte of the name, so that end minus begin is the length of the copy. A field
// added inside this run becomes part of the key and breaks the size check below.
constexpr size_t kPictureEnd =
    offsetof(__control_config_t, picture_mode_name) + sizeof(__control_config_t::picture_mode_name);
static_assert(kPictureEnd - kPictureBegin == sizeof(__dm_cvm_key_t::picture));
static_assert(sizeof(dm_low_power_trims_t) == sizeof(__dm_cvm_key_t::low_power_trims));

// Compared with payload byte 5 of a 22-byte level-10 block.
constexpr uint8_t kFirstCustomPrimaries = 19; // level-10 primaries indices from here on are carried in the block
constexpr size_t kL10FixedBytes = 6;

// Keys are byte records: the caches hash and compare their bytes, so equality is byte equality here too
// (a float key field that is -0 differs from one that is +0, as its CRC does).
template <class T>
int32_t Equal(const T& a, const T& b) {
    // The whole record is compared, unused rows and tails included. That works only because each
    // builder zeroes its record before filling it; leftover bytes would make equal inputs compare
    // as different.
    const auto* x = reinterpret_cast<const uint8_t*>(&a);
    const auto* y = reinterpret_cast<const uint8_t*>(&b);
    return std::equal(x, x + sizeof(T), y) ? 1 : 0;
}

// Appends one row to key.l10. A block of another length is logged and skipped, and neither takes a
// row nor counts.
void AddLevel10(__dm_cvm_key_t& key, const dm_blocks::Block& block) {
    if (block.length != dm_blocks::kL10ShortLength && block.length != dm_blocks::kL10Length) {
        dm_log(kDmLogLevel, kHashLogTag, "Ignoring Level-10 with unknown length");
        return;
    }
    // The count stops at 18, which keeps the row index below inside the array. Further blocks of
    // this level are passed over without a log line.
    if (key.l10_count >= kCvmKeyMaxBlocks) return;
    // The bytes that the target-display reader takes: the fixed six, and the primaries only when it reads them.
    const bool custom = block.length == dm_blocks::kL10Length && block.payload[5] >= kFirstCustomPrimaries;
    // A 22-byte block with index 18 in byte 5 adds six bytes and leaves the other 16 of its row
    // zero, so it matches a 6-byte block with the same start. With index 19 all 22 bytes count.
    const size_t bytes = custom ? kCvmKeyL10Bytes : kL10FixedBytes;
    std::memcpy(key.l10[key.l10_count++], block.payload.data(), bytes);
}

void AddLevel2(__dm_cvm_key_t& key, const dm_blocks::Block& block) {
    if (block.length != dm_blocks::kL2Length) {
        dm_log(kDmLogLevel, kHashLogTag, "Ignoring Level-2 with unknown length");
        return;
    }
    if (key.l2_count >= kCvmKeyMaxBlocks) return;
    std::memcpy(key.l2[key.l2_count++], block.payload.data(), kCvmKeyL2Bytes);
}

// Level 8 varies in length, so anything up to 29 bytes is accepted. The length test must come
// before the copy, since the payload view is 256 bytes long but a row holds only 29. The rest of a
// shorter row stays zero.
void AddLevel8(__dm_cvm_key_t& key, const dm_blocks::Block& block) {
    if (block.length > dm_blocks::kL8MaxLength) {
        dm_log(kDmLogLevel, kHashLogTag, "Ignoring Level-8 with unknown length");
        return;
    }
    if (key.l8_count >= kCvmKeyMaxBlocks) return;
    std::memcpy(key.l8[key.l8_count++], block.payload.data(), block.length);
}

} // namespace

void hash_build_composer_key(const rpu_ext_config_fixpt_main_s& composer, const __control_config_t& config,
                             const dm_metadata_image_t* image, __composer_key_t& key) {
    std::memset(&key, 0, sizeof(key));
    const bool mmr = composer_chroma_uses_mmr(composer);
    key.length = mmr ? kComposerMmrKeyLength : kComposerPolyKeyLength;
    // In the polynomial case bytes 820 to 1183 stay zero, so MMR data left in the configuration
    // cannot split the cache between otherwise equal polynomial tables.
    std::memcpy(key.composer, &composer, key.length);

    composer_key_extra_t extra{};
    composer_detail::MetadataOffsets(image, config, extra.out_luma_offset, extra.chroma_as_luma);
    extra.index_minus_one = config.spx_lut_index_nm1;
    extra.no_nodes_offset = config.nospxLutNodesOffset;
    extra.no_input_offset = static_cast<int32_t>(config.disable_composer_input_offset);
    extra.no_half_samples = config.disable_fp16_composer;
    extra.e1d3 = config.e1d3_mode;
    extra.hw_1d_size = config.hw_1d_lut_size;
    const bool output_luma = (config.shapeFlag & kDmShapeDmLuma) && !config.disable_composer_output_luma_shaping;
    const bool output_chroma = (config.shapeFlag & kDmShapeDmChroma) && !config.disable_composer_output_chroma_shaping;
    // Both stages active give 3, chroma alone gives 2. A stage that is flagged but disabled gives
    // the same bit as one that is not flagged, because the result is the same.
    extra.output_shaping = (output_luma ? 1 : 0) | (output_chroma ? 2 : 0);
    // The extras take 36 bytes from offset 1184, just above the longer prefix of 1182 bytes, so
    // they overlap neither kind of key. They are copied as bytes because the area is a byte array.
    std::memcpy(key.composer + kComposerKeyExtraOffset, &extra, sizeof(extra));

    // The mask depends on the method, so a change to the shape flag of the method not in use
    // leaves the key as it was.
    key.luma_shaping = static_cast<uint32_t>(config.shapeFlag & (mmr ? kDmShapeMmr : kDmShapeComposerLuma));
    key.chroma_shaping = mmr ? 0u : static_cast<uint32_t>(config.shapeFlag & kDmShapeComposerChroma);
    key.lut_size[0] = config.spxLutSizeY;
    key.lut_size[1] = config.spxLutSizeU;
    key.lut_size[2] = config.spxLutSizeV;
    key.shape_order = config.shapeOrder;
}

void hash_build_dm_icsc_key(const dm_source_params_t& source, const __control_config_t& config, __dm_icsc_key_t& key) {
    std::memset(&key, 0, sizeof(key));
    // Ties the copy to the layout: it takes the 148 bytes before active_area and nothing from
    // there on. A field inserted earlier in the struct fails here instead of shifting what the key
    // covers.
    static_assert(offsetof(dm_source_params_t, active_area) == sizeof(key.source));
    std::memcpy(key.source, &source, sizeof(key.source));
    key.dm_mode = source.dm_mode;
    key.dm_version_class = source.dm_version_class;
    key.dm3 = source.dm3;
    key.lut_size[0] = config.dmLutSizeY;
    key.lut_size[1] = config.dmLutSizeU;
    key.lut_size[2] = config.dmLutSizeV;
    key.shape_order = config.shapeOrder;
    // Only the DM bits are kept, so switching composer shaping does not force this table to be
    // rebuilt.
    key.luma_shaping = config.shapeFlag & kDmShapeDmLuma;
    key.chroma_shaping = config.shapeFlag & kDmShapeDmChroma;
}

void hash_build_dm_cvm_key(const dm_metadata_image_t& image, const dm_cvm_params_t& params,
                           const __control_config_t& config, __dm_cvm_key_t& key) {
    std::memset(&key, 0, sizeof(key));
    // The visitor returns true each time, so the walk covers every block. Rows follow image order
    // within their level, hence two level-2 blocks that swap places give another key, while blocks
    // of levels other than 2, 8 and 10 leave it unchanged.
    dm_blocks::ForEach(image, [&](const dm_blocks::Block& block) {
        if (block.level == dm_blocks::kL10) AddLevel10(key, block);
        if (block.level == dm_blocks::kL2) AddLevel2(key, block);
        if (block.level == dm_blocks::kL8) AddLevel8(key, block);
        return true;
    });
    std::memcpy(key.state, &params, sizeof(key.state));
    // Must follow the copy, since it reads the path flag from key.state. A nonzero flag clears
    // word 34, zero clears word 14; the other word belongs to the active path's content and stays.
    key.state[key.state[kCvmPathFlagWord] != 0 ? kAnchorHoldCounterWord : kRationalHoldCounterWord] = 0;
    std::memcpy(key.picture, reinterpret_cast<const uint8_t*>(&config) + kPictureBegin, sizeof(key.picture));
    // Outside low-power mode the trims stay zero, so a change to them then does not alter the key.
    if (config.low_power_mode != 0)
        std::memcpy(key.low_power_trims, &config.low_power_trims, sizeof(key.low_power_trims));
    key.picture_mode = config.picture_mode;
    std::memcpy(key.container_primaries, config.target.ContainerPrimaries, sizeof(key.container_primaries));
}

void hash_build_dm_oeotf_key(const __control_config_t& config, __dm_oeotf_key_t& key, float generator_value) {
    std::memset(&key, 0, sizeof(key));
    key.teotf = config.target.teotf;
    key.teotf_method = config.teotf_method;
    // PQ and the custom table need neither the generator's value nor the gamma.
    if (key.teotf == BT1886 || key.teotf == POWER || key.teotf == SRGB) {
        // With PQ, two configurations that differ only in gamma share one key, because both floats
        // stay zero.
        key.generator_value = generator_value;
        key.gamma = config.target.gamma;
    }
}

void hash_build_dm_ocsc_key(const __dm_icsc_key_t& icsc, const __dm_cvm_key_t& cvm, const __dm_oeotf_key_t& oeotf,
                            __dm_ocsc_key_t& key) {
    std::memset(&key, 0, sizeof(key));
    // The three stage keys must be complete before this call. They are copied whole, so a change
    // in any stage's input changes this key too.
    key.icsc = icsc;
    key.cvm = cvm;
    key.oeotf = oeotf;
}

int32_t hash_compare_composer_key(const __composer_key_t& a, const __composer_key_t& b) {
    return Equal(a, b);
}
int32_t hash_compare_dm_icsc_key(const __dm_icsc_key_t& a, const __dm_icsc_key_t& b) {
    return Equal(a, b);
}
int32_t hash_compare_dm_cvm_key(const __dm_cvm_key_t& a, const __dm_cvm_key_t& b) {
    return Equal(a, b);
}
int32_t hash_compare_dm_oeotf_key(const __dm_oeotf_key_t& a, const __dm_oeotf_key_t& b) {
    return Equal(a, b);
}
int32_t hash_compare_dm_ocsc_key(const __dm_ocsc_key_t& a, const __dm_ocsc_key_t& b) {
    return Equal(a, b);
}

// The size functions give the full record size, zero tails included, which is the same span that
// the comparisons above cover.
size_t hash_composer_key_size() {
    return sizeof(__composer_key_t);
}
size_t hash_dm_cvm_key_size() {
    return sizeof(__dm_cvm_key_t);
}
size_t hash_dm_icsc_key_size() {
    return sizeof(__dm_icsc_key_t);
}
size_t hash_dm_ocsc_key_size() {
    return sizeof(__dm_ocsc_key_t);
}
size_t hash_dm_oeotf_key_size() {
    return sizeof(__dm_oeotf_key_t);
}
