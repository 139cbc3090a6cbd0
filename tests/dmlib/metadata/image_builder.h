#pragma once

// Builds metadata images for tests: a fixed part and extension blocks laid out as the decoder packs them.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "dmlib/metadata/byte_order.h"
#include "dmlib/rpu/dm_metadata_image.h"

namespace test_image {

// Fixed-part fields that the tests set; the defaults describe a 12-bit PQ source of limited-range BT.2020 YCbCr.
struct FixedPart {
    int16_t ycc_to_rgb[9] = {9575, 0, 13802, 9575, -1540, -5348, 9575, 17610, 0};
    uint32_t ycc_to_rgb_offset[3] = {16777216, 134217728, 134217728};
    int16_t rgb_to_lms[9] = {7222, 8771, 390, 2654, 12430, 1300, 0, 422, 15962};
    uint16_t eotf[3] = {65535, 0, 0};
    uint8_t bit_depth = 12;
    uint8_t colour_space = 0;
    uint8_t full_range = 1;
    uint16_t min_pq = 7;
    uint16_t max_pq = 3696;
    uint16_t diagonal = 42;
};

class Builder {
public:
    explicit Builder(const FixedPart& fixed = {}) : image_(std::make_unique<dm_metadata_image_t>()) {
        const std::span<uint8_t> b = image_->bytes;
        for (size_t i = 0; i < 9; ++i) dm_be::Write16(b, dm_image::kYccToRgbCoef + 2 * i, fixed.ycc_to_rgb[i]);
        for (size_t i = 0; i < 3; ++i) dm_be::Write32(b, dm_image::kYccToRgbOffset + 4 * i, fixed.ycc_to_rgb_offset[i]);
        for (size_t i = 0; i < 9; ++i) dm_be::Write16(b, dm_image::kRgbToLmsCoef + 2 * i, fixed.rgb_to_lms[i]);
        dm_be::Write16(b, dm_image::kSignalEotf, fixed.eotf[0]);
        dm_be::Write16(b, dm_image::kSignalEotfParam0, fixed.eotf[1]);
        dm_be::Write16(b, dm_image::kSignalEotfParam1, fixed.eotf[2]);
        b[dm_image::kSignalBitDepth] = fixed.bit_depth;
        b[dm_image::kSignalColorSpace] = fixed.colour_space;
        b[dm_image::kSignalFullRangeFlag] = fixed.full_range;
        dm_be::Write16(b, dm_image::kSourceMinPq, fixed.min_pq);
        dm_be::Write16(b, dm_image::kSourceMaxPq, fixed.max_pq);
        dm_be::Write16(b, dm_image::kSourceDiagonal, fixed.diagonal);
    }

    // A block of raw payload bytes; its length is the number of bytes unless given.
    Builder& Bytes(uint8_t level, const std::vector<uint8_t>& payload, int64_t length = -1) {
        const std::span<uint8_t> b = image_->bytes;
        const size_t index = b[dm_image::kNumExtBlocks]++;
        const size_t at = dm_image::BlockOffset(index);
        dm_be::Write32(b, at + dm_image::kBlockLength,
                       static_cast<uint32_t>(length < 0 ? static_cast<int64_t>(payload.size()) : length));
        b[at + dm_image::kBlockLevel] = level;
        for (size_t i = 0; i < payload.size(); ++i) b[at + dm_image::kBlockPayload + i] = payload[i];
        return *this;
    }

    // A block of big-endian 16-bit values, optionally after one leading byte.
    Builder& Words(uint8_t level, std::initializer_list<uint16_t> values) { return Bytes(level, Be16({}, values)); }
    Builder& ByteWords(uint8_t level, uint8_t first, std::initializer_list<uint16_t> values) {
        return Bytes(level, Be16({first}, values));
    }

    dm_metadata_image_t& image() { return *image_; }

    static std::vector<uint8_t> Be16(std::vector<uint8_t> head, std::initializer_list<uint16_t> values) {
        for (uint16_t v : values) {
            head.push_back(static_cast<uint8_t>(v >> 8));
            head.push_back(static_cast<uint8_t>(v));
        }
        return head;
    }

private:
    std::unique_ptr<dm_metadata_image_t> image_;
};

} // namespace test_image
