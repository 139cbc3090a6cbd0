// Media types: attribute stores whose MF_MT_ keys describe a stream.
#include <mfapi.h>

#include "platform/media/attribute_store.h"
#include "platform/media/com_object.h"

namespace platform::media {
namespace {

// Describes a stream by its attributes and compares two such descriptions. IsEqual builds its
// flags from KeyEqual for single keys and FormatDataEqual for the item list. Both helpers go
// through the interface's attribute calls, so the other type need not be a MediaType.
class MediaType final : public ComObject<AttributesOf<IMFMediaType>> {
public:
    HRESULT STDMETHODCALLTYPE GetMajorType(GUID* majorType) override {
        if (!majorType) return E_POINTER;
        return attributes_.GetAs(MF_MT_MAJOR_TYPE, majorType);
    }
    HRESULT STDMETHODCALLTYPE IsEqual(IMFMediaType* other, DWORD* flags) override;

protected:
    void* Find(REFIID riid) override {
        if (riid == __uuidof(IMFMediaType) || riid == __uuidof(IMFAttributes)) return static_cast<IMFMediaType*>(this);
        return nullptr;
    }
};

// Equal when both lack the key or both hold the same value.
bool KeyEqual(IMFMediaType* a, IMFMediaType* b, REFGUID key) {
    PROPVARIANT value;
    PropVariantInit(&value);
    // GetItem fills value with data that PropVariantClear must release; a failed call leaves the
    // variant as initialised, which is fine to clear.
    const bool inA = SUCCEEDED(a->GetItem(key, &value));
    MF_ATTRIBUTE_TYPE type;
    const bool inB = SUCCEEDED(b->GetItemType(key, &type));
    BOOL same = FALSE;
    if (inA && inB) b->CompareItem(key, value, &same);
    PropVariantClear(&value);
    // Missing from both gives true, present in one gives false, and present in both leaves it to
    // CompareItem.
    return inA == inB && (!inA || same);
}

// The format data: every item but the user data, compared both ways.
bool FormatDataEqual(IMFMediaType* a, IMFMediaType* b) {
    // One direction would miss keys that only the other type has: {X} against {X, Y} differs only
    // when the second list is walked.
    for (auto [from, in] : {std::pair{a, b}, std::pair{b, a}}) {
        UINT32 count = 0;
        from->GetCount(&count);
        for (UINT32 i = 0; i < count; ++i) {
            GUID key;
            // An index that can no longer be read, as when an item was removed after the count,
            // counts as a difference.
            if (FAILED(from->GetItemByIndex(i, &key, nullptr))) return false;
            if (key != MF_MT_USER_DATA && !KeyEqual(from, in, key)) return false;
        }
    }
    return true;
}

// The flags overlap: a different subtype clears the format-type flag and the format-data flag,
// since the subtype is also an item of the list. S_FALSE is a success code, so SUCCEEDED does not
// tell equal from unequal.
HRESULT MediaType::IsEqual(IMFMediaType* other, DWORD* flags) {
    if (!other || !flags) return E_POINTER;
    *flags = 0;
    if (KeyEqual(this, other, MF_MT_MAJOR_TYPE)) *flags |= MF_MEDIATYPE_EQUAL_MAJOR_TYPES;
    if (KeyEqual(this, other, MF_MT_SUBTYPE)) *flags |= MF_MEDIATYPE_EQUAL_FORMAT_TYPES;
    if (FormatDataEqual(this, other)) *flags |= MF_MEDIATYPE_EQUAL_FORMAT_DATA;
    if (KeyEqual(this, other, MF_MT_USER_DATA)) *flags |= MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;
    constexpr DWORD kAll = MF_MEDIATYPE_EQUAL_MAJOR_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_TYPES |
                           MF_MEDIATYPE_EQUAL_FORMAT_DATA | MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;
    return *flags == kAll ? S_OK : S_FALSE;
}

} // namespace
} // namespace platform::media

HRESULT WINAPI MFCreateMediaType(IMFMediaType** mediaType) {
    return platform::media::Hand<IMFMediaType>(new platform::media::MediaType, mediaType);
}
