#pragma once

// Where each version of the panel blob keeps its data-set fields, and the one reader of its little-endian
// numbers. Shared by the blob's readers; not part of the library's interface.
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "dmlib/config/icc_blob.h"

namespace icc_layout {

constexpr int32_t kAbsent = -1;

// Byte offsets within a data set; kAbsent where the version has no such field. Luminances in cd/m2, delays
// in ms, all fields f32 unless said.
struct DataSetLayout {
    const char* log_tag;
    int32_t target_contrast;
    int32_t custom_gamma_flag; // i8
    int32_t transfer_code;     // i8
    int32_t rgb_eq_matrix;     // f32[9], row-major
    int32_t gd_lowest_tmax;
    int32_t delay_ott;
    int32_t screen_reflection;
    int32_t ambient_block;
    int32_t pwm_levels;   // f32[5]
    int32_t light_levels; // f32[5]
    int32_t peak_scales;  // f32[5]
    int32_t min_scales;   // f32[5]
    int32_t response_rise;
    int32_t response_fall;
    int32_t picture_mode_count;
    bool count_is_i32; // else i8
    int32_t picture_modes;
    int32_t picture_mode_size;
    bool has_mode_deltas; // entries carry primaries deltas, delay delta and luminance scales
};

// The base fields at the same place in every version.
constexpr int32_t kBasePeak = 0;
constexpr int32_t kBaseMinimum = 4;
constexpr int32_t kBasePrimaries = 8; // f32[8]
constexpr int32_t kBaseGamma = 40;

constexpr DataSetLayout kDataSetLayouts[kIccVersionCount] = {
    {"ICCProfileVersion0",
     1408,
     44,
     45,
     kAbsent,
     1412,
     1424,
     1432,
     kAbsent,
     1436,
     1456,
     kAbsent,
     kAbsent,
     1416,
     1420,
     1476,
     true,
     1480,
     kIccPictureModeSizeV0,
     false},
    {"ICCProfileVersion1",
     44,
     48,
     1405,
     kAbsent,
     1424,
     1428,
     1448,
     kAbsent,
     1468,
     1488,
     kAbsent,
     kAbsent,
     1508,
     1512,
     1532,
     false,
     1536,
     kIccPictureModeSize,
     true},
    {"ICCProfileVersion2",
     44,
     48,
     1405,
     1424,
     1460,
     1464,
     kAbsent,
     kAbsent,
     1532,
     1552,
     kAbsent,
     kAbsent,
     1572,
     1576,
     1596,
     false,
     1600,
     kIccPictureModeSize,
     true},
    {"ICCProfileVersion3",
     44,
     48,
     1405,
     1424,
     1460,
     1464,
     kAbsent,
     1484,
     1740,
     kAbsent,
     1760,
     1780,
     1800,
     1804,
     1824,
     false,
     1828,
     kIccPictureModeSize,
     true},
};

// The version-3 ambient block, offsets from its start (each the ambient_config word of the same name).
namespace ambient {
constexpr int32_t kAmbientMode = 0;
constexpr int32_t kTRearLumScale = 4;
constexpr int32_t kTFrontLuxScale = 8;
constexpr int32_t kTScreenReflection = 12;
constexpr int32_t kTSurroundReflection = 16;
constexpr int32_t kALDelayMilliSec = 20;
constexpr int32_t kALResponseRise = 24;
constexpr int32_t kALResponseFall = 28;
constexpr int32_t kALOperationalRate = 32;
constexpr int32_t kALThreshold = 36;
constexpr int32_t kALSensor1LuxLut = 40; // f32[12]
constexpr int32_t kALActual1LuxLut = 88;
constexpr int32_t kALSensor2LuxLut = 136;
constexpr int32_t kALActual2LuxLut = 184;
constexpr int32_t kALSecondSensorType = 232; // i32
constexpr int32_t kALFilterMethod = 236;     // i32
constexpr int32_t kSize = 240;
} // namespace ambient

// Picture-mode entry fields.
namespace entry {
constexpr int32_t kBrightness = 80;
constexpr int32_t kSaturation = 84;
constexpr int32_t kColourShift = 88;
constexpr int32_t kContrast = 92;
constexpr int32_t kPictureControl5 = 96;
constexpr int32_t kGammaDelta = 104;
constexpr int32_t kPrimariesDelta = 108; // f32[8], versions 1 to 3
constexpr int32_t kDelayOttDelta = 140;
constexpr int32_t kPeakScale = 144;
constexpr int32_t kMinimumScale = 148;
constexpr int32_t kAmbientFlag = 153; // i8, read for version 3
} // namespace entry

// Little-endian numbers at a byte offset; the callers have checked that the span holds them.
inline uint32_t read_u32(std::span<const uint8_t> bytes, int32_t at) {
    const size_t i = static_cast<size_t>(at);
    return static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8 |
           static_cast<uint32_t>(bytes[i + 2]) << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24;
}
inline int16_t read_i16(std::span<const uint8_t> bytes, int32_t at) {
    const size_t i = static_cast<size_t>(at);
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8));
}
inline uint16_t read_u16(std::span<const uint8_t> bytes, int32_t at) {
    return static_cast<uint16_t>(read_i16(bytes, at));
}
inline int32_t read_i32(std::span<const uint8_t> bytes, int32_t at) {
    return static_cast<int32_t>(read_u32(bytes, at));
}
inline int8_t read_i8(std::span<const uint8_t> bytes, int32_t at) {
    return static_cast<int8_t>(bytes[static_cast<size_t>(at)]);
}
inline float read_f32(std::span<const uint8_t> bytes, int32_t at) {
    return std::bit_cast<float>(read_u32(bytes, at));
}
inline void read_f32s(std::span<const uint8_t> bytes, int32_t at, float* out, int32_t count) {
    for (int32_t k = 0; k < count; ++k) out[k] = read_f32(bytes, at + 4 * k);
}

// Copies a name, stopping at its NUL; an unterminated 80-byte name keeps 79 characters so that the copy is
// always terminated.
inline void copy_name(char (&out)[kIccNameSize], const uint8_t* name) {
    const std::string_view text = icc_entry_name(name).substr(0, kIccNameSize - 1);
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
}

inline icc_blob_header_t read_header(std::span<const uint8_t> blob) {
    icc_blob_header_t h{};
    h.size = read_i16(blob, 0);
    h.version = read_i8(blob, 2);
    h.type = blob[3];
    h.mode_count = read_i16(blob, 4);
    h.mode_size = read_i16(blob, 6);
    h.data_set_count = read_i16(blob, 8);
    h.data_set_size = read_i16(blob, 10);
    return h;
}

// The picture-mode count of a data set as stored (may be negative or larger than the data set holds).
inline int32_t stored_picture_mode_count(const DataSetLayout& layout, std::span<const uint8_t> data_set) {
    return layout.count_is_i32 ? read_i32(data_set, layout.picture_mode_count)
                               : read_i8(data_set, layout.picture_mode_count);
}

// A data set is usable when it holds its version's fixed fields and every picture-mode entry its count names.
// Returns the count, or -1 when the data set is refused.
inline int32_t checked_picture_mode_count(const DataSetLayout& layout, std::span<const uint8_t> data_set) {
    if (data_set.size() < static_cast<size_t>(layout.picture_modes)) return -1;
    const int32_t count = stored_picture_mode_count(layout, data_set);
    if (count < 0) return -1;
    const size_t room =
        (data_set.size() - static_cast<size_t>(layout.picture_modes)) / static_cast<size_t>(layout.picture_mode_size);
    return static_cast<size_t>(count) <= room ? count : -1;
}

} // namespace icc_layout
