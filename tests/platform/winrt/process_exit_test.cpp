// The runtime's background threads while the process ends. On Windows every other thread has stopped before
// anything is torn down; here the layer's threads run on through the static destructors, so the described
// machine they read must still be whole then.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <thread>

#include <roapi.h>
#include <windows.devices.display.h>
#include <winstring.h>
#include <wrl/client.h>

#include "platform/machine.h"

namespace {

namespace monitors = ABI::Windows::Devices::Display;
using Microsoft::WRL::ComPtr;

constexpr char kPanelPath[] = "\\\\?\\DISPLAY#NRV0B2D#4&1&UID0#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
constexpr wchar_t kPanelPathWide[] = L"\\\\?\\DISPLAY#NRV0B2D#4&1&UID0#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

// Exit statuses of the child that say which step went wrong.
constexpr int kNoFactory = 3;
constexpr int kNotStarted = 4;
constexpr int kWrongMonitor = 5;

ComPtr<monitors::IDisplayMonitorStatics> MonitorStatics() {
    HSTRING name = nullptr;
    WindowsCreateString(RuntimeClass_Windows_Devices_Display_DisplayMonitor,
                        static_cast<UINT32>(wcslen(RuntimeClass_Windows_Devices_Display_DisplayMonitor)), &name);
    ComPtr<monitors::IDisplayMonitorStatics> statics;
    const HRESULT hr = RoGetActivationFactory(name, __uuidof(monitors::IDisplayMonitorStatics), &statics);
    WindowsDeleteString(name);
    return SUCCEEDED(hr) ? statics : nullptr;
}

// Looks the panel up the way the effect does, from a background thread of the runtime, and waits for the
// answer. Run from an exit handler, it stands for a lookup that the end of the process overtakes.
void LookUpThePanel() {
    ComPtr<monitors::IDisplayMonitorStatics> statics = MonitorStatics();
    if (!statics) std::_Exit(kNoFactory);
    HSTRING id = nullptr;
    WindowsCreateString(kPanelPathWide, static_cast<UINT32>(std::size(kPanelPathWide) - 1), &id);
    ComPtr<monitors::DisplayMonitorOperation> operation;
    const HRESULT hr = statics->FromInterfaceIdAsync(id, &operation);
    WindowsDeleteString(id);
    if (FAILED(hr) || !operation) std::_Exit(kNotStarted);

    ComPtr<monitors::IDisplayMonitor> monitor;
    HRESULT result = E_ILLEGAL_METHOD_CALL;
    while ((result = operation->GetResults(&monitor)) == E_ILLEGAL_METHOD_CALL) std::this_thread::yield();

    auto kind = monitors::DisplayMonitorConnectionKind::DisplayMonitorConnectionKind_Virtual;
    boolean spectrane = 0;
    ComPtr<monitors::IDisplayMonitor2> monitor2;
    if (FAILED(result) || !monitor || FAILED(monitor->get_ConnectionKind(&kind)) || FAILED(monitor.As(&monitor2)) ||
        FAILED(monitor2->get_IsSpectraneSupportedInHdrMode(&spectrane))) {
        std::_Exit(kWrongMonitor);
    }
    if (kind != monitors::DisplayMonitorConnectionKind::DisplayMonitorConnectionKind_Internal || !spectrane)
        std::_Exit(kWrongMonitor);
}

// Describes the panel and ends the process with a lookup still to come. Every record that the lookup reads is
// first touched here, after the handler is registered, so that it would be torn down before the handler runs.
[[noreturn]] void EndWithALookupPending() {
    std::atexit(&LookUpThePanel);
    platform::machine::Monitors() = {{kPanelPath, platform::machine::MakeEdid("NRV", 0x0B2D), true}};
    platform::machine::SetMonitorSupportsSpectrane(kPanelPath, true);
    platform::machine::SetInternalDisplayColour(platform::machine::InternalDisplayColour());
    std::exit(0);
}

TEST(ProcessExit, AMonitorLookupFindsTheMachineWholeWhileTheProcessEnds) {
    // A child started afresh, so that the machine's records are first made inside it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(EndWithALookupPending(), ::testing::ExitedWithCode(0), "");
}

} // namespace
