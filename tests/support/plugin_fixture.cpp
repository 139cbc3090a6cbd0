/*
 * Loads the plugin library once per test program and gives each test a known graphics setup to run
 * it in. SetUp selects the CPU driver with validation on and attaches the debugger whose output
 * Logged searches; TearDown detaches it and fails the test if validation messages are left. The
 * helpers build what a test passes to the transform: the transform itself, a device manager and
 * media types.
 */
#include "tests/support/plugin_fixture.h"

#include <dlfcn.h>
#include <unistd.h>

#include <d3d11.h>

#include "platform/machine.h"

namespace plugin_test {

namespace {

// The library lies in lib/ beside the test programs' bin/.
std::string LibraryPath() {
    char self[4096] = {};
    // readlink does not end the string with a null, so the path is built from the returned length;
    // a failure gives an empty path.
    ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string path(self, length > 0 ? static_cast<size_t>(length) : 0);
    // A program at /x/bin/tests gives /x/bin, and so /x/bin/../lib/SpectranePlugin.so.
    path = path.substr(0, path.find_last_of('/'));
    return path + "/../lib/SpectranePlugin.so";
}

} // namespace

PluginLibrary& PluginLibrary::Get() {
    static PluginLibrary library = [] {
        PluginLibrary loaded;
        // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the
        // load with a message instead of stopping a later test. The module is never closed, which
        // keeps the entry points below valid for every test.
        void* module = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            loaded.error = dlerror();
            return loaded;
        }
        loaded.getActivationFactory =
            reinterpret_cast<GetActivationFactoryFn>(dlsym(module, "DllGetActivationFactory"));
        loaded.getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(module, "DllGetClassObject"));
        return loaded;
    }();
    return library;
}

void PluginTest::SetUp() {
    auto& graphics = platform::machine::GraphicsMachine();
    graphics.adapter = platform::machine::Adapter::CpuDriver;
    graphics.validation = true;
    platform::machine::ResetGraphicsCalls();
    platform::machine::AttachDebugger();
    // A failed load surfaces here, in each test, with the text that dlerror gave; an entry point
    // that was not found is null and stops the test as well.
    ASSERT_TRUE(PluginLibrary::Get().getActivationFactory) << PluginLibrary::Get().error;
    ASSERT_TRUE(PluginLibrary::Get().getClassObject);
}

void PluginTest::TearDown() {
    platform::machine::DetachDebugger();
    platform::machine::ResetGraphicsCalls();
    EXPECT_TRUE(platform::machine::TakeValidationMessages().empty());
}

ComPtr<IMFTransform> PluginTest::Activate() {
    HString name(kClassName);
    ComPtr<IActivationFactory> factory;
    EXPECT_EQ(PluginLibrary::Get().getActivationFactory(name.Get(), &factory), S_OK);
    ComPtr<IInspectable> instance;
    ComPtr<IMFTransform> transform;
    // The transform stays null when the factory, the activation or the interface query fails, and
    // the expectation below reports it.
    if (factory && SUCCEEDED(factory->ActivateInstance(&instance))) instance.As(&transform);
    EXPECT_TRUE(transform);
    return transform;
}

ComPtr<IMFDXGIDeviceManager> PluginTest::MakeDeviceManager() {
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    D3D_FEATURE_LEVEL level{};
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                                &level, &context),
              S_OK);
    UINT token = 0;
    ComPtr<IMFDXGIDeviceManager> manager;
    EXPECT_EQ(MFCreateDXGIDeviceManager(&token, &manager), S_OK);
    if (manager && device) {
        // The manager accepts a device only with the token it handed out when it was created.
        EXPECT_EQ(manager->ResetDevice(device.Get(), token), S_OK);
    }
    return manager;
}

// Counts lines, not occurrences: a line that holds the text twice adds one.
size_t PluginTest::Logged(std::string_view text) const {
    size_t count = 0;
    for (const std::string& line : platform::machine::DebuggerOutput()) {
        if (line.find(text) != std::string::npos) ++count;
    }
    return count;
}

ComPtr<IMFMediaType> VideoType(REFGUID subtype, UINT32 width, UINT32 height) {
    ComPtr<IMFMediaType> type;
    EXPECT_EQ(MFCreateMediaType(&type), S_OK);
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, subtype);
    // With both sizes 0 the type carries no frame size at all, which differs from carrying a size
    // of 0 x 0.
    if (width || height) MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, width, height);
    return type;
}

} // namespace plugin_test
