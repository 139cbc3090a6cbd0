/*
 * Feeds small float vectors through the output writers and compares the stored words, which pins
 * clamping, truncation, NaN handling and bit placement. The shared helper returns one element more
 * than a writer should touch, so an overrun fails the same comparison. The truncating half-float
 * conversion is then checked on its own, and the last test covers how a format number and the
 * chroma offsets lead to a writer and an entry size.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dmlib/colour/half_float.h"
#include "dmlib/colour/output_writers.h"
#include "dmlib/config/dm_config.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

template <class T>
std::vector<T> Written(dm_output_writer_fn writer, std::vector<float> in, size_t count) {
    // The count is in stored elements, not colour components: packed formats pass 1 for three
    // inputs. The extra last element keeps the 0xAB fill, so a 16-bit result ends in 0xABAB.
    std::vector<T> entry(count + 1);
    std::memset(entry.data(), 0xAB, entry.size() * sizeof(T));
    writer(entry.data(), in.data());
    return entry;
}

TEST(TransferWriters, IntegerFormatsClampAndTruncate) {
    EXPECT_EQ(Written<uint8_t>(&dm_write_ubyte, {255.9f, -3, 17.99f}, 3), (std::vector<uint8_t>{255, 0, 17, 0xAB}));
    EXPECT_EQ(Written<uint8_t>(&dm_write_ubyte, {kNaN, kInf, -kInf}, 3), (std::vector<uint8_t>{0, 255, 0, 0xAB}));
    EXPECT_EQ(Written<uint16_t>(&dm_write_ushort, {70000, 1.5f, kNaN}, 3),
              (std::vector<uint16_t>{65535, 1, 0, 0xABAB}));
    // Truncation goes toward zero, so -1.9 becomes -1, where rounding down would give -2.
    EXPECT_EQ(Written<int16_t>(&dm_write_sshort, {-40000, 40000, -1.9f}, 3),
              (std::vector<int16_t>{-32768, 32767, -1, static_cast<int16_t>(0xABAB)}));
    EXPECT_EQ(Written<float>(&dm_write_float, {0.25f, kInf, kNaN}, 3)[0], 0.25f);
    EXPECT_EQ(Written<float>(&dm_write_float, {0.25f, kInf, kNaN}, 3)[1], FLT_MAX);
    EXPECT_EQ(Written<float>(&dm_write_float, {0.25f, kInf, kNaN}, 3)[2], 0.0f);
}

TEST(TransferWriters, PackedFormatsPlaceTheirComponents) {
    struct Row {
        dm_output_writer_fn writer;
        std::vector<float> in;
        uint32_t word;
    };
    // xyz puts the first component at bit 20 (1023 << 20 is 0x3FF00000), zyx at bit 0. The 5000
    // must be clamped to 1023 before the shift, or it would spill out of its ten bits.
    const Row rows[] = {
        {&dm_write_2101010_xyz, {1023, 0, 0}, 0x3FF00000u}, {&dm_write_2101010_xyz, {0, 0, 1023}, 0x000003FFu},
        {&dm_write_2101010_xyz, {0, 1023, 0}, 0x000FFC00u}, {&dm_write_2101010_zyx, {1023, 0, 0}, 0x000003FFu},
        {&dm_write_2101010_zyx, {0, 0, 1023}, 0x3FF00000u}, {&dm_write_2101010_xyz, {5000, -1, kNaN}, 0x3FF00000u},
    };
    for (const Row& row : rows) EXPECT_EQ(Written<uint32_t>(row.writer, row.in, 1)[0], row.word);
}

TEST(TransferWriters, HalfFloatsClampToTheirRange) {
    EXPECT_EQ(Written<uint16_t>(&dm_write_half, {1.0f, 0.00001f, 2.0f}, 3),
              (std::vector<uint16_t>{0x3C00, 0, 0x3C00, 0xABAB}));
    EXPECT_EQ(Written<uint16_t>(&dm_write_half, {-1.0f, kNaN, 0.5f}, 3), (std::vector<uint16_t>{0, 0, 0x3800, 0xABAB}));
    // With output offsets the chroma is stored centred on 0.
    EXPECT_EQ(Written<uint16_t>(&dm_write_half_offset, {0.5f, 0.5f, 1.5f}, 3),
              (std::vector<uint16_t>{0x3800, 0, 0x3800, 0xABAB}));
    // 0.25 - 0.5 is -0.25, or 0xB400, and -4 stops at -0.5, or 0xB800.
    EXPECT_EQ(Written<uint16_t>(&dm_write_half_offset, {0, -4.0f, 0.25f}, 3),
              (std::vector<uint16_t>{0, 0xB800, 0xB400, 0xABAB}));
}

TEST(TransferWriters, HalfConversionTruncates) {
    struct Row {
        float value;
        uint16_t half;
    };
    // Values that are too large, infinity included, saturate at 0x7BFF (65504) and not at the half
    // infinity 0x7C00. A tiny negative value keeps its sign as 0x8000.
    for (const Row& row : {Row{1.0f, 0x3C00}, Row{-2.0f, 0xC000}, Row{65504, 0x7BFF}, Row{70000, 0x7BFF}, Row{1e-5f, 0},
                           Row{-1e-5f, 0x8000}, Row{0x1p-14f, 0x0400}, Row{kInf, 0x7BFF}}) {
        EXPECT_EQ(dm_float_to_half_truncated(row.value), row.half) << row.value;
    }
    // Against the rounding converter: the truncated half never lies above the value, and within one step of it.
    for (float v = 0x1p-14f; v < 60000.0f; v *= 1.013f) {
        const float truncated = dm_half::ToFloat(dm_float_to_half_truncated(v));
        // A half has ten fraction bits, so values in [2^e, 2^(e+1)) lie 2^(e-10) apart: near 1.5
        // the step is 1/1024.
        const float step = std::ldexp(1.0f, std::ilogb(v) - 10);
        EXPECT_LE(truncated, v);
        EXPECT_LT(v - truncated, step) << v;
    }
}

TEST(TransferWriters, FormatSizes) {
    struct Row {
        uint32_t format;
        int32_t bits, bytes;
        dm_output_writer_fn writer;
    };
    // Unpacked entries are sized for four components, so 16 bits give 8 bytes. The unknown format
    // 9 takes the ubyte sizes and writer.
    const Row rows[] = {
        {DM_PIXEL_UBYTE, 8, 4, &dm_write_ubyte},
        {DM_PIXEL_USHORT, 16, 8, &dm_write_ushort},
        {DM_PIXEL_SSHORT, 16, 8, &dm_write_sshort},
        {DM_PIXEL_FLOAT, 32, 16, &dm_write_float},
        {DM_PIXEL_HALF, 16, 8, &dm_write_half},
        {DM_PIXEL_2101010_XYZ, 10, 4, &dm_write_2101010_xyz},
        {DM_PIXEL_2101010_ZYX, 10, 4, &dm_write_2101010_zyx},
        {9, 8, 4, &dm_write_ubyte},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(dm_bits_per_component(row.format), row.bits);
        EXPECT_EQ(dm_bytes_per_entry(row.format), row.bytes);
        __control_config_t c{};
        c.dmLutPixelFormat = row.format;
        EXPECT_EQ(dm_select_output_writer(&c), 0);
        EXPECT_EQ(c.output_writer, row.writer);
        EXPECT_EQ(c.output_bytes_per_entry, static_cast<uint32_t>(row.bytes));
    }
    // Half-float output with chroma offsets in use stores centred chroma.
    __control_config_t c{};
    c.dmLutPixelFormat = DM_PIXEL_HALF;
    c.rgb2ycc_norm[7] = c.rgb2ycc_norm[11] = 0.5f;
    // The stored writer does not follow later edits of the offsets or the disable flag, so the
    // selection has to run again after each.
    dm_select_output_writer(&c);
    EXPECT_EQ(c.output_writer, &dm_write_half_offset);
    c.disable_dm_output_offset = 1;
    dm_select_output_writer(&c);
    EXPECT_EQ(c.output_writer, &dm_write_half);
}

} // namespace
