#pragma once

// The private tag "SXB1" of an ICC profile (ICC.1 profile format, all numbers big-endian): a 128-byte header,
// the tag count at byte 128, then one 12-byte entry per tag (signature, offset from the start of the profile,
// size). The tag's data begins with an 8-byte tag header (type signature and 4 reserved bytes); the panel blob
// is the rest.
//
// A profile is outside input: the tag directory is read only as far as the profile reaches, and the tag's
// offset and size are checked against the profile's length before anything is allocated for it. Kept free of
// I/O and of the platform, so that the stream, the file and the tests share one scan.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace sxdisplay {

constexpr uint32_t kIccHeaderBytes = 128;
constexpr uint32_t kIccTagCountBytes = 4;
constexpr uint32_t kIccDirectoryStart = kIccHeaderBytes + kIccTagCountBytes; // 132
constexpr uint32_t kIccTagEntryBytes = 12;
constexpr uint32_t kIccTagHeaderBytes = 8;
constexpr uint32_t kPrivateTagSignature = 0x53584231; // "SXB1"

// Where the profile's bytes come from: the display's profile stream or a file.
class IccProfileSource {
public:
    virtual ~IccProfileSource() = default;
    virtual uint64_t Size() const = 0;
    // Exactly out.size() bytes from offset; false on any shortfall or failure.
    virtual bool ReadAt(uint64_t offset, std::span<uint8_t> out) = 0;
};

// A profile that is already in memory.
class IccProfileBytes final : public IccProfileSource {
public:
    explicit IccProfileBytes(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
    uint64_t Size() const override { return m_bytes.size(); }
    bool ReadAt(uint64_t offset, std::span<uint8_t> out) override {
        if (offset > m_bytes.size() || out.size() > m_bytes.size() - offset) return false;
        for (size_t i = 0; i < out.size(); ++i) out[i] = m_bytes[offset + i];
        return true;
    }

private:
    std::span<const uint8_t> m_bytes;
};

enum class IccTagStatus {
    HeaderUnreadable, // fewer than the 132 bytes of header and tag count
    TagAbsent,        // no "SXB1" entry within the profile
    TagUnreadable,    // the entry points outside the profile, is shorter than its tag header, or a read failed
    Read,             // the blob holds all size - 8 bytes of the tag's data
};

inline uint32_t ReadBigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Finds the first "SXB1" entry and reads its data after the tag header into blob. The count is taken as
// signed (none when 0 or negative), and no entry past the end of the profile is read.
inline IccTagStatus ReadPrivateTag(IccProfileSource& source, std::vector<uint8_t>& blob) {
    blob.clear();
    uint8_t head[kIccDirectoryStart];
    if (!source.ReadAt(0, head)) return IccTagStatus::HeaderUnreadable;

    const int32_t count = static_cast<int32_t>(ReadBigEndian32(head + kIccHeaderBytes));
    const uint64_t size = source.Size();
    const uint64_t entriesInProfile = size > kIccDirectoryStart ? (size - kIccDirectoryStart) / kIccTagEntryBytes : 0;
    const uint64_t entries = count > 0 ? std::min<uint64_t>(uint64_t(count), entriesInProfile) : 0;

    for (uint64_t i = 0; i < entries; ++i) {
        uint8_t entry[kIccTagEntryBytes];
        if (!source.ReadAt(kIccDirectoryStart + i * kIccTagEntryBytes, entry)) return IccTagStatus::TagAbsent;
        if (ReadBigEndian32(entry) != kPrivateTagSignature) continue;

        const uint64_t offset = ReadBigEndian32(entry + 4);
        const uint64_t tagSize = ReadBigEndian32(entry + 8);
        if (tagSize < kIccTagHeaderBytes || offset > size || tagSize > size - offset)
            return IccTagStatus::TagUnreadable;
        blob.resize(tagSize - kIccTagHeaderBytes);
        if (!source.ReadAt(offset + kIccTagHeaderBytes, blob)) {
            blob.clear();
            return IccTagStatus::TagUnreadable;
        }
        return IccTagStatus::Read;
    }
    return IccTagStatus::TagAbsent;
}

} // namespace sxdisplay
