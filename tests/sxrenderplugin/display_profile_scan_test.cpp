// The private tag's search in a whole profile, the panel blob's header check and which mode records fit a
// device, over profiles written by the test writer.
#include <gtest/gtest.h>

#include <cstring>

#include "player/authoring/icc_profile_writer.h"
#include "sxrenderplugin/display/icc_profile.h"
#include "sxrenderplugin/display/panel_match.h"

namespace {

using sxdisplay::IccTagStatus;

// The intact starting point for the scan and header tests, with one plain record and one whose
// name ends in the PQ suffix.
std::vector<uint8_t> SampleBlob() {
    icc_writer::Blob blob;
    blob.records = {{"Maker*Laptop 9"}, {"Maker*Laptop 9(PQ)"}};
    return icc_writer::WriteBlob(blob);
}

IccTagStatus Scan(const std::vector<uint8_t>& profile, std::vector<uint8_t>& blob) {
    sxdisplay::IccProfileBytes source(profile);
    return sxdisplay::ReadPrivateTag(source, blob);
}

// ICC numbers are stored with the high byte first, so 0x200 is written as 00 00 02 00. The caller
// must leave four bytes from at onwards.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (24 - 8 * i));
}

TEST(PrivateTagScan, FindsTheTagBehindOtherTagsAndReturnsItsDataAfterTheTagHeader) {
    const std::vector<uint8_t> blob = SampleBlob();
    std::vector<uint8_t> found;
    // The writer puts another tag first, so a scan that looked only at the first entry would fail
    // here.
    ASSERT_EQ(Scan(icc_writer::WriteProfileWithBlob(blob), found), IccTagStatus::Read);
    EXPECT_EQ(found, blob);
}

TEST(PrivateTagScan, DamagedDirectoriesAreRefusedWithoutReadingOrAllocatingPastTheProfile) {
    const std::vector<uint8_t> good = icc_writer::WriteProfileWithBlob(SampleBlob());
    // The tag count sits after the 128-byte header and the directory starts at 132, with 12 bytes
    // an entry: signature at +0, data offset at +4, size at +8. The second entry is therefore at
    // 144.
    constexpr size_t kCount = 128, kSecondEntry = 132 + 12; // the private tag is the second entry
    struct Row {
        const char* name;
        void (*damage)(std::vector<uint8_t>&);
        IccTagStatus expected;
    };
    // TagAbsent means the search found no complete entry for the tag; TagUnreadable means the
    // entry was found but its offset or size cannot be used. The cut at 131 bytes is one short of
    // header and count, and the cut at 150 keeps the entry's signature but not its offset and
    // size, so it counts as absent.
    const Row rows[] = {
        {"header cut short", [](std::vector<uint8_t>& p) { p.resize(131); }, IccTagStatus::HeaderUnreadable},
        {"negative count", [](std::vector<uint8_t>& p) { Put32(p, kCount, 0x80000000u); }, IccTagStatus::TagAbsent},
        {"count far past the profile",
         [](std::vector<uint8_t>& p) {
             // This is the largest positive signed count, so the end of the profile has to stop
             // the search, not the count.
             Put32(p, kCount, 0x7FFFFFFFu);
             // Renaming the private tag keeps the search from ending early on a match; without
             // this the oversized count would never be put to use.
             Put32(p, kSecondEntry, icc_writer::Signature("desc"));
         },
         IccTagStatus::TagAbsent},
        {"offset past the end", [](std::vector<uint8_t>& p) { Put32(p, kSecondEntry + 4, uint32_t(p.size()) + 1); },
         IccTagStatus::TagUnreadable},
        {"size past the end", [](std::vector<uint8_t>& p) { Put32(p, kSecondEntry + 8, 0xFFFFFFF0u); },
         IccTagStatus::TagUnreadable},
        {"offset and size wrapping around",
         [](std::vector<uint8_t>& p) {
             // Added in 32 bits, 0xFFFFFF00 + 0x200 wraps to 0x100, a small end position that
             // could pass a plain range check.
             Put32(p, kSecondEntry + 4, 0xFFFFFF00u);
             Put32(p, kSecondEntry + 8, 0x200u);
         },
         IccTagStatus::TagUnreadable},
        {"size shorter than the tag header", [](std::vector<uint8_t>& p) { Put32(p, kSecondEntry + 8, 7); },
         IccTagStatus::TagUnreadable},
        {"directory cut off before the entry", [](std::vector<uint8_t>& p) { p.resize(kSecondEntry + 6); },
         IccTagStatus::TagAbsent},
    };
    for (const Row& row : rows) {
        // Each row damages a fresh copy, so the damage does not add up from row to row.
        std::vector<uint8_t> profile = good;
        row.damage(profile);
        // The output starts with stale bytes, so finding it empty afterwards shows that a refused
        // scan clears it.
        std::vector<uint8_t> blob(3, 0xAA);
        EXPECT_EQ(Scan(profile, blob), row.expected) << row.name;
        EXPECT_TRUE(blob.empty()) << row.name;
    }
}

TEST(PrivateTagScan, ATagOfEightBytesGivesAnEmptyBlobThatTheHeaderCheckRefuses) {
    std::vector<uint8_t> blob(1, 0);
    // Eight bytes are just the tag header with no data, the smallest size that still reads; the
    // size of 7 in the damaged rows is refused. An empty result is thus a successful read, and
    // rejecting it is left to PanelHeaderValid.
    ASSERT_EQ(Scan(icc_writer::WriteProfile({{icc_writer::Signature("SXB1"), {}}}), blob), IccTagStatus::Read);
    EXPECT_TRUE(blob.empty());
    EXPECT_FALSE(sxdisplay::PanelHeaderValid(blob));
}

TEST(PanelHeader, AcceptsOnlyABlobWhoseHeaderAgreesWithItsLength) {
    const std::vector<uint8_t> good = SampleBlob();
    EXPECT_TRUE(sxdisplay::PanelHeaderValid(good));
    struct Row {
        const char* name;
        void (*damage)(std::vector<uint8_t>&);
    };
    // Byte 2 is the version and byte 3 the type, and a blob of 11 bytes is too short to hold the
    // header at all.
    const Row rows[] = {
        {"one byte longer", [](std::vector<uint8_t>& b) { b.push_back(0); }},
        {"one byte shorter", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"longer, size field following",
         [](std::vector<uint8_t>& b) {
             // The size field is rewritten low byte first, unlike the profile's own numbers, to
             // match the longer blob. The blob is still refused, so agreement with the size field
             // alone is not enough.
             b.push_back(0);
             b[0] = uint8_t(b.size());
             b[1] = uint8_t(b.size() >> 8);
         }},
        {"type 3", [](std::vector<uint8_t>& b) { b[3] = 3; }},
        {"version 4", [](std::vector<uint8_t>& b) { b[2] = 4; }},
        {"shorter than its header", [](std::vector<uint8_t>& b) { b.resize(11); }},
    };
    for (const Row& row : rows) {
        std::vector<uint8_t> blob = good;
        row.damage(blob);
        EXPECT_FALSE(sxdisplay::PanelHeaderValid(blob)) << row.name;
    }
}

TEST(PanelMatch, PicksTheRecordsWhoseNameSegmentsAllOccurInTheDeviceIdentity) {
    constexpr std::wstring_view kIdentity = L"Maker*Laptop 9*L9-512";
    struct Row {
        const char* name;
        std::vector<std::string> records;
        int32_t sdr, pq;
    };
    // Results are record indexes, with -1 for no fit. In the row with four records, "Maker" sets
    // sdr to 0, "Laptop 9" replaces it with 1 and "L9-512(PQ)" sets pq to 2. Both are then set, so
    // the last record, which would also fit, is not reached. The suffix is cut off before
    // matching, which is why "(PQ)" alone fits as a PQ record.
    const Row rows[] = {
        {"plain fit", {"Maker*Laptop 9"}, 0, -1},
        {"a segment that is not in the identity", {"Maker*Laptop 9X"}, -1, -1},
        {"PQ record", {"Maker*Laptop 9", "Laptop(PQ)"}, 0, 1},
        {"only a PQ record fits", {"Other", "Laptop(PQ)"}, -1, 1},
        {"case matters", {"maker*laptop 9"}, -1, -1},
        {"empty name fits every device", {"Nope", ""}, 1, -1},
        {"later fit of a kind replaces, scan stops once both are set",
         {"Maker", "Laptop 9", "L9-512(PQ)", "L9-512"},
         1,
         2},
        {"the bare suffix is an empty PQ name", {"(PQ)"}, -1, 0},
    };
    for (const Row& row : rows) {
        icc_writer::Blob blob;
        for (const std::string& name : row.records) blob.records.push_back({name});
        const std::vector<uint8_t> bytes = icc_writer::WriteBlob(blob);
        // The header is checked before matching, so a blob the writer got wrong stops the test
        // here rather than showing up as a wrong match.
        ASSERT_TRUE(sxdisplay::PanelHeaderValid(bytes)) << row.name;
        const sxdisplay::PanelMatch match = sxdisplay::MatchPanelRecords(bytes, kIdentity);
        EXPECT_EQ(match.sdr, row.sdr) << row.name;
        EXPECT_EQ(match.pq, row.pq) << row.name;
    }
}

TEST(PanelMatch, NamesAreDecodedAsUtf8) {
    // "Café" in UTF-8; a stray continuation byte becomes U+FFFD and does not fit.
    icc_writer::Blob blob;
    // The stray byte comes first, so an index of 1 shows that record 0 was passed over and the
    // two-byte sequence matched the single character in the identity.
    blob.records = {{"\x80"}, {"Caf\xC3\xA9"}};
    const std::vector<uint8_t> bytes = icc_writer::WriteBlob(blob);
    const sxdisplay::PanelMatch match = sxdisplay::MatchPanelRecords(bytes, L"Caf\u00E9*Tablet*T1");
    EXPECT_EQ(match.sdr, 1);
    // U+1F600 lies above the 16-bit range and becomes a surrogate pair: 0xF600 remains after
    // taking off 0x10000, giving 0xD800 + 0x3D and 0xDC00 + 0x200.
    EXPECT_EQ(sxdisplay::PanelNameToUtf16("\xF0\x9F\x98\x80"), std::wstring({wchar_t(0xD83D), wchar_t(0xDE00)}));
    // C0 80 is an overlong form of the zero character. It is not decoded to zero; each of its two
    // bytes gives its own U+FFFD.
    EXPECT_EQ(sxdisplay::PanelNameToUtf16("\xC0\x80"), std::wstring({wchar_t(0xFFFD), wchar_t(0xFFFD)}));
}

TEST(PanelIdentity, OnlyAPlainNameBecomesAFileName) {
    EXPECT_TRUE(sxdisplay::PanelIdentityNamesFile("ABC1234"));
    EXPECT_TRUE(sxdisplay::PanelIdentityNamesFile(""));
    // Each of these holds a backslash, a slash or a colon, which on Windows can lead to another
    // directory, a drive or a named stream instead of a plain file.
    for (const char* bad : {"AB\\C", "..\\..\\x", "../x", "C:x", "a:stream"})
        EXPECT_FALSE(sxdisplay::PanelIdentityNamesFile(bad)) << bad;
}

} // namespace
