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

// The schema is the first two bits of the payload. A short form is expanded through
// ShortFormDescription and dm_synthesize_fixed_part, a long form is written to the image field by
// field, and the values 2 and 3 are refused by dm_decode_l32_block.
constexpr int32_t kShortSchema = 0;
constexpr int32_t kLongSchema = 1;
// 2 schema bits, 3 for the representation, 3 for the transfer and 12 each for smin and smax: 32
// bits, or four bytes.
constexpr int32_t kShortFormBits = 32;
constexpr int32_t kLongFormBits = 512;

// MSB-first reader over a payload; reads past the end give zeros and are counted.
class BitReader {
public:
    // Keeps a view and no copy, so the payload must outlive the reader.
    explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // Successive calls continue where the last one stopped, even inside a byte. From 0x45
    // (01000101), Read(2) gives 1, Read(3) gives 0 and the next Read(3) gives 5. More than 32 bits
    // in one call would push the first ones out of the result.
    uint32_t Read(int32_t bits) {
        uint32_t value = 0;
        for (int32_t i = 0; i < bits; ++i) {
            const size_t byte = position_ >> 3;
            const uint32_t bit = byte < bytes_.size() ? (bytes_[byte] >> (7 - (position_ & 7))) & 1u : 0u;
            value = value << 1 | bit;
            // Advances past the end as well, so that Position() can exceed the payload's bit count
            // and the decoder can tell an overrun from real zeros.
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
    // The range value only decides the image's full-range byte. Whether the matrix gets
    // limited-range scaling depends on representation_flag, where 0 means limited.
    signal.range = kDmL32RangeInMatrix;
    signal.bit_depth = 8;
    switch (d.bl_color_representation) {
    case 0:
    // The field has three bits, so 3 to 7 can arrive and are refused below. Values 0 and 1 pass
    // through without limited-range scaling; 2, BT.601, is the one short form that gets it.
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
    // smin and smax are 12-bit PQ codes: 4095 becomes 1.0, the top of the PQ scale. They are
    // decoded to luminance here because the synthesis takes luminance and encodes it to PQ again
    // for the source range.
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

// The clamp comes before the cast because converting an out-of-range double to an integer is
// undefined. With a scale of 8192, 1.5 becomes 12288, and 4.0 would be 32768 and is held at 32767.
int16_t Fixed(double value, double scale) {
    const double scaled = std::round(value * scale); // halves away from zero
    return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

uint16_t Truncated16(double value) {
    // Written as a negated test so that NaN gives 0 along with zero and negative values. Otherwise
    // the fraction is dropped: 2.9 becomes 2, and 70000 is held at 65535.
    if (!(value > 0.0)) return 0;
    return static_cast<uint16_t>(std::min(value, 65535.0));
}

} // namespace

// Returns the number of bits consumed, which may be more than the payload has; the caller must
// compare the two. An unknown schema leaves the other fields reset and returns 2.
int32_t rpu_parse_l32_payload(std::span<const uint8_t> payload, dm_l32_description_t& out) {
    out = {};
    BitReader reader(payload);
    out.schema = static_cast<int32_t>(reader.Read(2));
    // The order of these reads is the bit layout of the form, with smin ahead of smax.
    if (out.schema == kShortSchema) {
        out.bl_color_representation = static_cast<int32_t>(reader.Read(3));
        out.bl_signal_eotf = static_cast<int32_t>(reader.Read(3));
        out.smin = static_cast<int32_t>(reader.Read(12));
        out.smax = static_cast<int32_t>(reader.Read(12));
    } else if (out.schema == kLongSchema) {
        dm_signal::Read([&reader](int bits) { return reader.Read(bits); }, out);
        // The value of this bit is dropped, but it counts towards the returned position.
        reader.Read(1);
    }
    return reader.Position();
}

// Returns 0 on success and 1 on refusal. Refusals up to the length check leave the synthetic image
// untouched; later ones leave it zeroed, so callers must not use it without checking the result.
int32_t dm_decode_l32_block(dm_metadata_image_t& synthetic, const dm_metadata_image_t& image, size_t block_offset) {
    const auto bytes = dm_blocks::Bytes(image);
    // The whole block has to lie inside the image before its level, length or payload is read.
    if (block_offset + dm_image::kBlockStride > bytes.size()) return 1;
    if (bytes[block_offset + dm_image::kBlockLevel] != dm_blocks::kL32) return 1;
    // The stored length may claim more than a block can hold, so it is cut to the payload size
    // before it is used as a view length.
    const uint32_t length = std::min<uint32_t>(dm_be::Read32(bytes, block_offset + dm_image::kBlockLength),
                                               static_cast<uint32_t>(dm_image::kBlockPayloadBytes));
    const auto payload = bytes.subspan(block_offset + dm_image::kBlockPayload, length);

    dm_l32_description_t d;
    const int32_t bits = rpu_parse_l32_payload(payload, d);
    // A form longer than the block's payload would be read from filler.
    const int32_t needed = d.schema == kShortSchema ? kShortFormBits : d.schema == kLongSchema ? kLongFormBits : 0;
    // The check follows the parse because the needed size depends on the schema. Three bytes hold
    // 24 bits, too few for the 32 of a short form. An empty payload reads as schema 0 and is
    // refused the same way.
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
    // The three structures are complete only when this returns true; a refusal can leave them
    // partly filled.
    if (!ShortFormDescription(d, signal, luminance, transfer)) return 1;
    dm_synthesize_fixed_part(&synthetic, signal, luminance, transfer);
    return 0;
}

namespace {

// Colour representations of a level-32 description.
constexpr int32_t kRepresentationBt2020 = 0;
constexpr int32_t kRepresentationBt709 = 1;
constexpr int32_t kRepresentationBt601 = 2;
// The short form yields only 0 to 2. This value and the two after it apply to callers that
// describe the signal themselves.
constexpr int32_t kRepresentationIpt = 3;
constexpr int32_t kRepresentationIctcp = 4;
constexpr int32_t kRepresentationRgb = 5;
// The image's signal colour spaces.
constexpr uint8_t kColourSpaceYcc = 0;
constexpr uint8_t kColourSpaceRgb = 1;
// ICtCp is stored under this value too, since it is handled as another matrix to LMS.
constexpr uint8_t kColourSpaceIpt = 2;

constexpr int32_t kDefaultBitDepth = 12;
// Depths past 16 bits would shift the offsets out of their 32-bit fields.
constexpr int32_t kHighestBitDepth = 16;
// Offsets in 8-bit units: the limited-range luma foot and the chroma centre.
constexpr uint32_t kLumaFoot = 16 << 8;
// Shifted left by the bit depth, these become code values with 16 fraction bits. At 12 bits the
// luma foot is 4096 << 12, which is 256 * 65536. At 16 bits the chroma centre reaches 2^31, the
// last depth at which it fits 32 bits.
constexpr uint32_t kChromaCentre = 128 << 8;
// Limited range spans 219 luma and 224 chroma steps of 2^(bd - 8).
constexpr double kLimitedLumaSteps = 219.0;
constexpr double kLimitedChromaSteps = 224.0;
constexpr uint16_t kSourceDiagonalInches = 42;
// Serves both as the primaries index that calls for the level-9 block and as that block's payload
// byte.
constexpr uint8_t kBt2020PrimariesIndex = 2;

struct SignalMatrix {
    int32_t matrix_id; // RGB to the signal (YCbCr, LMS or identity), row reading after RowMatrix
    uint8_t colour_space;
};

// YCC entries run from RGB to the signal and are inverted later. The IPT and ICtCp entries already
// run from the signal to LMS and are stored as they are. An unknown representation gets the
// identity but is treated as YCC.
SignalMatrix signal_matrix(int32_t representation) {
    switch (representation) {
    case kRepresentationBt2020: return {dm_colour_id::kBt2020RgbToYcc, kColourSpaceYcc};
    case kRepresentationBt709: return {dm_colour_id::kBt709RgbToYcc, kColourSpaceYcc};
    case kRepresentationBt601: return {dm_colour_id::kBt601RgbToYcc, kColourSpaceYcc};
    case kRepresentationRgb: return {dm_colour_id::kIdentity, kColourSpaceRgb};
    case kRepresentationIpt: return {dm_colour_id::kIptToLms, kColourSpaceIpt};
    case kRepresentationIctcp: return {dm_colour_id::kIctcpToLms, kColourSpaceIpt};
    default: return {dm_colour_id::kIdentity, kColourSpaceYcc};
    }
}

// Writes nine signed 16-bit values without gaps, although a row in memory has four entries: row 1,
// column 2 is read from rows[6] and written at at + 10.
void write_matrix(std::span<uint8_t> bytes, size_t at, const mat34 rows, double scale) {
    for (size_t r = 0; r < 3; ++r)
        for (size_t c = 0; c < 3; ++c)
            dm_be::Write16(bytes, at + 2 * (3 * r + c), static_cast<uint16_t>(Fixed(rows[4 * r + c], scale)));
}

// The image carries YCbCr to RGB: the inverse of the RGB-to-YCbCr matrix, scaled to limited range when the
// signal is. Chroma is centred at half scale in full range as well as in limited range; only luma loses its foot.
void write_ycc_to_rgb(std::span<uint8_t> bytes, const dm_l32_signal_t& signal, const SignalMatrix& m, int32_t bd) {
    const bool limited = signal.representation_flag == 0;
    uint32_t luma_offset = 0, chroma_offset = 0;
    // RGB has no chroma centre, so its three offsets stay zero, even with the limited flag set.
    if (signal.colour_representation != kRepresentationRgb) {
        chroma_offset = kChromaCentre;
        if (limited) luma_offset = kLumaFoot;
    }
    mat34 rows;
    RowMatrix(rows, m.matrix_id);
    if (m.colour_space == kColourSpaceYcc) {
        if (limited) {
            // At 8 bits this is 1/255, giving a luma scale of 219/255, about 0.859. At 10 bits it
            // is 4/1023, and luma gets 876/1023.
            const double steps = std::ldexp(1.0, bd - 8) / (std::ldexp(1.0, bd) - 1.0);
            const vec3 scale{static_cast<float>(kLimitedLumaSteps * steps),
                             static_cast<float>(kLimitedChromaSteps * steps),
                             static_cast<float>(kLimitedChromaSteps * steps)};
            // The scaling has to come before the inversion: the inverse then expands limited range
            // back, with a luma gain of 255/219 at 8 bits.
            mat3_scale_rows(rows, rows, scale);
        }
        mat34 inverse;
        mat3_inverse(inverse, rows);
        std::memcpy(rows, inverse, sizeof(rows));
    }
    write_matrix(bytes, dm_image::kYccToRgbCoef, rows, dm_image::kYccToRgbCoefScale);
    dm_be::Write32(bytes, dm_image::kYccToRgbOffset, luma_offset << bd);
    dm_be::Write32(bytes, dm_image::kYccToRgbOffset + 4, chroma_offset << bd);
    dm_be::Write32(bytes, dm_image::kYccToRgbOffset + 8, chroma_offset << bd);
}

// RGB to LMS of the source primaries, or the inverse of a crosstalk matrix for the two crosstalk-only sources.
void write_rgb_to_lms(std::span<uint8_t> bytes, const dm_l32_luminance_t& luminance, int32_t k) {
    mat34 lms;
    // The caller has clamped k to 0 .. kDmL32OwnPrimaries, so below this branch an index is either
    // looked up in the table or means the description's own eight coordinates.
    if (k == kDmL32Crosstalk2Primaries || k == kDmL32Crosstalk4Primaries) {
        mat34 crosstalk;
        RowMatrix(crosstalk, k == kDmL32Crosstalk2Primaries ? dm_colour_id::kCrosstalk2 : dm_colour_id::kCrosstalk4);
        mat3_inverse(lms, crosstalk);
    } else {
        float primaries[8];
        if (k < kDmL32OwnPrimaries)
            dm_primaries_by_index(primaries, k);
        else
            std::memcpy(primaries, &luminance.primaries, sizeof(primaries));
        mat34 columns;
        primaries_to_matrix_by_id(columns, primaries, dm_colour_id::kXyzToLms);
        mat34_transpose(lms, columns);
    }
    write_matrix(bytes, dm_image::kRgbToLmsCoef, lms, dm_image::kRgbToLmsCoefScale);
}

// PQ, or the gamma with the BT.1886 gain a and black lift b of the luminance range.
void write_transfer(std::span<uint8_t> bytes, const dm_l32_transfer_t& transfer, float lx, float ln) {
    // PQ has no parameters. A gamma that is zero, negative or NaN also ends here, which keeps the
    // division below from seeing it.
    if (transfer.kind == kDmL32Pq || !(transfer.gamma > 0.0f)) {
        dm_be::Write16(bytes, dm_image::kSignalEotf, dm_image::kSignalEotfPq);
        dm_be::Write16(bytes, dm_image::kSignalEotfParam0, 0);
        dm_be::Write16(bytes, dm_image::kSignalEotfParam1, 0);
    } else {
        const float gamma = transfer.gamma, e = 1.0f / gamma;
        // With gamma 2, a peak of 100 and a black of 1, top is 10 and foot is 1, so a is 9^2 = 81
        // and b is 1/9. A black of 0 gives b = 0 and leaves a at the peak.
        const float top = fast_powf(std::max(lx, 0.0f), e), foot = fast_powf(std::max(ln, 0.0f), e);
        const float a = fast_powf(std::max(top - foot, 0.0f), gamma);
        // A range whose peak is not above its black would divide by zero or turn negative, so the
        // lift is 0 then.
        const float b = top > foot ? foot / (top - foot) : 0.0f;
        dm_be::Write16(bytes, dm_image::kSignalEotf, Truncated16(gamma * dm_image::kSignalEotfScale));
        dm_be::Write16(bytes, dm_image::kSignalEotfParam0, Truncated16(dm_image::kSignalEotfParam0Scale * a));
        dm_be::Write16(bytes, dm_image::kSignalEotfParam1, Truncated16(dm_image::kSignalEotfParam1Scale * b));
    }
    dm_be::Write32(bytes, dm_image::kSignalEotfParam2, 0);
}

// BT.2020 content says so in a level-9 block.
void write_bt2020_block(std::span<uint8_t> bytes) {
    const size_t block = dm_image::BlockOffset(0);
    bytes[dm_image::kNumExtBlocks] = 1;
    // The slot may hold an earlier block, since the synthesis does not clear the image; zeroing it
    // leaves only the fields written below.
    std::memset(bytes.data() + block, 0, dm_image::kBlockStride);
    dm_be::Write32(bytes, block + dm_image::kBlockLength, 1);
    bytes[block + dm_image::kBlockLevel] = dm_blocks::kL9;
    bytes[block + dm_image::kBlockPayload] = kBt2020PrimariesIndex;
}

} // namespace

// Writes only the fields of the fixed part and the block count. Other bytes keep what they held,
// so a caller that wants a clean image zeroes it first, as dm_decode_l32_block does. The only
// failure is a null image.
int32_t dm_synthesize_fixed_part(dm_metadata_image_t* out, const dm_l32_signal_t& signal,
                                 const dm_l32_luminance_t& luminance, const dm_l32_transfer_t& transfer) {
    if (out == nullptr) return 1;
    const std::span<uint8_t> bytes = out->bytes;
    // 0 becomes 12, 10 stays 10, and 20 is held at 16.
    const int32_t bd = signal.bit_depth == 0 ? kDefaultBitDepth : std::min<int32_t>(signal.bit_depth, kHighestBitDepth);
    const int32_t k = std::clamp(luminance.primaries_index, 0, kDmL32OwnPrimaries);
    const SignalMatrix m = signal_matrix(signal.colour_representation);

    write_ycc_to_rgb(bytes, signal, m, bd);
    write_rgb_to_lms(bytes, luminance, k);
    const float lx = luminance.max_luminance, ln = luminance.min_luminance;
    write_transfer(bytes, transfer, lx, ln);

    bytes[dm_image::kSignalBitDepth] = static_cast<uint8_t>(bd);
    bytes[dm_image::kSignalColorSpace] = m.colour_space;
    bytes[dm_image::kSignalChromaFormat] = signal.chroma_format;
    bytes[dm_image::kSignalFullRangeFlag] = signal.range == 1 ? 1 : 0;
    // The minimum is cut down and the maximum rounded to the nearest code: a product of 2079.97 is
    // stored as 2079 for the minimum and 2080 for the maximum.
    dm_be::Write16(bytes, dm_image::kSourceMinPq, Truncated16(pq_encode_fast(ln) * 4095.0));
    dm_be::Write16(bytes, dm_image::kSourceMaxPq, Truncated16(pq_encode_fast(lx) * 4095.0 + 0.5));
    dm_be::Write16(bytes, dm_image::kSourceDiagonal, kSourceDiagonalInches);
    // Must come before write_bt2020_block, which sets the count to 1; the other way round, the
    // level-9 block would be written but not counted.
    bytes[dm_image::kNumExtBlocks] = 0;
    if (luminance.primaries_index == kBt2020PrimariesIndex) write_bt2020_block(bytes);
    return 0;
}
