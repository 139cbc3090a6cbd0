#pragma once

// Loads the built plug-in library the way the pipeline does, and reaches it only through its two exports and
// the interfaces they hand out.
#include <string>
#include <string_view>
#include <vector>

#include <activation.h>
#include <mfapi.h>
#include <mftransform.h>
#include <objbase.h>
#include <winstring.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

namespace plugin_test {

using Microsoft::WRL::ComPtr;

using GetActivationFactoryFn = HRESULT (*)(HSTRING, IActivationFactory**);
using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

// The plug-in library, loaded once per test program.
struct PluginLibrary {
    static PluginLibrary& Get();
    GetActivationFactoryFn getActivationFactory = nullptr;
    GetClassObjectFn getClassObject = nullptr;
    std::string error;
};

class HString {
public:
    explicit HString(std::wstring_view text) {
        WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &m_string);
    }
    ~HString() { WindowsDeleteString(m_string); }
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;
    HSTRING Get() const { return m_string; }

private:
    HSTRING m_string = nullptr;
};

inline constexpr wchar_t kClassName[] = L"SpectranePlugin.RendererEffect";
inline constexpr GUID kClassId = platform_guid::Parse("F1BF74F0-65F4-4F47-925C-E8B564A9A87E");

// A transform on the CPU driver, with a debugger attached that keeps every log line.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new transform through the activation factory.
    ComPtr<IMFTransform> Activate();
    // A device manager that holds a new device of the machine.
    ComPtr<IMFDXGIDeviceManager> MakeDeviceManager();
    // How many log lines so far contain the text.
    size_t Logged(std::string_view text) const;
};

// A video type of the subtype and size; a size of 0x0 sets none.
ComPtr<IMFMediaType> VideoType(REFGUID subtype, UINT32 width, UINT32 height);

} // namespace plugin_test
