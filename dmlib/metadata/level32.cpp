// Level 32: the source description that low-power mode works from, in a short form (colour representation,
// transfer and PQ range) or as a whole fixed part, and the synthesis of a fixed part from a short description.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dmlib/colour/colour_math.h"
#include "dmlib/debug/dm_log.h"
#include "dmlib/metadata/image_blocks.h"
#include "dmlib/metadata/metadata_levels.h"
#include "dmlib/rpu/signal_description.h"

namespace {

constexpr int32_t kShortSchema = 0;
constexpr int32_t kLongSchema = 1;
constexpr int32_t kShortFormBits = 32;
constexpr int32_t kLongFormBits = 512;

// MSB-first reader over a payload; reads past the end give zeros and are counted.
class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    uint32_t Read(int32_t bits) {
        uint32_t value = 0;
        for (int32_t i = 0; i < bits; ++i) {
            const size_t byte = position_ >> 3;
            const uint32_t bit = byte < bytes_.size() ? (bytes_[byte] >> (7 - (position_ & 7))) & 1u : 0u;
            value = value << 1 | bit;
            ++position_;
        }
        return value;
    }
    int32_t Position() const { return static_cast<int32_t>(position_); }

private:
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

// The short form as a description for dm_synthesize_fixed_part; false after logging why it is refused.
bool ShortFormDescription(const dm_l32_description_t& d, dm_l32_signal_t& signal, dm_l32_luminance_t& luminance,
                          dm_l32_transfer_t& transfer) {
    if (d.smax == 0) {
        dm_log(kDmLogLevel, kDmMetadataLogTag, "Invalid SMax with value zero");
        return false;
    }
    signal = {};
    signal.range = kDmL32RangeInMatrix;
    signal.bit_depth = 8;
    switch (d.bl_color_representation) {
    case 0:
    case 1: signal.colour_representation = d.bl_color_representation, signal.representation_flag = 1; break;
    case 2: signal.colour_representation = 2, signal.representation_flag = 0; break;
    default: dm_log(kDmLogLevel, kDmMetadataLogTag, "Invalid BL_color_representation in L32 metadata"); return false;
    }
    switch (d.bl_signal_eotf) {
    case 0: transfer = {kDmL32Gamma, 2.4f}; break;
    case 1: transfer = {kDmL32Pq, 0.0f}; break;
    default: dm_log(kDmLogLevel, kDmMetadataLogTag, "Invalid BL_signal_eotf in L32 metadata"); return false;
    }
    luminance = {};
    luminance.max_luminance = pq_decode(d.smax / 4095.0f);
    luminance.min_luminance = pq_decode(d.smin / 4095.0f);
    return true;
}

// Row reading of colour matrix id.
void RowMatrix(mat34 out, int32_t id) {
    mat34 columns;
    dm_colour_matrix(columns, id);
    mat34_transpose(out, columns);
}

int16_t Fixed(double value, double scale) {
    const double scaled = std::round(value * scale); // halves away from zero
    return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

uint16_t Truncated16(double value) {
    if (!(value > 0.0)) return 0;
    return static_cast<uint16_t>(std::min(value, 65535.0));
}

} // namespace

int32_t rpu_parse_l32_payload(std::span<const uint8_t> payload, dm_l32_description_t& out) {
    out = {};
    BitReader reader(payload);
    out.schema = static_cast<int32_t>(reader.Read(2));
    if (out.schema == kShortSchema) {
        out.bl_color_representation = static_cast<int32_t>(reader.Read(3));
        out.bl_signal_eotf = static_cast<int32_t>(reader.Read(3));
        out.smin = static_cast<int32_t>(reader.Read(12));
        out.smax = static_cast<int32_t>(reader.Read(12));
    } else if (out.schema == kLongSchema) {
        dm_signal::Read([&reader](int bits) { return reader.Read(bits); }, out);
        reader.Read(1);
    }
    return reader.Position();
}

int32_t dm_decode_l32_block(dm_metadata_image_t& synthetic, const dm_metadata_image_t& image, size_t block_offset) {
    const auto bytes = dm_blocks::Bytes(image);
    if (block_offset + dm_image::kBlockStride > bytes.size()) return 1;
    if (bytes[block_offset + dm_image::kBlockLevel] != dm_blocks::kL32) return 1;
    const uint32_t length = std::min<uint32_t>(dm_be::Read32(bytes, block_offset + dm_image::kBlockLength),
                                               static_cast<uint32_t>(dm_image::kBlockPayloadBytes));
    const auto payload = bytes.subspan(block_offset + dm_image::kBlockPayload, length);

    dm_l32_description_t d;
    const int32_t bits = rpu_parse_l32_payload(payload, d);
    // A form longer than the block's payload would be read from filler.
    const int32_t needed = d.schema == kShortSchema ? kShortFormBits : d.schema == kLongSchema ? kLongFormBits : 0;
    if (bits > static_cast<int32_t>(8 * length) || (needed != 0 && static_cast<int32_t>(8 * length) < needed)) return 1;

    std::memset(synthetic.bytes, 0, sizeof(synthetic.bytes));
    if (d.schema == kLongSchema) {
        dm_log(kDmLogLevel, kDmMetadataLogTag, "L32 long form schema found");
        dm_signal::WriteImage(synthetic.bytes, d);
        return 0;
    }
    if (d.schema != kShortSchema) {
        dm_log(kDmLogLevel, kDmMetadataLogTag, "Unknown schema in L32 metadata");
        return 1;
    }
    dm_log(kDmLogLevel, kDmMetadataLogTag,
           "L32 short form schema found.  [BL color, eotf, smin, smax] = [%d, %d, %d, %d]", d.bl_color_representation,
           d.bl_signal_eotf, d.smin, d.smax);
    dm_l32_signal_t signal;
    dm_l32_luminance_t luminance;
    dm_l32_transfer_t transfer;
    if (!ShortFormDescription(d, signal, luminance, transfer)) return 1;
    dm_synthesize_fixed_part(&synthetic, signal, luminance, transfer);
    return 0;
}

int32_t dm_synthesize_fixed_part(dm_metadata_image_t* out, const dm_l32_signal_t& signal,
                                 const dm_l32_luminance_t& luminance, const dm_l32_transfer_t& transfer) {
    if (out == nullptr) return 1;
    const std::span<uint8_t> bytes = out->bytes;
    // Depths past 16 bits would shift the offsets out of their 32-bit fields.
    const int32_t bd = signal.bit_depth == 0 ? 12 : std::min<int32_t>(signal.bit_depth, 16);
    const int32_t k = std::clamp(luminance.primaries_index, 0, 22);

    int32_t matrix_id = dm_colour_id::kIdentity;
    uint8_t colour_space = 0;
    switch (signal.colour_representation) {
    case 0: matrix_id = dm_colour_id::kBt2020RgbToYcc; break;
    case 1: matrix_id = dm_colour_id::kBt709RgbToYcc; break;
    case 2: matrix_id = dm_colour_id::kBt601RgbToYcc; break;
    case 5: colour_space = 1; break;
    case 3: matrix_id = dm_colour_id::kIptToLms, colour_space = 2; break;
    case 4: matrix_id = dm_colour_id::kIctcpToLms, colour_space = 2; break;
    default: break;
    }

    // Chroma is centred at half scale in full range as well as in limited range; only luma loses its foot.
    uint32_t luma_offset = 0, chroma_offset = 0;
    if (signal.colour_representation != 5) {
        chroma_offset = 32768;
        if (signal.representation_flag == 0) luma_offset = 4096;
    }

    // The image carries YCbCr to RGB: invert the RGB-to-YCbCr matrix, scaled to limited range when the signal is.
    mat34 rows;
    RowMatrix(rows, matrix_id);
    if (colour_space == 0) {
        if (signal.representation_flag == 0) {
            const double steps = std::ldexp(1.0, bd - 8) / (std::ldexp(1.0, bd) - 1.0);
            const vec3 scale{static_cast<float>(219.0 * steps), static_cast<float>(224.0 * steps),
                             static_cast<float>(224.0 * steps)};
            mat3_scale_rows(rows, rows, scale);
        }
        mat34 inverse;
        mat3_inverse(inverse, rows);
        std::memcpy(rows, inverse, sizeof(rows));
    }
    for (size_t r = 0; r < 3; ++r)
        for (size_t c = 0; c < 3; ++c)
            dm_be::Write16(bytes, dm_image::kYccToRgbCoef + 2 * (3 * r + c),
                           static_cast<uint16_t>(Fixed(rows[4 * r + c], 8192.0)));
    dm_be::Write32(bytes, dm_image::kYccToRgbOffset, luma_offset << bd);
    dm_be::Write32(bytes, dm_image::kYccToRgbOffset + 4, chroma_offset << bd);
    dm_be::Write32(bytes, dm_image::kYccToRgbOffset + 8, chroma_offset << bd);

    // RGB to LMS of the source primaries (or the inverse of a crosstalk matrix for the two special rows).
    mat34 lms;
    if (k == 20 || k == 21) {
        mat34 crosstalk;
        RowMatrix(crosstalk, k == 20 ? dm_colour_id::kCrosstalk2 : dm_colour_id::kCrosstalk4);
        mat3_inverse(lms, crosstalk);
    } else {
        float primaries[8];
        if (k < 22)
            dm_primaries_by_index(primaries, k);
        else
            std::memcpy(primaries, &luminance.primaries, sizeof(primaries));
        mat34 columns;
        primaries_to_matrix_by_id(columns, primaries, dm_colour_id::kXyzToLms);
        mat34_transpose(lms, columns);
    }
    for (size_t r = 0; r < 3; ++r)
        for (size_t c = 0; c < 3; ++c)
            dm_be::Write16(bytes, dm_image::kRgbToLmsCoef + 2 * (3 * r + c),
                           static_cast<uint16_t>(Fixed(lms[4 * r + c], 16384.0)));

    const float lx = luminance.max_luminance, ln = luminance.min_luminance;
    if (transfer.kind == kDmL32Pq || !(transfer.gamma > 0.0f)) {
        dm_be::Write16(bytes, dm_image::kSignalEotf, 0xFFFF);
        dm_be::Write16(bytes, dm_image::kSignalEotfParam0, 0);
        dm_be::Write16(bytes, dm_image::kSignalEotfParam1, 0);
    } else {
        const float gamma = transfer.gamma, e = 1.0f / gamma;
        const float top = fast_powf(std::max(lx, 0.0f), e), foot = fast_powf(std::max(ln, 0.0f), e);
        const float a = fast_powf(std::max(top - foot, 0.0f), gamma);
        const float b = top > foot ? foot / (top - foot) : 0.0f;
        dm_be::Write16(bytes, dm_image::kSignalEotf, Truncated16(gamma * 16384.0));
        dm_be::Write16(bytes, dm_image::kSignalEotfParam0, Truncated16(4.0 * a));
        dm_be::Write16(bytes, dm_image::kSignalEotfParam1, Truncated16(65536.0 * b));
    }
    dm_be::Write32(bytes, dm_image::kSignalEotfParam2, 0);

    bytes[dm_image::kSignalBitDepth] = static_cast<uint8_t>(bd);
    bytes[dm_image::kSignalColorSpace] = colour_space;
    bytes[dm_image::kSignalChromaFormat] = signal.chroma_format;
    bytes[dm_image::kSignalFullRangeFlag] = signal.range == 1 ? 1 : 0;
    dm_be::Write16(bytes, dm_image::kSourceMinPq, Truncated16(pq_encode_fast(ln) * 4095.0));
    dm_be::Write16(bytes, dm_image::kSourceMaxPq, Truncated16(pq_encode_fast(lx) * 4095.0 + 0.5));
    dm_be::Write16(bytes, dm_image::kSourceDiagonal, 42);
    bytes[dm_image::kNumExtBlocks] = 0;

    if (luminance.primaries_index == 2) {
        // BT.2020 content says so in a level-9 block.
        const size_t block = dm_image::BlockOffset(0);
        bytes[dm_image::kNumExtBlocks] = 1;
        std::memset(bytes.data() + block, 0, dm_image::kBlockStride);
        dm_be::Write32(bytes, block + dm_image::kBlockLength, 1);
        bytes[block + dm_image::kBlockLevel] = dm_blocks::kL9;
        bytes[block + dm_image::kBlockPayload] = 2;
    }
    return 0;
}
