/*
 * Builds two binary formats in memory: a little-endian panel blob and a big-endian ICC profile
 * that can carry it as a tag. WriteBlob works out the full size first, allocates zeros and then
 * writes fields at absolute offsets, so whatever it does not touch stays zero. WriteProfile
 * appends instead, gathering tag contents in a second buffer while it fills the tag table, and
 * sets the total size last. Counts and sizes in the description have to fit the fields that store
 * them.
 */
#include "player/authoring/icc_profile_writer.h"

#include <algorithm>
#include <cstring>

namespace icc_writer {

namespace {

// Version-3 data-set offsets.
constexpr size_t kTargetContrast = 44;
// These offsets count from the start of a data set. Neighbours can touch: the nine floats at 1424
// end at 1460, where the next field begins.
constexpr size_t kTransferCode = 1405;
constexpr size_t kRgbEqMatrix = 1424;
constexpr size_t kGdLowestPeak = 1460;
constexpr size_t kAmbientBlock = 1484;
constexpr size_t kPwmLevels = 1740;
constexpr size_t kPeakScales = 1760;
constexpr size_t kMinimumScales = 1780;
constexpr size_t kPictureModeCount = 1824;
constexpr size_t kPictureModes = 1828;
constexpr size_t kPictureModeBytes = 236;
constexpr size_t kModeRecordBytes = 84;
constexpr size_t kHeaderBytes = 12;
constexpr size_t kTrailerBytes = 256;

// Picture-mode entry offsets.
constexpr size_t kEntryGammaDelta = 104;
// These count from the start of one picture-mode entry, whose first 80 bytes are its name.
constexpr size_t kEntryPrimariesDelta = 108;
constexpr size_t kEntryPeakScale = 144;
constexpr size_t kEntryMinimumScale = 148;
constexpr size_t kEntryAmbientFlag = 153;

// Positions are absolute in out, which must already have its full length, since nothing here grows
// it. F32 and I32 copy the host's own bytes, so the little-endian layout relies on a little-endian
// host.
struct Writer {
    std::vector<uint8_t>& out;
    void F32(size_t at, float value) { std::memcpy(out.data() + at, &value, 4); }
    void I32(size_t at, int32_t value) { std::memcpy(out.data() + at, &value, 4); }
    void U16(size_t at, uint32_t value) {
        out[at] = uint8_t(value);
        out[at + 1] = uint8_t(value >> 8);
    }
    void Name(size_t at, const std::string& name) {
        // At most 79 bytes of an 80-byte field are copied, so the last one keeps its initial zero
        // and ends the string.
        std::memcpy(out.data() + at, name.data(), std::min<size_t>(name.size(), 79));
    }
};

// The order of the words and tables is the layout itself: ten floats take 40 bytes, four tables of
// twelve take 192, and the two integers land at 232 and 236, for 240 bytes in all.
void WriteAmbient(Writer& w, size_t at, const Ambient& a) {
    const float words[] = {a.AmbientMode,         a.TRearLumScale,   a.TFrontLuxScale, a.TScreenReflection,
                           a.TSurroundReflection, a.ALDelayMilliSec, a.ALResponseRise, a.ALResponseFall,
                           a.ALOperationalRate,   a.ALThreshold};
    for (size_t i = 0; i < std::size(words); ++i) w.F32(at + 4 * i, words[i]);
    size_t lut = at + 4 * std::size(words);
    for (const float* table : {a.ALSensor1LuxLut, a.ALActual1LuxLut, a.ALSensor2LuxLut, a.ALActual2LuxLut}) {
        for (int k = 0; k < kAmbientLuxPoints; ++k) w.F32(lut + 4 * k, table[k]);
        lut += 4 * kAmbientLuxPoints;
    }
    w.I32(lut, a.ALSecondSensorType);
    w.I32(lut + 4, a.ALFilterMethod);
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// Overwrites four bytes that already exist, where Put32 appends; both are big-endian.
void Set32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(value >> (24 - 8 * i));
}

} // namespace

std::vector<uint8_t> WriteBlob(const Blob& blob) {
    size_t mostModes = 0;
    for (const auto& set : blob.dataSets) mostModes = std::max(mostModes, set.modes.size());
    // All data sets share one stride, set by the one with the most modes; shorter ones are padded
    // with zeros. Three modes give 1828 + 3 * 236 = 2536 bytes.
    const size_t setBytes = kPictureModes + kPictureModeBytes * mostModes;
    const size_t total =
        kHeaderBytes + kModeRecordBytes * blob.records.size() + setBytes * blob.dataSets.size() + kTrailerBytes;

    std::vector<uint8_t> out(total, 0);
    Writer w{out};
    // The total is stored in 16 bits, so it has to stay below 65,536. One record and one set of
    // three modes give 12 + 84 + 2536 + 256 = 2888.
    w.U16(0, uint32_t(total));
    out[2] = 3; // version
    out[3] = blob.type;
    w.U16(4, uint32_t(blob.records.size()));
    w.U16(6, kModeRecordBytes);
    w.U16(8, uint32_t(blob.dataSets.size()));
    w.U16(10, uint32_t(setBytes));

    for (size_t i = 0; i < blob.records.size(); ++i) {
        const size_t at = kHeaderBytes + kModeRecordBytes * i;
        w.Name(at, blob.records[i].name);
        w.U16(at + 80, blob.records[i].dataSet);
        out[at + 82] = blob.records[i].ambient ? 1 : 0;
    }

    const size_t setsStart = kHeaderBytes + kModeRecordBytes * blob.records.size();
    for (size_t s = 0; s < blob.dataSets.size(); ++s) {
        const DataSet& set = blob.dataSets[s];
        const size_t at = setsStart + setBytes * s;
        w.F32(at + 0, set.peak);
        w.F32(at + 4, set.minimum);
        for (int k = 0; k < 8; ++k) w.F32(at + 8 + 4 * k, set.primaries[k]);
        w.F32(at + 40, set.gamma);
        w.F32(at + kTargetContrast, 5000.0f);
        out[at + kTransferCode] = uint8_t(set.transferCode);
        // Indices 0, 4 and 8 form the diagonal, so this is the identity matrix.
        for (int k = 0; k < 9; ++k) w.F32(at + kRgbEqMatrix + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        w.F32(at + kGdLowestPeak, set.peak);
        WriteAmbient(w, at + kAmbientBlock, set.ambient);
        for (int k = 0; k < 5; ++k) {
            w.F32(at + kPwmLevels + 4 * k, 0.2f * float(k + 1));
            w.F32(at + kPeakScales + 4 * k, 0.2f * float(k + 1));
            w.F32(at + kMinimumScales + 4 * k, 1.0f);
        }
        // The count separates real entries from the zero padding in a set with fewer modes than
        // the largest.
        out[at + kPictureModeCount] = uint8_t(set.modes.size());
        for (size_t p = 0; p < set.modes.size(); ++p) {
            const PictureMode& mode = set.modes[p];
            const size_t entry = at + kPictureModes + kPictureModeBytes * p;
            w.Name(entry, mode.name);
            w.F32(entry + kEntryGammaDelta, mode.gammaDelta);
            for (int k = 0; k < 8; ++k) w.F32(entry + kEntryPrimariesDelta + 4 * k, mode.primariesDelta[k]);
            w.F32(entry + kEntryPeakScale, mode.peakScale);
            w.F32(entry + kEntryMinimumScale, mode.minimumScale);
            out[entry + kEntryAmbientFlag] = mode.ambient ? 1 : 0;
        }
    }
    return out;
}

std::vector<uint8_t> WriteProfile(const std::vector<Tag>& tags) {
    constexpr size_t kHeader = 128;
    std::vector<uint8_t> out(kHeader, 0);
    Set32(out, 4, Signature("none"));  // preferred CMM type
    Set32(out, 8, 0x04300000);         // profile version 4.3
    Set32(out, 12, Signature("mntr")); // display device profile
    Set32(out, 16, Signature("RGB "));
    Set32(out, 20, Signature("XYZ "));
    Set32(out, 36, Signature("acsp"));
    Put32(out, uint32_t(tags.size()));

    // Contents begin after the header, the count and the 12-byte table rows. That sum is a
    // multiple of four, so padding data alone keeps each tag aligned in the finished profile. With
    // two tags the first starts at 128 + 4 + 24 = 156.
    size_t offset = kHeader + 4 + 12 * tags.size();
    std::vector<uint8_t> data;
    for (const Tag& tag : tags) {
        // The recorded size includes the 8-byte tag header but not the padding: "Panel" gives 13,
        // while the next tag starts 16 bytes on, at 172.
        const size_t size = 8 + tag.data.size();
        Put32(out, tag.signature);
        Put32(out, uint32_t(offset));
        Put32(out, uint32_t(size));
        Put32(data, Signature("data"));
        Put32(data, 0);
        data.insert(data.end(), tag.data.begin(), tag.data.end());
        while (data.size() % 4 != 0) data.push_back(0); // tags start on four-byte boundaries
        offset = kHeader + 4 + 12 * tags.size() + data.size();
    }
    out.insert(out.end(), data.begin(), data.end());
    // The size field comes first in the profile but can be filled only once everything has been
    // appended.
    Set32(out, 0, uint32_t(out.size()));
    return out;
}

std::vector<uint8_t> WriteProfileWithBlob(std::span<const uint8_t> blob) {
    const std::string text = "Panel";
    return WriteProfile({{Signature("desc"), std::vector<uint8_t>(text.begin(), text.end())},
                         {Signature("SXB1"), std::vector<uint8_t>(blob.begin(), blob.end())}});
}

} // namespace icc_writer
