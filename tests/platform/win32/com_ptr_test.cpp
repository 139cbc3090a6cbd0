/*
 * Checks the reference counting of ComPtr with an object that exposes its count, and the parsing
 * of GUIDs from text. The counted objects live on the stack, so the expected numbers include one
 * reference that belongs to the test.
 */
#include <windows.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

using Microsoft::WRL::ComPtr;

namespace {

// Adds no methods; it exists to have an interface id other than that of IUnknown.
struct ICounted : IUnknown {};
SPX_DEFINE_UUID(ICounted, "6B2F54A1-0C3D-4E5F-8A9B-0123456789AB");

// A COM object whose reference count the test can read.
class Counted final : public ICounted {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(ICounted)) {
            *object = static_cast<ICounted*>(this);
            // A successful query hands out a new reference, which the caller must release.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Never deletes, as the object is a local variable. A count back at 1 means that the pointers
    // have let go.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    ULONG refs = 1;
};

TEST(ComPtr, KeepsExactlyOneReferencePerOwner) {
    Counted object;
    {
        ComPtr<ICounted> a(&object);
        EXPECT_EQ(object.refs, 2u);
        ComPtr<ICounted> b = a;
        EXPECT_EQ(object.refs, 3u);
        // Moving hands over b's reference, so the count stays at 3.
        ComPtr<ICounted> c = std::move(b);
        EXPECT_EQ(object.refs, 3u);
        ComPtr<IUnknown> unknown;
        ASSERT_EQ(a.As(&unknown), S_OK);
        // The test's own reference plus a, c and unknown.
        EXPECT_EQ(object.refs, 4u);
        c.Reset();
        EXPECT_EQ(object.refs, 3u);
    }
    EXPECT_EQ(object.refs, 1u);
}

TEST(ComPtr, ServesAsTheOutArgumentOfIidPpvArgs) {
    Counted object;
    ComPtr<IUnknown> source(static_cast<ICounted*>(&object));
    ComPtr<ICounted> target;
    // The macro takes the interface id from the pointer's type, so id and target can't disagree.
    ASSERT_EQ(source->QueryInterface(IID_PPV_ARGS(&target)), S_OK);
    EXPECT_EQ(target.Get(), &object);
    ICounted* raw = nullptr;
    ASSERT_EQ(source->QueryInterface(IID_PPV_ARGS(&raw)), S_OK);
    // A raw pointer doesn't release by itself. What remains is the object's own reference, source
    // and target: 3.
    raw->Release();
    EXPECT_EQ(object.refs, 3u);
}

TEST(Guid, ParsesRegistryFormAndComparesByValue) {
    constexpr GUID g = platform_guid::Parse("F1BF74F0-65F4-4F47-925C-E8B564A9A87E");
    EXPECT_EQ(g.Data1, 0xF1BF74F0u);
    EXPECT_EQ(g.Data2, 0x65F4u);
    EXPECT_EQ(g.Data3, 0x4F47u);
    // Data4 holds the last two groups byte by byte in written order, from 92 to 7E, whereas the
    // first three groups are read as whole numbers.
    EXPECT_EQ(g.Data4[0], 0x92u);
    EXPECT_EQ(g.Data4[7], 0x7Eu);
    EXPECT_NE(g, __uuidof(IUnknown));
    EXPECT_TRUE(IsEqualIID(__uuidof(ICounted), platform_guid::Parse("6B2F54A1-0C3D-4E5F-8A9B-0123456789AB")));
}

} // namespace
