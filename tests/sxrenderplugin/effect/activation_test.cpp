// Activation through both exports, and what the new object offers.
#include <mfidl.h>
#include <weakreference.h>
#include <windows.media.h>

#include <algorithm>

#include "platform/machine/debugger.h"

#include "tests/support/plugin_fixture.h"

namespace plugin_test {
namespace {

using ActivationTest = PluginTest;

TEST_F(ActivationTest, ActivationFactoryIsFoundByTheExactClassNameOnly) {
    struct Case {
        std::wstring name;
        HRESULT expected;
    } cases[] = {
        {L"SpectranePlugin.RendererEffect", S_OK},
        {L"", E_INVALIDARG},
        {std::wstring(L"SpectranePlugin.RendererEffect\0x", 32), E_INVALIDARG},
        {L"SpectranePlugin.RendererEffec", CLASS_E_CLASSNOTAVAILABLE},
        {L"SpectranePlugin.RendererEffect2", CLASS_E_CLASSNOTAVAILABLE},
        {L"spectraneplugin.renderereffect", CLASS_E_CLASSNOTAVAILABLE},
    };
    platform::machine::AttachDebugger();
    for (const Case& c : cases) {
        const size_t logged = platform::machine::DebuggerOutput().size();
        HString name(c.name);
        ComPtr<IActivationFactory> factory;
        EXPECT_EQ(PluginLibrary::Get().getActivationFactory(name.Get(), &factory), c.expected)
            << std::string(c.name.begin(), c.name.end());
        EXPECT_EQ(factory != nullptr, c.expected == S_OK);
        // A refused name is originated as an error of the argument, by its name.
        const std::vector<std::string> lines = platform::machine::DebuggerOutput(logged);
        const bool originated =
            std::find(lines.begin(), lines.end(), "Error 0x80070057: activatibleClassId\r\n") != lines.end();
        EXPECT_EQ(originated, c.expected == E_INVALIDARG) << std::string(c.name.begin(), c.name.end());
    }
    platform::machine::DetachDebugger();
}

TEST_F(ActivationTest, ClassFactoryMakesTheTransformAndRefusesAggregation) {
    ComPtr<IClassFactory> factory;
    const GUID other = platform_guid::Parse("F1BF74F0-65F4-4F47-925C-E8B564A9A87F");
    EXPECT_EQ(PluginLibrary::Get().getClassObject(other, IID_PPV_ARGS(&factory)), CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(PluginLibrary::Get().getClassObject(kClassId, IID_PPV_ARGS(&factory)), S_OK);

    ComPtr<IMFTransform> outer = Activate();
    ComPtr<IMFTransform> aggregated;
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_PPV_ARGS(&aggregated)), CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(aggregated);

    ComPtr<IMFTransform> transform;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&transform)), S_OK);
    DWORD inputs = 0;
    DWORD outputs = 0;
    EXPECT_EQ(transform->GetStreamCount(&inputs, &outputs), S_OK);
    EXPECT_EQ(inputs, 1u);
    EXPECT_EQ(outputs, 1u);
}

TEST_F(ActivationTest, ObjectNamesItsClassAndAnswersForItsSevenInterfaces) {
    ComPtr<IMFTransform> transform = Activate();
    ComPtr<IInspectable> inspectable;
    ASSERT_EQ(transform.As(&inspectable), S_OK);

    HSTRING className = nullptr;
    ASSERT_EQ(inspectable->GetRuntimeClassName(&className), S_OK);
    EXPECT_EQ(std::wstring(WindowsGetStringRawBuffer(className, nullptr)), kClassName);
    WindowsDeleteString(className);
    TrustLevel trust = FullTrust;
    EXPECT_EQ(inspectable->GetTrustLevel(&trust), S_OK);
    EXPECT_EQ(trust, BaseTrust);

    const IID expected[] = {
        __uuidof(ABI::Windows::Media::IMediaExtension),
        __uuidof(IWeakReferenceSource),
        __uuidof(IMFVideoProcessorControl),
        __uuidof(IMFVideoProcessorControl2),
        __uuidof(IMFVideoProcessorControl3),
        __uuidof(IMFTransform),
        __uuidof(IMFVideoRendererEffectControl),
    };
    ULONG count = 0;
    IID* iids = nullptr;
    ASSERT_EQ(inspectable->GetIids(&count, &iids), S_OK);
    ASSERT_EQ(count, std::size(expected));
    ComPtr<IUnknown> identity;
    ASSERT_EQ(transform.As(&identity), S_OK);
    for (ULONG i = 0; i < count; ++i) {
        EXPECT_EQ(iids[i], expected[i]) << i;
        ComPtr<IUnknown> answer;
        EXPECT_EQ(transform->QueryInterface(iids[i], reinterpret_cast<void**>(answer.GetAddressOf())), S_OK) << i;
        ComPtr<IUnknown> sameObject;
        answer.As(&sameObject);
        EXPECT_EQ(sameObject.Get(), identity.Get()) << i;
    }
    CoTaskMemFree(iids);

    ComPtr<IMFVideoProcessorControl3> control;
    ASSERT_EQ(transform.As(&control), S_OK);
    EXPECT_EQ(control->SetMirror(MIRROR_HORIZONTAL), E_NOTIMPL);
    ComPtr<IMFAttributes> none;
    EXPECT_EQ(transform->GetInputStreamAttributes(0, &none), E_NOTIMPL);
}

TEST_F(ActivationTest, InitialisationPublishesTheTransformAttributes) {
    ComPtr<IMFTransform> transform = Activate();
    ComPtr<IMFAttributes> attributes;
    ASSERT_EQ(transform->GetAttributes(&attributes), S_OK);
    EXPECT_EQ(MFGetAttributeUINT32(attributes.Get(), MF_SA_D3D_AWARE, 0), 1u);
    EXPECT_EQ(MFGetAttributeUINT32(attributes.Get(), MF_SA_D3D11_AWARE, 0), 1u);
    wchar_t name[32] = {};
    UINT32 length = 0;
    ASSERT_EQ(attributes->GetString(MF_VIDEO_RENDERER_EFFECT_APP_SERVICE_NAME, name, 32, &length), S_OK);
    EXPECT_EQ(std::wstring(name), L"sxappservice");
    // Each Set of the initialisation is announced by name.
    EXPECT_EQ(Logged("Attribute MF_SA_D3D_AWARE changed"), 1u);
    EXPECT_EQ(Logged("Attribute MF_SA_D3D11_AWARE changed"), 1u);
    EXPECT_EQ(Logged("Attribute MF_VIDEO_RENDERER_EFFECT_APP_SERVICE_NAME changed"), 1u);

    // A Set of a key without a name is announced by its registry text; deleting announces nothing.
    const GUID unnamed = platform_guid::Parse("0123ABCD-0000-1111-2222-333344445555");
    EXPECT_EQ(attributes->SetUINT32(unnamed, 7), S_OK);
    EXPECT_EQ(Logged("Attribute {0123ABCD-0000-1111-2222-333344445555} changed"), 1u);
    size_t before = Logged(" changed");
    EXPECT_EQ(attributes->DeleteItem(unnamed), S_OK);
    EXPECT_EQ(Logged(" changed"), before);
}

TEST_F(ActivationTest, WeakReferenceResolvesOnlyWhileTheObjectLives) {
    ComPtr<IMFTransform> transform = Activate();
    ComPtr<IWeakReferenceSource> source;
    ASSERT_EQ(transform.As(&source), S_OK);
    ComPtr<IWeakReference> weak;
    ASSERT_EQ(source->GetWeakReference(&weak), S_OK);
    source.Reset();

    ComPtr<IInspectable> resolved;
    EXPECT_EQ(weak->Resolve(__uuidof(IInspectable), &resolved), S_OK);
    EXPECT_TRUE(resolved);
    resolved.Reset();
    transform.Reset();
    EXPECT_EQ(weak->Resolve(__uuidof(IInspectable), &resolved), S_OK);
    EXPECT_FALSE(resolved);
}

} // namespace
} // namespace plugin_test
