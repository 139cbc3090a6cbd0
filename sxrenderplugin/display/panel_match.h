#pragma once

// Which mode records of a panel blob fit this device. A record's name lists, separated by "*", segments that
// must all occur in the device identity (manufacturer*product*SKU); a name ending in "(PQ)" is the record for
// PQ output. Kept free of I/O and of the platform, like the profile scan.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sxdisplay {

// Header fields of the blob, read as unsigned little-endian numbers.
constexpr size_t kPanelHeaderBytes = 12;
constexpr size_t kPanelTrailerBytes = 256;
constexpr size_t kPanelNameBytes = 80;
constexpr size_t kPanelNameUnits = 99; // UTF-16 code units of the converted name
constexpr uint32_t kPanelMaxType = 2;
constexpr uint32_t kPanelMaxVersion = 3;

inline uint32_t ReadLittleEndian16(std::span<const uint8_t> blob, size_t at) {
    return uint32_t(blob[at]) | uint32_t(blob[at + 1]) << 8;
}

// The blob's total size, type, version and counts agree with its length.
inline bool PanelHeaderValid(std::span<const uint8_t> blob) {
    if (blob.size() < kPanelHeaderBytes) return false;
    const uint64_t size = ReadLittleEndian16(blob, 0);
    const uint32_t version = blob[2];
    const uint32_t type = blob[3];
    const uint64_t modes = ReadLittleEndian16(blob, 4), modeSize = ReadLittleEndian16(blob, 6);
    const uint64_t sets = ReadLittleEndian16(blob, 8), setSize = ReadLittleEndian16(blob, 10);
    return size == blob.size() && type <= kPanelMaxType && version <= kPanelMaxVersion &&
           modes * modeSize + sets * setSize + kPanelHeaderBytes + kPanelTrailerBytes == blob.size();
}

// UTF-8 to UTF-16 code units, at most kPanelNameUnits; a malformed sequence becomes U+FFFD.
inline std::wstring PanelNameToUtf16(std::string_view name) {
    std::wstring out;
    auto put = [&out](uint32_t unit) {
        if (out.size() < kPanelNameUnits) out.push_back(static_cast<wchar_t>(unit));
    };
    for (size_t i = 0; i < name.size();) {
        const uint8_t lead = static_cast<uint8_t>(name[i]);
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
        bool good = length != 0 && i + length <= name.size();
        for (size_t k = 1; good && k < length; ++k) {
            const uint8_t next = static_cast<uint8_t>(name[i + k]);
            good = (next >> 6) == 2;
            code = code << 6 | (next & 0x3Fu);
        }
        constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        good = good && code >= kSmallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!good) {
            put(0xFFFD);
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            put(0xD800 + ((code - 0x10000) >> 10));
            put(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            put(code);
        }
        i += length;
    }
    return out;
}

// Every "*"-separated segment of the name occurs in the identity, case-sensitively; an empty segment always does.
inline bool PanelNameFits(std::wstring_view name, std::wstring_view identity) {
    for (size_t start = 0;;) {
        const size_t star = name.find(L'*', start);
        const std::wstring_view segment =
            name.substr(start, star == std::wstring_view::npos ? name.npos : star - start);
        if (identity.find(segment) == std::wstring_view::npos) return false;
        if (star == std::wstring_view::npos) return true;
        start = star + 1;
    }
}

// The name of mode record i: its bytes up to the first NUL, at most 80, never past the blob.
inline std::string_view PanelRecordName(std::span<const uint8_t> blob, size_t recordStart) {
    if (recordStart >= blob.size()) return {};
    const size_t room = std::min(kPanelNameBytes, blob.size() - recordStart);
    const char* first = reinterpret_cast<const char*>(blob.data() + recordStart);
    size_t length = 0;
    while (length < room && first[length] != '\0') ++length;
    return {first, length};
}

struct PanelMatch {
    int32_t sdr = -1; // record for gamma output
    int32_t pq = -1;  // record for PQ output
};

// Scans the records in order. A fitting plain record sets sdr and a fitting "(PQ)" record sets pq; a later fit
// of the same kind replaces the earlier, and the scan stops once both are set. The header must be valid.
inline PanelMatch MatchPanelRecords(std::span<const uint8_t> blob, std::wstring_view identity) {
    PanelMatch match;
    const size_t modes = ReadLittleEndian16(blob, 4), modeSize = ReadLittleEndian16(blob, 6);
    constexpr std::wstring_view kPqSuffix = L"(PQ)";
    for (size_t i = 0; i < modes; ++i) {
        const std::wstring name = PanelNameToUtf16(PanelRecordName(blob, kPanelHeaderBytes + i * modeSize));
        if (PanelNameFits(name, identity)) {
            match.sdr = static_cast<int32_t>(i);
            if (match.pq >= 0) break;
        } else if (name.size() >= kPqSuffix.size() && name.ends_with(kPqSuffix) &&
                   PanelNameFits(std::wstring_view(name).substr(0, name.size() - kPqSuffix.size()), identity)) {
            match.pq = static_cast<int32_t>(i);
            if (match.sdr >= 0) break;
        }
    }
    return match;
}

// A panel identity goes into a file name of the colour directory; one that holds a path separator, a drive
// or a stream mark names no file there.
inline bool PanelIdentityNamesFile(std::string_view identity) {
    return identity.find_first_of("\\/:") == std::string_view::npos;
}

} // namespace sxdisplay
