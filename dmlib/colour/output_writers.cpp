/*
 * Turns a finished three-component sample into the bytes of one table entry. A table indexed by
 * pixel format pairs the entry size with a writer, and dm_select_output_writer copies both into
 * the configuration. Each writer clamps the components to what its format holds, converts them by
 * truncation and stores them. Nothing is scaled here, so samples must arrive in the format's own
 * range, such as 0 to 255 for bytes or 0 to 1 for halves.
 */
#include "dmlib/colour/output_writers.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "dmlib/colour/colour_math.h"
#include "dmlib/colour/half_float.h"

namespace {

// Except in the packed formats, an entry has room for four components but the writers fill three:
// a 16-bit format writes 6 of its 8 bytes and leaves the last 2 untouched.
struct FormatInfo {
    int32_t bits_per_component;
    int32_t bytes_per_entry;
    dm_output_writer_fn writer;
};

// Indexed by dm_pixel_format.
constexpr FormatInfo kFormats[kDmPixelFormatCount] = {
    {8, 4, &dm_write_ubyte}, {16, 8, &dm_write_ushort},      {16, 8, &dm_write_sshort},      {32, 16, &dm_write_float},
    {16, 8, &dm_write_half}, {10, 4, &dm_write_2101010_xyz}, {10, 4, &dm_write_2101010_zyx},
};

const FormatInfo& format_info(uint32_t format) {
    return kFormats[format < kDmPixelFormatCount ? format : 0];
}

// Clamps to [lo, hi]; a NaN gives 0, which every integer format holds.
float clamp_finite(float v, float lo, float hi) {
    // Tested first because both comparisons below are false for a NaN, which would then reach an
    // integer cast that is undefined.
    if (std::isnan(v)) return 0.0f;
    return v < lo ? lo : (v > hi ? hi : v);
}

// The type of value sets both the width and the stride, so the casts at the call sites decide the
// layout. Copying bytes lets the destination be unaligned.
template <class T>
void store(void* destination, int32_t index, T value) {
    std::memcpy(static_cast<unsigned char*>(destination) + index * sizeof(T), &value, sizeof(T));
}

// The clamp keeps the result within 10 bits so that packed fields cannot overlap; 1022.9 becomes
// 1022.
uint32_t pack_10(float v) {
    return static_cast<uint32_t>(clamp_finite(v, 0.0f, 1023.0f));
}

} // namespace

int32_t dm_bits_per_component(uint32_t format) {
    return format_info(format).bits_per_component;
}
int32_t dm_bytes_per_entry(uint32_t format) {
    return format_info(format).bytes_per_entry;
}

void dm_write_ubyte(void* destination, const float sample[3]) {
    for (int32_t c = 0; c < 3; ++c) store(destination, c, static_cast<uint8_t>(clamp_finite(sample[c], 0.0f, 255.0f)));
}

void dm_write_ushort(void* destination, const float sample[3]) {
    for (int32_t c = 0; c < 3; ++c) {
        store(destination, c, static_cast<uint16_t>(clamp_finite(sample[c], 0.0f, 65535.0f)));
    }
}

void dm_write_sshort(void* destination, const float sample[3]) {
    for (int32_t c = 0; c < 3; ++c) {
        store(destination, c, static_cast<int16_t>(clamp_finite(sample[c], -32768.0f, 32767.0f)));
    }
}

void dm_write_float(void* destination, const float sample[3]) {
    // Finite values pass unchanged; a table never holds a NaN or an infinity.
    for (int32_t c = 0; c < 3; ++c) store(destination, c, clamp_finite(sample[c], -FLT_MAX, FLT_MAX));
}

void dm_write_half(void* destination, const float sample[3]) {
    for (int32_t c = 0; c < 3; ++c) {
        store(destination, c, dm_float_to_half_truncated(clamp_finite(sample[c], 0.0f, 1.0f)));
    }
}

void dm_write_half_offset(void* destination, const float sample[3]) {
    store(destination, 0, dm_float_to_half_truncated(clamp_finite(sample[0], 0.0f, 1.0f)));
    for (int32_t c = 1; c < 3; ++c) {
        // Shifted before clamping: 0.5 becomes 0 and 1.0 becomes 0.5, while a NaN lands on neutral
        // chroma.
        store(destination, c, dm_float_to_half_truncated(clamp_finite(sample[c] - 0.5f, -0.5f, 0.5f)));
    }
}

void dm_write_2101010_xyz(void* destination, const float sample[3]) {
    // The top two bits stay zero: (1023, 0, 1) packs to 0x3FF00001.
    store(destination, 0, (pack_10(sample[0]) << 20) | (pack_10(sample[1]) << 10) | pack_10(sample[2]));
}

void dm_write_2101010_zyx(void* destination, const float sample[3]) {
    store(destination, 0, (pack_10(sample[2]) << 20) | (pack_10(sample[1]) << 10) | pack_10(sample[0]));
}

uint16_t dm_float_to_half_truncated(float value) {
    return dm_half::FromFloatTruncated(value);
}

// Call again after changing the pixel format, disable_dm_output_offset or the offsets in
// rgb2ycc_norm, since the choice is made from their current values.
int32_t dm_select_output_writer(__control_config_t* config) {
    const FormatInfo& info = format_info(config->dmLutPixelFormat);
    config->output_writer = info.writer;
    // The output matrix puts chroma around 0.5; a half-float table with offsets in use holds it centred on 0.
    if (dm_half_output_has_offset(*config)) {
        config->output_writer = &dm_write_half_offset;
    }
    config->output_bytes_per_entry = static_cast<uint32_t>(info.bytes_per_entry);
    return 0;
}
