#pragma once

// The source-signal description that the fixed part of a DM payload and a long-form level-32 block both carry:
// colour matrices, transfer function, bit depth and PQ range. The two records keep their own field lists (the
// payload record's layout is what its callers copy), so these functions take either one; what they share is the
// coded syntax and the place of each field in the metadata image.
#include <cstddef>
#include <cstdint>
#include <span>

#include "dmlib/metadata/byte_order.h"
#include "dmlib/rpu/dm_metadata_image.h"

namespace dm_signal {

constexpr int kMatrixEntries = 9; // a 3x3 matrix, row by row
constexpr int kOffsetEntries = 3;

// Reads the coded fields in their order; `read(bits)` returns the next `bits` bits as an unsigned value.
template <class Record, class ReadBits>
void Read(ReadBits&& read, Record& out) {
    for (int16_t& c : out.ycc_to_rgb_coef) c = static_cast<int16_t>(read(16));
    for (uint32_t& o : out.ycc_to_rgb_offset) o = read(32);
    for (int16_t& c : out.rgb_to_lms_coef) c = static_cast<int16_t>(read(16));
    out.signal_eotf = static_cast<uint16_t>(read(16));
    out.signal_eotf_param0 = static_cast<uint16_t>(read(16));
    out.signal_eotf_param1 = static_cast<uint16_t>(read(16));
    out.signal_eotf_param2 = read(32);
    out.signal_bit_depth = static_cast<uint8_t>(read(5));
    out.signal_color_space = static_cast<uint8_t>(read(2));
    out.signal_chroma_format = static_cast<uint8_t>(read(2));
    out.signal_full_range_flag = static_cast<uint8_t>(read(2));
    out.source_min_pq = static_cast<uint16_t>(read(12));
    out.source_max_pq = static_cast<uint16_t>(read(12));
    out.source_diagonal = static_cast<uint16_t>(read(10));
}

// Writes the description into the fixed part of a metadata image; the ids, the refresh flag and the blocks are
// left as they are.
template <class Record>
void WriteImage(std::span<uint8_t> bytes, const Record& d) {
    for (size_t i = 0; i < kMatrixEntries; ++i) {
        dm_be::Write16(bytes, dm_image::kYccToRgbCoef + 2 * i, static_cast<uint16_t>(d.ycc_to_rgb_coef[i]));
        dm_be::Write16(bytes, dm_image::kRgbToLmsCoef + 2 * i, static_cast<uint16_t>(d.rgb_to_lms_coef[i]));
    }
    for (size_t i = 0; i < kOffsetEntries; ++i)
        dm_be::Write32(bytes, dm_image::kYccToRgbOffset + 4 * i, d.ycc_to_rgb_offset[i]);
    dm_be::Write16(bytes, dm_image::kSignalEotf, d.signal_eotf);
    dm_be::Write16(bytes, dm_image::kSignalEotfParam0, d.signal_eotf_param0);
    dm_be::Write16(bytes, dm_image::kSignalEotfParam1, d.signal_eotf_param1);
    dm_be::Write32(bytes, dm_image::kSignalEotfParam2, d.signal_eotf_param2);
    bytes[dm_image::kSignalBitDepth] = d.signal_bit_depth;
    bytes[dm_image::kSignalColorSpace] = d.signal_color_space;
    bytes[dm_image::kSignalChromaFormat] = d.signal_chroma_format;
    bytes[dm_image::kSignalFullRangeFlag] = d.signal_full_range_flag;
    dm_be::Write16(bytes, dm_image::kSourceMinPq, d.source_min_pq);
    dm_be::Write16(bytes, dm_image::kSourceMaxPq, d.source_max_pq);
    dm_be::Write16(bytes, dm_image::kSourceDiagonal, d.source_diagonal);
}

} // namespace dm_signal
