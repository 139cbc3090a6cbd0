// Attribute stores and media types: every value type round-trips, reads of the wrong type or of an absent
// key fail with the Windows codes, and comparisons follow their match rule.
#include <gtest/gtest.h>

#include <string>

#include <mfapi.h>
#include <mferror.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace {

// Checks attribute stores from the caller's side: values are set, read back, misread, copied and
// compared, and media types are tested as stores with an equality rule of their own.
// StoreWithEveryType fills a store with one item for each of seven value types, and the
// round-trip, wrong-type and copy tests start from it, while the others build small stores
// themselves. The tests share nothing but constants, so their order does not matter. The keys
// differ from one another in their first field alone.
constexpr GUID kUint32Key = platform_guid::Parse("00000001-1111-4000-8000-000000000001");
constexpr GUID kUint64Key = platform_guid::Parse("00000002-1111-4000-8000-000000000001");
constexpr GUID kDoubleKey = platform_guid::Parse("00000003-1111-4000-8000-000000000001");
constexpr GUID kGuidKey = platform_guid::Parse("00000004-1111-4000-8000-000000000001");
constexpr GUID kStringKey = platform_guid::Parse("00000005-1111-4000-8000-000000000001");
constexpr GUID kBlobKey = platform_guid::Parse("00000006-1111-4000-8000-000000000001");
constexpr GUID kObjectKey = platform_guid::Parse("00000007-1111-4000-8000-000000000001");
// StoreWithEveryType leaves this key unset, so reading it there must give the not-found code. The
// copy test puts it into the destination as an extra item that copying has to remove.
constexpr GUID kAbsentKey = platform_guid::Parse("0000000F-1111-4000-8000-000000000001");
constexpr GUID kGuidValue = platform_guid::Parse("12345678-9ABC-4DEF-8123-456789ABCDEF");
// The zero byte sits in the middle on purpose: a copy that stopped at zero, as a string copy does,
// would lose the last two bytes and fail the comparison.
const UINT8 kBlob[] = {0xDE, 0xAD, 0x00, 0xBE, 0xEF};

// Sets seven items in a fixed order, which the copy test relies on when it expects a count of 7
// and kUint32Key at index 0. The object may be null, as in the wrong-type test. The checks are
// EXPECT rather than ASSERT because a fatal assertion can't be used in a function that returns a
// value.
ComPtr<IMFAttributes> StoreWithEveryType(IUnknown* object) {
    ComPtr<IMFAttributes> store;
    EXPECT_EQ(MFCreateAttributes(&store, 7), S_OK);
    EXPECT_EQ(store->SetUINT32(kUint32Key, 0xFFFFFFFEu), S_OK);
    EXPECT_EQ(store->SetUINT64(kUint64Key, 0x123456789ABCDEF0ull), S_OK);
    // A negative power of two is exact in binary, so the round-trip can be compared with plain
    // equality.
    EXPECT_EQ(store->SetDouble(kDoubleKey, -0.125), S_OK);
    EXPECT_EQ(store->SetGUID(kGuidKey, kGuidValue), S_OK);
    EXPECT_EQ(store->SetString(kStringKey, L"sxappservice"), S_OK);
    EXPECT_EQ(store->SetBlob(kBlobKey, kBlob, sizeof kBlob), S_OK);
    EXPECT_EQ(store->SetUnknown(kObjectKey, object), S_OK);
    return store;
}

TEST(Attributes, EveryTypeRoundTripsWithItsType) {
    ComPtr<IMFAttributes> inner;
    ASSERT_EQ(MFCreateAttributes(&inner, 0), S_OK);
    const auto store = StoreWithEveryType(inner.Get());

    UINT32 u32 = 0;
    UINT64 u64 = 0;
    double real = 0;
    GUID guid{};
    EXPECT_EQ(store->GetUINT32(kUint32Key, &u32), S_OK);
    EXPECT_EQ(u32, 0xFFFFFFFEu);
    EXPECT_EQ(store->GetUINT64(kUint64Key, &u64), S_OK);
    EXPECT_EQ(u64, 0x123456789ABCDEF0ull);
    EXPECT_EQ(store->GetDouble(kDoubleKey, &real), S_OK);
    EXPECT_EQ(real, -0.125);
    EXPECT_EQ(store->GetGUID(kGuidKey, &guid), S_OK);
    EXPECT_EQ(guid, kGuidValue);

    // The reported length counts characters without the terminating zero: 12 for this text, which
    // is why the array below has 13 places.
    UINT32 length = 0;
    EXPECT_EQ(store->GetStringLength(kStringKey, &length), S_OK);
    EXPECT_EQ(length, 12u);
    wchar_t text[13];
    EXPECT_EQ(store->GetString(kStringKey, text, 13, &length), S_OK);
    EXPECT_EQ(std::wstring(text), L"sxappservice");
    // The terminating zero needs room too.
    EXPECT_EQ(store->GetString(kStringKey, text, 12, &length), static_cast<HRESULT>(0x8007007Au));
    // This getter allocates the string itself and the caller owns it, so it must go back through
    // CoTaskMemFree.
    LPWSTR allocated = nullptr;
    EXPECT_EQ(store->GetAllocatedString(kStringKey, &allocated, &length), S_OK);
    EXPECT_EQ(std::wstring(allocated), L"sxappservice");
    CoTaskMemFree(allocated);

    // Larger than the five stored bytes, so the read also shows that a roomy buffer is accepted.
    UINT8 blob[8] = {};
    UINT32 size = 0;
    EXPECT_EQ(store->GetBlobSize(kBlobKey, &size), S_OK);
    EXPECT_EQ(size, sizeof kBlob);
    EXPECT_EQ(store->GetBlob(kBlobKey, blob, sizeof blob, &size), S_OK);
    EXPECT_EQ(std::memcmp(blob, kBlob, sizeof kBlob), 0);
    // Four bytes can't take the five stored, and the read fails with the same code as the short
    // string buffer above.
    EXPECT_EQ(store->GetBlob(kBlobKey, blob, 4, &size), static_cast<HRESULT>(0x8007007Au));

    ComPtr<IMFAttributes> object;
    EXPECT_EQ(store->GetUnknown(kObjectKey, IID_PPV_ARGS(object.GetAddressOf())), S_OK);
    // The pointers must match: the store hands back the object it was given, not a copy of its
    // items.
    EXPECT_EQ(object.Get(), inner.Get());

    // Pairs the keys with the type tag that the matching setter must have recorded.
    const struct {
        GUID key;
        MF_ATTRIBUTE_TYPE type;
    } kTypes[] = {{kUint32Key, MF_ATTRIBUTE_UINT32},  {kUint64Key, MF_ATTRIBUTE_UINT64},
                  {kDoubleKey, MF_ATTRIBUTE_DOUBLE},  {kGuidKey, MF_ATTRIBUTE_GUID},
                  {kStringKey, MF_ATTRIBUTE_STRING},  {kBlobKey, MF_ATTRIBUTE_BLOB},
                  {kObjectKey, MF_ATTRIBUTE_IUNKNOWN}};
    for (const auto& row : kTypes) {
        MF_ATTRIBUTE_TYPE type;
        EXPECT_EQ(store->GetItemType(row.key, &type), S_OK);
        EXPECT_EQ(type, row.type);
    }
}

TEST(Attributes, WrongTypedAndAbsentReadsFailWithTheWindowsCodes) {
    const auto store = StoreWithEveryType(nullptr);
    // The sevens are markers. The UINT32, string and blob rows all write through u32, so finding 7
    // there at the end shows that none of those failed reads touched it.
    UINT32 u32 = 7;
    UINT64 u64 = 7;
    double real = 7;
    GUID guid{};
    UINT32 length = 0;
    // Each getter against a key of another type, then against an absent key.
    const struct {
        const char* name;
        // One signature carries an out pointer for each value kind, and a row's lambda uses just
        // the one it needs. The lambdas must stay free of captures, or they would no longer
        // convert to a function pointer.
        HRESULT (*read)(IMFAttributes*, REFGUID, UINT32*, UINT64*, double*, GUID*);
        // A key that is present but holds another type. No conversion is expected even where one
        // would fit: a 64-bit read of the 32-bit item fails, and so does a double read of the
        // equally wide UINT64.
        GUID otherType;
    } kReads[] = {
        {"UINT32", [](IMFAttributes* s, REFGUID k, UINT32* v, UINT64*, double*, GUID*) { return s->GetUINT32(k, v); },
         kUint64Key},
        {"UINT64", [](IMFAttributes* s, REFGUID k, UINT32*, UINT64* v, double*, GUID*) { return s->GetUINT64(k, v); },
         kUint32Key},
        {"double", [](IMFAttributes* s, REFGUID k, UINT32*, UINT64*, double* v, GUID*) { return s->GetDouble(k, v); },
         kUint64Key},
        {"GUID", [](IMFAttributes* s, REFGUID k, UINT32*, UINT64*, double*, GUID* v) { return s->GetGUID(k, v); },
         kStringKey},
        {"string",
         [](IMFAttributes* s, REFGUID k, UINT32* v, UINT64*, double*, GUID*) { return s->GetStringLength(k, v); },
         kBlobKey},
        {"blob", [](IMFAttributes* s, REFGUID k, UINT32* v, UINT64*, double*, GUID*) { return s->GetBlobSize(k, v); },
         kStringKey},
    };
    for (const auto& row : kReads) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.read(store.Get(), row.otherType, &u32, &u64, &real, &guid), MF_E_INVALIDTYPE);
        EXPECT_EQ(row.read(store.Get(), kAbsentKey, &u32, &u64, &real, &guid), MF_E_ATTRIBUTENOTFOUND);
    }
    // Tested apart from the table because GetUnknown takes an interface id and an object pointer,
    // which the shared signature has no place for.
    ComPtr<IUnknown> object;
    EXPECT_EQ(store->GetUnknown(kGuidKey, IID_PPV_ARGS(object.GetAddressOf())), MF_E_INVALIDTYPE);
    // A failed read leaves the caller's value alone.
    EXPECT_EQ(u32, 7u);
    EXPECT_EQ(length, 0u);
}

TEST(Attributes, SizeAndRatioPackTheFirstValueIntoTheHighHalf) {
    ComPtr<IMFMediaType> type;
    ASSERT_EQ(MFCreateMediaType(&type), S_OK);
    ASSERT_EQ(MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, 3840, 2160), S_OK);
    ASSERT_EQ(MFSetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, 24000, 1001), S_OK);
    UINT64 packed = 0;
    EXPECT_EQ(type->GetUINT64(MF_MT_FRAME_SIZE, &packed), S_OK);
    // 3840 is 0xF00 and fills the upper 32 bits; 2160 is 0x870 and fills the lower 32. Swapped
    // halves would give 0x0000087000000F00.
    EXPECT_EQ(packed, 0x00000F0000000870ull);
    UINT32 numerator = 0, denominator = 0;
    // The rate comes back as its two integers, so 24000 over 1001, about 23.976, suffers no
    // rounding.
    EXPECT_EQ(MFGetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, &numerator, &denominator), S_OK);
    EXPECT_EQ(numerator, 24000u);
    EXPECT_EQ(denominator, 1001u);
    // The aspect ratio was never set, and the helper passes on the store's not-found code instead
    // of supplying a default.
    EXPECT_EQ(MFGetAttributeSize(type.Get(), MF_MT_PIXEL_ASPECT_RATIO, &numerator, &denominator),
              MF_E_ATTRIBUTENOTFOUND);
}

TEST(Attributes, ItemsCopyAndGoThroughTaggedValues) {
    ComPtr<IMFAttributes> inner;
    ASSERT_EQ(MFCreateAttributes(&inner, 0), S_OK);
    const auto store = StoreWithEveryType(inner.Get());
    ComPtr<IMFAttributes> copy;
    ASSERT_EQ(MFCreateAttributes(&copy, 0), S_OK);
    ASSERT_EQ(copy->SetUINT32(kAbsentKey, 1), S_OK); // copying replaces what was there
    ASSERT_EQ(store->CopyAllItems(copy.Get()), S_OK);
    BOOL same = FALSE;
    // Matching all items also needs equal counts. Had kAbsentKey survived the copy, there would be
    // eight items against seven and the result would be FALSE.
    EXPECT_EQ(store->Compare(copy.Get(), MF_ATTRIBUTES_MATCH_ALL_ITEMS, &same), S_OK);
    EXPECT_TRUE(same);

    // Through PROPVARIANT and SetItem, in the store's order.
    ComPtr<IMFAttributes> rebuilt;
    ASSERT_EQ(MFCreateAttributes(&rebuilt, 0), S_OK);
    UINT32 count = 0;
    ASSERT_EQ(store->GetCount(&count), S_OK);
    // Fatal, because the loop and the out-of-range index after it both depend on exactly seven
    // items.
    ASSERT_EQ(count, 7u);
    for (UINT32 i = 0; i < count; ++i) {
        GUID key;
        PROPVARIANT value;
        ASSERT_EQ(store->GetItemByIndex(i, &key, &value), S_OK);
        // Not fatal, so that a failure here still reaches PropVariantClear, which frees the string
        // or blob memory or releases the object that the value holds.
        EXPECT_EQ(rebuilt->SetItem(key, value), S_OK);
        PropVariantClear(&value);
    }
    // Valid indices run from 0 to 6, so 7 is the first one past the end.
    EXPECT_EQ(store->GetItemByIndex(7, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(rebuilt->Compare(store.Get(), MF_ATTRIBUTES_MATCH_ALL_ITEMS, &same), S_OK);
    EXPECT_TRUE(same);
    GUID first;
    // The value pointer may be null when just the key is wanted. The key set first is still at
    // index 0, since the loop rebuilt the store in index order.
    ASSERT_EQ(rebuilt->GetItemByIndex(0, &first, nullptr), S_OK);
    EXPECT_EQ(first, kUint32Key);
}

TEST(Attributes, CompareFollowsTheMatchType) {
    // ours {A=1, B=2}; theirs as in each row.
    constexpr GUID kA = kUint32Key, kB = kUint64Key, kC = kDoubleKey;
    const struct {
        const char* name;
        std::vector<std::pair<GUID, UINT32>> theirs;
        // Expected results, one per match type. Intersection looks only at keys found on both
        // sides, so the disjoint row is TRUE with nothing to compare. Smaller checks the items of
        // the store with fewer: for {A=1} that is A alone, which matches, while for {C=3} ours has
        // no C and the result is FALSE.
        BOOL ours, their, all, intersection, smaller;
    } kCases[] = {
        {"equal", {{kA, 1}, {kB, 2}}, TRUE, TRUE, TRUE, TRUE, TRUE},
        {"theirs has more", {{kA, 1}, {kB, 2}, {kC, 3}}, TRUE, FALSE, FALSE, TRUE, TRUE},
        {"theirs has fewer", {{kA, 1}}, FALSE, TRUE, FALSE, TRUE, TRUE},
        {"one differs", {{kA, 1}, {kB, 5}}, FALSE, FALSE, FALSE, FALSE, FALSE},
        {"disjoint", {{kC, 3}}, FALSE, FALSE, FALSE, TRUE, FALSE},
    };
    ComPtr<IMFAttributes> ours;
    ASSERT_EQ(MFCreateAttributes(&ours, 2), S_OK);
    ours->SetUINT32(kA, 1);
    ours->SetUINT32(kB, 2);
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        // A new store for each row, so that items from the row before can't leak into the
        // comparison.
        ComPtr<IMFAttributes> theirs;
        ASSERT_EQ(MFCreateAttributes(&theirs, 3), S_OK);
        for (const auto& [key, value] : row.theirs) theirs->SetUINT32(key, value);
        const std::pair<MF_ATTRIBUTES_MATCH_TYPE, BOOL> kExpected[] = {
            {MF_ATTRIBUTES_MATCH_OUR_ITEMS, row.ours},  {MF_ATTRIBUTES_MATCH_THEIR_ITEMS, row.their},
            {MF_ATTRIBUTES_MATCH_ALL_ITEMS, row.all},   {MF_ATTRIBUTES_MATCH_INTERSECTION, row.intersection},
            {MF_ATTRIBUTES_MATCH_SMALLER, row.smaller},
        };
        for (const auto& [match, expected] : kExpected) {
            // Neither TRUE nor FALSE, so a Compare that succeeded without writing its result would
            // be caught.
            BOOL result = 2;
            EXPECT_EQ(ours->Compare(theirs.Get(), match, &result), S_OK);
            EXPECT_EQ(result, expected) << "match type " << match;
        }
    }
}

TEST(MediaTypes, IsEqualTellsWhichPartsDiffer) {
    // Builds a video type with a major type, a subtype and a frame size of the given width by
    // 1080, and no user data.
    auto make = [](const GUID& subtype, UINT32 width) {
        ComPtr<IMFMediaType> type;
        EXPECT_EQ(MFCreateMediaType(&type), S_OK);
        type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        type->SetGUID(MF_MT_SUBTYPE, subtype);
        MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, width, 1080);
        return type;
    };
    const auto p010 = make(MFVideoFormat_P010, 1920);
    constexpr DWORD kAll = MF_MEDIATYPE_EQUAL_MAJOR_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_TYPES |
                           MF_MEDIATYPE_EQUAL_FORMAT_DATA | MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;
    const struct {
        const char* name;
        ComPtr<IMFMediaType> other;
        // S_FALSE is a success code too, so the result is compared exactly; SUCCEEDED could not
        // tell equal from different.
        HRESULT result;
        // The parts that still match. Another width clears the format data bit alone, while
        // another subtype clears both the format type and format data bits. User data stays equal
        // because neither side has it.
        DWORD flags;
    } kCases[] = {
        {"same items", make(MFVideoFormat_P010, 1920), S_OK, kAll},
        {"other size", make(MFVideoFormat_P010, 1280), S_FALSE, kAll & ~MF_MEDIATYPE_EQUAL_FORMAT_DATA},
        {"other subtype", make(MFVideoFormat_NV12, 1920), S_FALSE,
         MF_MEDIATYPE_EQUAL_MAJOR_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        DWORD flags = 0;
        EXPECT_EQ(p010->IsEqual(row.other.Get(), &flags), row.result);
        EXPECT_EQ(flags, row.flags);
    }
    GUID major{};
    EXPECT_EQ(p010->GetMajorType(&major), S_OK);
    EXPECT_EQ(major, MFMediaType_Video);
}

TEST(MediaTypes, SubtypesCarryTheirFourCharacterCodes) {
    // The media-type base GUID with the code in its first field, as registered for these formats.
    EXPECT_EQ(MFVideoFormat_NV12, platform_guid::Parse("3231564E-0000-0010-8000-00AA00389B71"));
    // The first field is read low byte first: 50 30 31 30 in hexadecimal spells P010.
    EXPECT_EQ(MFVideoFormat_P010, platform_guid::Parse("30313050-0000-0010-8000-00AA00389B71"));
    // The same scheme for the major type: 76 69 64 73 spells vids.
    EXPECT_EQ(MFMediaType_Video, platform_guid::Parse("73646976-0000-0010-8000-00AA00389B71"));
}

} // namespace
