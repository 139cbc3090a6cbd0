#pragma once

#include <cstddef>
#include <cstdint>

// One frame's display-management metadata as a byte image: a fixed part, a block count and up to 255 extension
// blocks. Every multi-byte value is big-endian (read and write it through dmlib/metadata/byte_order.h); bytes
// that nothing wrote are 0.
namespace dm_image {

constexpr size_t kIds = 0; // affected_dm_metadata_id << 4 | current_dm_metadata_id
constexpr size_t kSceneRefreshFlag = 1;
constexpr size_t kYccToRgbCoef = 2;    // 9 x 16 bits, two's complement
constexpr size_t kYccToRgbOffset = 20; // 3 x 32 bits
constexpr size_t kRgbToLmsCoef = 32;   // 9 x 16 bits, two's complement
constexpr size_t kSignalEotf = 50;
constexpr size_t kSignalEotfParam0 = 52;
constexpr size_t kSignalEotfParam1 = 54;
constexpr size_t kSignalEotfParam2 = 56; // 32 bits
constexpr size_t kSignalBitDepth = 60;
constexpr size_t kSignalColorSpace = 61;
constexpr size_t kSignalChromaFormat = 62;
constexpr size_t kSignalFullRangeFlag = 63;
constexpr size_t kSourceMinPq = 64;
constexpr size_t kSourceMaxPq = 66;
constexpr size_t kSourceDiagonal = 68;
constexpr size_t kNumExtBlocks = 70;

// Fixed-point scales of the fixed part's values: a stored value is the real one times its scale.
constexpr double kYccToRgbCoefScale = 8192.0;    // 2^13
constexpr double kYccToRgbOffsetScale = 65536.0; // 2^16, on top of the signal's code range
constexpr double kRgbToLmsCoefScale = 16384.0;   // 2^14
constexpr double kSignalEotfScale = 16384.0;     // the gamma, 2^14
constexpr double kSignalEotfParam0Scale = 4.0;
constexpr double kSignalEotfParam1Scale = 65536.0; // 2^16
constexpr uint16_t kSignalEotfPq = 0xFFFF;         // the signal_eotf of a PQ signal, which has no gamma

// Extension block i starts at kFirstBlock + i * kBlockStride.
constexpr size_t kFirstBlock = 71;
constexpr size_t kBlockStride = 261;
constexpr size_t kBlockLength = 0; // 32 bits: the number of payload bytes written
constexpr size_t kBlockLevel = 4;
constexpr size_t kBlockPayload = 5;
constexpr size_t kBlockPayloadBytes = 256;
constexpr size_t kMaxBlocks = 255;

constexpr size_t BlockOffset(size_t index) {
    return kFirstBlock + index * kBlockStride;
}

} // namespace dm_image

constexpr size_t kDmMetadataImageBytes = dm_image::kFirstBlock + dm_image::kMaxBlocks * dm_image::kBlockStride;
static_assert(kDmMetadataImageBytes == 66626);
static_assert(dm_image::kBlockPayload + dm_image::kBlockPayloadBytes == dm_image::kBlockStride);

struct dm_metadata_image_t {
    uint8_t bytes[kDmMetadataImageBytes];
};
static_assert(sizeof(dm_metadata_image_t) == kDmMetadataImageBytes);
