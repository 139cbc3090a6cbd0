#pragma once

// Walking the extension blocks of a metadata image. Every reader goes through here, so no reader indexes the
// image by hand or reads past a block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dmlib/metadata/byte_order.h"
#include "dmlib/rpu/dm_metadata_image.h"

namespace dm_blocks {

// Levels of the extension blocks that the readers know.
constexpr uint8_t kL1 = 1, kL2 = 2, kL3 = 3, kL4 = 4, kL5 = 5, kL8 = 8, kL9 = 9, kL10 = 10, kL11 = 11;
constexpr uint8_t kL32 = 32, kL254 = 254, kL255 = 255;

// Image lengths of the fixed-size levels.
constexpr uint32_t kL1Length = 6;
constexpr uint32_t kL2Length = 14;
constexpr uint32_t kL8MaxLength = 29;
constexpr uint32_t kL10ShortLength = 6;
constexpr uint32_t kL10Length = 22;

struct Block {
    size_t offset; // of the block in the image
    uint8_t level;
    uint32_t length;                  // image payload length as stored (may claim more than the payload holds)
    std::span<const uint8_t> payload; // always the block's 256 payload bytes
};

inline std::span<const uint8_t> Bytes(const dm_metadata_image_t& image) {
    return image.bytes;
}

inline size_t Count(const dm_metadata_image_t& image) {
    return std::min<size_t>(image.bytes[dm_image::kNumExtBlocks], dm_image::kMaxBlocks);
}

inline Block At(const dm_metadata_image_t& image, size_t index) {
    const size_t offset = dm_image::BlockOffset(index);
    const auto bytes = Bytes(image);
    return Block{offset, bytes[offset + dm_image::kBlockLevel], dm_be::Read32(bytes, offset + dm_image::kBlockLength),
                 bytes.subspan(offset + dm_image::kBlockPayload, dm_image::kBlockPayloadBytes)};
}

// Calls visit(block) for every block in image order; visit returns false to stop.
template <class Visit>
void ForEach(const dm_metadata_image_t& image, Visit&& visit) {
    const size_t count = Count(image);
    for (size_t i = 0; i < count; ++i)
        if (!visit(At(image, i))) return;
}

// The first block of a level, or none.
inline const Block* First(const dm_metadata_image_t& image, uint8_t level, Block& storage) {
    const Block* found = nullptr;
    ForEach(image, [&](const Block& block) {
        if (block.level != level) return true;
        storage = block;
        found = &storage;
        return false;
    });
    return found;
}

// A 12-bit code as PQ.
inline float Pq12(uint16_t code) {
    return static_cast<float>(code) / 4095.0f;
}

} // namespace dm_blocks
