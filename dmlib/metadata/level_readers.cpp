// The extension-level readers: luminance statistics, trims, offsets, anchors, primaries and target displays.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dmlib/colour/colour_math.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/metadata/image_blocks.h"
#include "dmlib/metadata/metadata_levels.h"

namespace {

using dm_blocks::Block;

// Mid value used when level 1 is disabled or absent; the fixed part gives dm_read_l1 a minimum and
// a maximum but no mid value.
constexpr float kDefaultMidPq = 0.36f;
constexpr float kSourceWhiteKelvin = 6504.0f;

// Offsets count bytes, not words, and may be odd: in level 8 and level 10 a one-byte index comes
// first, so their 16-bit fields start at byte 1.
uint16_t U16(std::span<const uint8_t> payload, size_t at) {
    return dm_be::Read16(payload, at);
}

// Trim values are offset-binary: 2^12 steps per unit around 0.5, the ms weight 2^11 steps around 1.
float Trim12(uint16_t v) {
    // Code 2048 is the neutral 0, code 0 gives -0.5 and code 4095 gives about 0.4998.
    return static_cast<float>(v) * (1.0f / 4096.0f) - 0.5f;
}
// Code 2048 gives 0, code 0 gives -1 and code 4095 gives about 0.9995.
float Trim11(uint16_t v) {
    return static_cast<float>(v) * (1.0f / 2048.0f) - 1.0f;
}
// Level 2 codes its ms weight as a signed 13-bit field, which the image holds as a signed 16-bit value.
float SignedTrim11(uint16_t v) {
    // The cast to int16_t must come before the conversion to float: 0xFFFF then counts as -1 and
    // gives about -1.0005, where the unsigned value would give about 31.
    return static_cast<float>(static_cast<int16_t>(v)) * (1.0f / 2048.0f) - 1.0f;
}

// Custom primaries are signed 16-bit values in units of 1/32767.
void ReadPrimaries(dm_primaries_t& out, std::span<const uint8_t> payload, size_t at) {
    float values[8];
    // Eight values take 16 bytes from `at`, in the field order of dm_primaries_t. The signed cast
    // keeps negative coordinates, which some wide-gamut primaries have.
    for (size_t i = 0; i < 8; ++i) values[i] = static_cast<int16_t>(U16(payload, at + 2 * i)) / 32767.0f;
    std::memcpy(&out, values, sizeof(out));
}

void TablePrimaries(dm_primaries_t& out, int32_t row) {
    float values[8];
    // The result is ignored because the callers here pass only rows below kDmPrimariesTableRows,
    // which the table holds.
    dm_primaries_by_index(values, row);
    std::memcpy(&out, values, sizeof(out));
}

// The limit is inclusive, so a threshold of 0 still accepts equal values.
bool Within(float a, float b, float threshold) {
    return std::fabs(a - b) <= threshold;
}

} // namespace

void dm_read_l1(const dm_metadata_image_t& image, const __control_config_t& config, const dm_l1_hold_t& previous,
                dm_l1_hold_t& next, dm_l1_values_t& out) {
    const auto bytes = dm_blocks::Bytes(image);
    // The source range from the fixed part is written first, so each early return below leaves out
    // complete.
    out.min_pq = dm_blocks::Pq12(dm_be::Read16(bytes, dm_image::kSourceMinPq));
    out.max_pq = dm_blocks::Pq12(dm_be::Read16(bytes, dm_image::kSourceMaxPq));
    out.mid_pq = kDefaultMidPq;
    // A frame without level 1, or with the hold switched off, passes the state on unchanged: it
    // neither advances the count nor drops the held values.
    next = previous;
    if (config.disable_l1) return;
    Block storage;
    const Block* block = dm_blocks::First(image, dm_blocks::kL1, storage);
    if (block == nullptr) return;
    // The payload order is minimum, maximum, mid, as in dm_l1_values_t, while dm_l1_hold_t stores
    // mid before maximum. The braced lists below depend on this difference.
    const dm_l1_values_t fresh{dm_blocks::Pq12(U16(block->payload, 0)), dm_blocks::Pq12(U16(block->payload, 2)),
                               dm_blocks::Pq12(U16(block->payload, 4))};
    out = fresh;
    const dm_l1_thresh_t& thresh = config.l1_thresh;
    if (!thresh.enable) return;
    // A count of zero or less means that nothing is held yet.
    const uint32_t held = previous.count > 0 ? static_cast<uint32_t>(previous.count) : 0;
    // Up to `kind` frames hold unconditionally; after that, up to `count`, only while all three
    // values stay within their thresholds. With kind 2 and count 5, a fresh frame stores 1, the
    // next two frames (held 1 and 2) always repeat it, held 3 to 5 repeat it only if close, and
    // held 6 takes the fresh values.
    const bool hold =
        held != 0 &&
        (held <= thresh.kind || (held <= thresh.count && Within(fresh.min_pq, previous.min_pq, thresh.thresholds[0]) &&
                                 Within(fresh.mid_pq, previous.mid_pq, thresh.thresholds[1]) &&
                                 Within(fresh.max_pq, previous.max_pq, thresh.thresholds[2])));
    if (hold) {
        out = {previous.min_pq, previous.max_pq, previous.mid_pq};
        // The held values are carried on, not the fresh ones, so a slow drift is measured from the
        // frame that started the hold and ends it once it adds up past a threshold.
        next = {previous.count + 1, previous.min_pq, previous.mid_pq, previous.max_pq};
    } else {
        // The count restarts at 1, because 0 would make the next frame ignore these values.
        next = {1, fresh.min_pq, fresh.mid_pq, fresh.max_pq};
    }
}

int32_t dm_read_l2_trims(const dm_metadata_image_t& image, const __control_config_t& config, int32_t& count,
                         std::span<dm_l2_trim_t> entries) {
    count = 0;
    if (config.disable_l2) return 0;
    const int32_t capacity = std::min<int32_t>(kDmMaxL2Entries, static_cast<int32_t>(entries.size()));
    dm_blocks::ForEach(image, [&](const Block& block) {
        // Tested before the write, so count never passes the end of entries; an empty span gives
        // capacity 0 and nothing is written.
        if (count >= capacity) return false;
        // A block whose length is not that of a level-2 payload is not read, as the tone-curve key skips it.
        if (block.level != dm_blocks::kL2 || block.length != dm_blocks::kL2Length) return true;
        const auto p = block.payload;
        // Seven 16-bit words: the target peak, five trims around 0, then the ms weight, which
        // alone needs the signed reading.
        entries[count++] = {dm_blocks::Pq12(U16(p, 0)), Trim12(U16(p, 2)),  Trim12(U16(p, 4)),       Trim12(U16(p, 6)),
                            Trim12(U16(p, 8)),          Trim12(U16(p, 10)), SignedTrim11(U16(p, 12))};
        return true;
    });
    return count;
}

void dm_read_l3_offsets(const dm_metadata_image_t& image, const __control_config_t& config, dm_l3_offsets_t& out) {
    out = {0.0f, 0.0f, 0.0f};
    if (config.disable_l3) return;
    Block storage;
    const Block* block = dm_blocks::First(image, dm_blocks::kL3, storage);
    if (block == nullptr) return;
    // The payload holds the minimum, maximum and average offsets, in that order.
    out.min_offset = Trim11(U16(block->payload, 0));
    // The struct has mid before maximum, unlike the payload, so the fields are set by name; a
    // braced list in payload order would swap the two.
    out.max_offset = Trim11(U16(block->payload, 2));
    out.mid_offset = Trim11(U16(block->payload, 4));
}

void dm_read_l4_anchor(const dm_metadata_image_t& image, const __control_config_t& config, dm_l4_anchor_t& out) {
    // With present at 0 both anchor values are 1, so they are defined even when no block is read.
    out = {0, 1.0f, 1.0f};
    if (config.disable_l4) return;
    Block storage;
    const Block* block = dm_blocks::First(image, dm_blocks::kL4, storage);
    if (block == nullptr) return;
    out = {1, dm_blocks::Pq12(U16(block->payload, 0)), dm_blocks::Pq12(U16(block->payload, 2))};
}

void dm_decode_l8_trim(dm_l8_trim_t& out, std::span<const uint8_t> payload, uint32_t image_length,
                       const dm_l10_list_t* targets) {
    // Clearing first leaves the fields that a shorter block lacks at 0, their neutral value.
    out = {};
    const int32_t index = payload[0];
    // The built-in display (or the 100 cd/m2 default) first, so that an index missing from the level-10 list
    // still has a luminance range and primaries.
    const dm_l10_list_t empty{};
    // An empty list, not a null one, is passed because only then does an unknown index get the 100
    // cd/m2 default.
    dm_lookup_target_display(out.target, &empty, index);
    // A miss in a non-empty list leaves the target as set above: index 48 absent from the list
    // keeps its built-in 1000 cd/m2 range.
    if (targets != nullptr && targets->count > 0) dm_lookup_target_display(out.target, targets, index);
    // The six fields up to byte 12 are read for every length, so the payload must span at least 13
    // bytes.
    out.slope = Trim12(U16(payload, 1));
    out.offset = Trim12(U16(payload, 3));
    out.power = Trim12(U16(payload, 5));
    out.chroma_weight = Trim12(U16(payload, 7));
    out.saturation_gain = Trim12(U16(payload, 9));
    out.ms_weight = Trim11(U16(payload, 11));
    // Each longer layout extends the one before: 15 adds this field, 17 the clip trim, 23 six
    // saturation bytes and 29 six hue bytes. Lengths in between, such as 16, get none of these.
    if (image_length == 15 || image_length == 17 || image_length == 23 || image_length == 29)
        out.mid_contrast = Trim12(U16(payload, 13));
    if (image_length == 17 || image_length == 23 || image_length == 29) out.clip_trim = Trim12(U16(payload, 15));
    // One byte each: 128 gives 0, 0 gives -1 and 255 about 0.992.
    if (image_length == 23 || image_length == 29)
        for (size_t i = 0; i < 6; ++i) out.saturation_vector[i] = payload[17 + i] / 128.0f - 1.0f;
    // Half the span of the saturation bytes: 128 gives 0 and 0 gives -0.5.
    if (image_length == 29)
        for (size_t i = 0; i < 6; ++i) out.hue_vector[i] = payload[23 + i] / 256.0f - 0.5f;
}

int32_t dm_read_l8_trims(const dm_metadata_image_t& image, const __control_config_t& config, int32_t& count,
                         std::span<dm_l8_trim_t> entries, const dm_l10_list_t& targets,
                         std::span<const dm_l2_trim_t> l2, int32_t dm_version) {
    count = 0;
    // This also skips the level-2 fallback below.
    if (config.disable_l8) return 0;
    const int32_t capacity = std::min<int32_t>(kDmMaxL8Entries, static_cast<int32_t>(entries.size()));
    bool found = false;
    dm_blocks::ForEach(image, [&](const Block& block) {
        // Longer blocks hold nothing that this reader knows, and the tone-curve key skips them too.
        if (block.level != dm_blocks::kL8 || block.length > dm_blocks::kL8MaxLength) return true;
        // Set before the capacity test, so a level-8 block that finds no room still rules out the
        // fallback.
        found = true;
        if (count >= capacity) return false;
        dm_decode_l8_trim(entries[count++], block.payload, block.length, &targets);
        return true;
    });
    if (found || dm_version >= 2) return count;

    // Without level 8, older metadata carries its trims in level 2 for a 100 cd/m2-class BT.709 target.
    const float min_pq = pq_encode_fast(0.005f);
    // Every element of l2 is converted, so the caller must pass only the trims that
    // dm_read_l2_trims filled, not its whole buffer.
    const int32_t from_l2 = std::min<int32_t>(capacity, static_cast<int32_t>(l2.size()));
    for (int32_t i = 0; i < from_l2; ++i) {
        dm_l8_trim_t& e = entries[i];
        e = {};
        e.target.target_max_pq = l2[i].target_max_pq;
        e.target.target_min_pq = min_pq;
        TablePrimaries(e.target.primaries, 1);
        // Slope, offset and power are halved, the other weights are not: level-2 code 3072 reads
        // as 0.25 and becomes 0.125 here.
        e.slope = 0.5f * l2[i].slope;
        e.offset = 0.5f * l2[i].offset;
        e.power = 0.5f * l2[i].power;
        e.chroma_weight = l2[i].chroma_weight;
        e.saturation_gain = l2[i].saturation_gain;
        e.ms_weight = l2[i].ms_weight;
    }
    count = from_l2;
    return count;
}

void dm_read_l9_primaries(dm_primaries_t& out, std::span<const uint8_t> payload, uint32_t image_length) {
    const int32_t index = payload[0];
    // A byte cannot be negative, so the upper limit is enough. An index of 19 or more means custom
    // primaries, which need 17 bytes: the index and eight 16-bit values.
    if (index < kDmPrimariesTableRows)
        TablePrimaries(out, index);
    else if (image_length == 17)
        ReadPrimaries(out, payload, 1);
}

void dm_read_l10_targets(const dm_metadata_image_t& image, const __control_config_t& config, dm_l10_list_t& out) {
    out.count = 0;
    // The list follows the level-8 switch, as it resolves the targets of level-8 trims.
    if (config.disable_l8) return;
    dm_blocks::ForEach(image, [&](const Block& block) {
        if (out.count >= kDmMaxL10Entries) return false;
        // Only the two level-10 layouts are read, as the tone-curve key takes only those.
        if (block.level != dm_blocks::kL10 ||
            (block.length != dm_blocks::kL10ShortLength && block.length != dm_blocks::kL10Length))
            return true;
        const auto p = block.payload;
        dm_target_display_t& e = out.entries[out.count++];
        // An index past the table in a short block leaves these primaries at zero.
        e = {};
        // Duplicate indices are all stored; dm_lookup_target_display takes the first.
        e.target_display_index = p[0];
        e.target_max_pq = dm_blocks::Pq12(U16(p, 1));
        e.target_min_pq = dm_blocks::Pq12(U16(p, 3));
        const int32_t primaries = p[5];
        if (primaries < kDmPrimariesTableRows)
            TablePrimaries(e.primaries, primaries);
        else if (block.length == dm_blocks::kL10Length)
            ReadPrimaries(e.primaries, p, 6);
        return true;
    });
}

void dm_read_l11_white_point(const dm_metadata_image_t& image, const __control_config_t& config, float& out) {
    out = kSourceWhiteKelvin;
}
