// Dumps of a DM LUT read back from the GPU, node by node through the converter of its sample format.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "dmlib/colour/colour_math.h"
#include "dmlib/colour/half_float.h"
#include "dmlib/colour/output_writers.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/debug/dm_dump.h"
#include "dmlib/debug/dump_file.h"
#include "dmlib/lut/dm_lut.h"
#include "dmlib/rpu/dm_metadata_image.h"

using dm_dump_detail::DumpFile;
using dm_dump_detail::WriteResult;

namespace {

// A sample of 0.5 becomes 32768, while 1.0 would become 65536, one past the u16 range, so
// half_to_u16 clamps to 65535 after scaling.
constexpr float kU16Scale = 65536.0f;
constexpr int32_t kGpuLutComponents = 4;
// Ten bits, so an unpacked component lies between 0 and 1023.
constexpr uint32_t kPackedMask = 0x3FF;
// Chroma of a centred half-float sample returns to [0, 1] by adding one half.
constexpr float kHalfOffsets[4] = {0.0f, 0.5f, 0.5f, 0.0f};

using Converter = void (*)(const uint8_t* source, uint8_t* out, int32_t components);

// Pairs a converter with the bytes one component takes on each side. The byte counts must agree
// with what the converter reads and writes, because dump_raw sizes its bounds check and its output
// buffer from them.
struct Format {
    Converter convert;
    int32_t source_bytes_per_component; // 0: one 32-bit word per node
    int32_t output_bytes_per_component;
};

// The index counts u16 values, not bytes. The copy through memcpy avoids any alignment demand on
// the byte buffer and stores the value in the byte order of the host.
void store_u16(uint8_t* out, int32_t index, uint16_t value) {
    std::memcpy(out + 2 * index, &value, sizeof value);
}

uint16_t load_u16(const uint8_t* source, int32_t index) {
    uint16_t value;
    std::memcpy(&value, source + 2 * index, sizeof value);
    return value;
}

// Converts half floats to u16 by scaling, clamping and truncating. With the offset on, a chroma
// sample of -0.5 becomes 0 and one of 0.0 becomes 32768; luma and the fourth component stay as
// they are.
void half_to_u16(const uint8_t* source, uint8_t* out, int32_t components, bool offset) {
    for (int32_t k = 0; k < components; ++k) {
        float value = dm_half::ToFloat(load_u16(source, k));
        // The test on k keeps the index inside kHalfOffsets when a node has more than four
        // components.
        if (offset && k < 4) value += kHalfOffsets[k];
        store_u16(out, k, dm_dump_truncate_u16(std::clamp(value * kU16Scale, 0.0f, 65535.0f)));
    }
}

// The shift table decides which ten bits become which component. For the word 0x3FF00001, shifts
// {20, 10, 0} give 1023, 0, 1 and shifts {0, 10, 20} give 1, 0, 1023. The values are stored
// unscaled.
void unpack_2101010(const uint8_t* source, uint8_t* out, int32_t components, const int shifts[3]) {
    uint32_t word;
    std::memcpy(&word, source, sizeof word);
    for (int32_t k = 0; k < components; ++k) {
        // The word holds three components, so a fourth or later one is written as 0; the top two
        // bits of the word are dropped.
        store_u16(out, k, k < 3 ? static_cast<uint16_t>((word >> shifts[k]) & kPackedMask) : 0);
    }
}

// Signed and unsigned shorts share a bitwise copy, and dump_raw records the difference in
// parameter 11. A format id without its own case is read as one byte per component.
Format format_of(uint32_t format, const __control_config_t& config) {
    switch (format) {
    case DM_PIXEL_USHORT:
    case DM_PIXEL_SSHORT: return {dm_dump_copy_u16, 2, 2};
    case DM_PIXEL_FLOAT: return {dm_dump_copy_f32, 4, 4};
    case DM_PIXEL_HALF:
        return {dm_half_output_has_offset(config) ? dm_dump_half_offset_to_u16 : dm_dump_half_to_u16, 2, 2};
    case DM_PIXEL_2101010_XYZ: return {dm_dump_unpack_2101010_xyz, 0, 2};
    case DM_PIXEL_2101010_ZYX: return {dm_dump_unpack_2101010_zyx, 0, 2};
    default: return {dm_dump_widen_u8, 1, 2};
    }
}

// Converts the table into a tightly packed buffer, x fastest, then y, then z, and writes it
// between a header with parameters and the two shape orders. Returns 0 on success and -1 for bad
// dimensions, a table that is too short or a failed write.
int32_t dump_raw(const dm_metadata_image_t* image, const __control_config_t& config, std::span<const uint8_t> lut,
                 const char* path, int32_t size_x, int32_t size_y, int32_t size_z, int32_t row_pitch,
                 int32_t slice_pitch, int32_t components, uint32_t format_id, const float* offsets) {
    // The sizes must be at least 1 because the code below subtracts 1 and casts to size_t, where a
    // negative value would wrap to a huge one.
    if (size_x <= 0 || size_y <= 0 || size_z <= 0 || components <= 0 || row_pitch < 0 || slice_pitch < 0) return -1;
    const Format format = format_of(format_id, config);
    // A packed node takes four bytes whatever the component count.
    const size_t stride = format.source_bytes_per_component
                              ? static_cast<size_t>(components) * format.source_bytes_per_component
                              : sizeof(uint32_t);
    // The last node must lie inside the table.
    const size_t end = static_cast<size_t>(size_z - 1) * slice_pitch + static_cast<size_t>(size_y - 1) * row_pitch +
                       static_cast<size_t>(size_x) * stride;
    // With pitches that are not negative, the last node ends furthest into the table, so this one
    // test covers the whole walk. For 17 nodes per axis, 8 bytes per node, a row pitch of 256 and
    // a slice pitch of 4352, end is 69632 + 4096 + 136 = 73864; padding after the last row is not
    // required.
    if (lut.size() < end) return -1;

    const size_t node_bytes = static_cast<size_t>(components) * format.output_bytes_per_component;
    const size_t nodes = static_cast<size_t>(size_x) * size_y * size_z;
    // A std::bad_alloc from here is turned into -1 by dm_dump_lut_raw.
    std::vector<uint8_t> converted(nodes * node_bytes, 0);
    uint8_t* out = converted.data();
    for (int32_t z = 0; z < size_z; ++z) {
        for (int32_t y = 0; y < size_y; ++y) {
            // The source restarts from the pitches for each row, which skips padding, while out
            // simply runs on.
            const uint8_t* source =
                lut.data() + static_cast<size_t>(z) * slice_pitch + static_cast<size_t>(y) * row_pitch;
            for (int32_t x = 0; x < size_x; ++x, source += stride, out += node_bytes) {
                format.convert(source, out, components);
            }
        }
    }

    const int32_t bits = dm_bits_per_component(format_id);
    uint32_t active_area[4];
    dm_get_l5_offsets(image, active_area);
    // Entries that are not set below stay 0, such as entry 3, and entries 1 and 2 when no offsets
    // are given.
    float parameters[kDmDumpParameterCount] = {};
    // The caller's array must hold at least three floats.
    if (offsets) {
        std::copy(offsets, offsets + 3, parameters);
    } else {
        parameters[0] = dm_get_input_luma_offset(image, config);
    }
    // A missing level 5 reads as 0xFFFFFFFF, which the file shows as -1.
    for (int k = 0; k < 4; ++k) parameters[4 + k] = static_cast<float>(static_cast<int32_t>(active_area[k]));
    parameters[8] = dm_output_offsets_zero(config) ? 1.0f : 0.0f;
    parameters[9] = static_cast<float>(config.dm_lut_index_nm1);
    parameters[10] = static_cast<float>(config.nodmLutNodesOffset);
    parameters[11] = format_id == DM_PIXEL_SSHORT ? 1.0f : 0.0f;
    parameters[12] = image && image->bytes[dm_image::kSignalColorSpace] == 1 ? 1.0f : 0.0f;

    // The 32 bytes leave room for the seven 4-byte header values, and the final 8 are the two
    // shape orders.
    DumpFile file(32 + sizeof parameters + converted.size() + 8);
    file.i32(0); // version
    file.i32(size_x);
    file.i32(size_y);
    file.i32(size_z);
    file.i32(components);
    // A depth of 32 bits is written as 0.
    file.i32(bits == 32 ? 0 : bits);
    file.i32(kDmDumpParameterCount);
    file.f32s(parameters, kDmDumpParameterCount);
    file.raw(converted);
    // Luma and chroma share one shapeOrder; a side whose flag bit is clear gets 1.0.
    file.f32((config.shapeFlag & kDmShapeDmLuma) ? config.shapeOrder : 1.0f);
    file.f32((config.shapeFlag & kDmShapeDmChroma) ? config.shapeOrder : 1.0f);
    return file.write(path) == WriteResult::kOk ? 0 : -1;
}

} // namespace

// Widens without rescaling: 255 stays 255 and does not become 65535.
void dm_dump_widen_u8(const uint8_t* source, uint8_t* out, int32_t components) {
    for (int32_t k = 0; k < components; ++k) store_u16(out, k, source[k]);
}

void dm_dump_copy_u16(const uint8_t* source, uint8_t* out, int32_t components) {
    std::memcpy(out, source, static_cast<size_t>(components) * sizeof(uint16_t));
}

void dm_dump_copy_f32(const uint8_t* source, uint8_t* out, int32_t components) {
    std::memcpy(out, source, static_cast<size_t>(components) * sizeof(float));
}

void dm_dump_half_to_u16(const uint8_t* source, uint8_t* out, int32_t components) {
    half_to_u16(source, out, components, false);
}

void dm_dump_half_offset_to_u16(const uint8_t* source, uint8_t* out, int32_t components) {
    half_to_u16(source, out, components, true);
}

void dm_dump_unpack_2101010_xyz(const uint8_t* source, uint8_t* out, int32_t components) {
    static constexpr int kShifts[3] = {20, 10, 0};
    unpack_2101010(source, out, components, kShifts);
}

void dm_dump_unpack_2101010_zyx(const uint8_t* source, uint8_t* out, int32_t components) {
    static constexpr int kShifts[3] = {0, 10, 20};
    unpack_2101010(source, out, components, kShifts);
}

// Entry point for a table whose layout the caller describes; a null config or running out of
// memory gives -1.
int32_t dm_dump_lut_raw(const dm_metadata_image_t* image, const __control_config_t* config,
                        std::span<const uint8_t> lut, const char* path, int32_t size_x, int32_t size_y, int32_t size_z,
                        int32_t row_pitch, int32_t slice_pitch, int32_t components, uint32_t format,
                        const float* offsets) {
    if (config == nullptr) return -1;
    try {
        return dump_raw(image, *config, lut, path, size_x, size_y, size_z, row_pitch, slice_pitch, components, format,
                        offsets);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int32_t dm_dump_gpu_lut(const dm_metadata_image_t* image, const __control_config_t* config,
                        std::span<const uint8_t> lut, const char* path) {
    // Needed here as well as in dm_dump_lut_raw, because the call below already reads fields of
    // config.
    if (config == nullptr) return -1;
    return dm_dump_lut_raw(image, config, lut, path, config->dmLutSizeY, config->dmLutSizeU, config->dmLutSizeV,
                           config->dmRowPitch, config->dmSlicePitch, kGpuLutComponents, config->dmLutPixelFormat,
                           nullptr);
}
