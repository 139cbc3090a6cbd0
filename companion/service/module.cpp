// The activation factory through which the runtime creates the background service for each client.
#include "companion/service/SXServiceMain.h"

namespace {

struct SXServiceMainFactory : winrt::implements<SXServiceMainFactory, winrt::Windows::Foundation::IActivationFactory> {
    winrt::Windows::Foundation::IInspectable ActivateInstance() override {
        return winrt::make<SXAppService::SXServiceMain>();
    }
};

} // namespace

extern "C" int32_t DllGetActivationFactory(void* classId, void** factory) noexcept {
    try {
        *factory = nullptr;
        if (winrt::hstring_from_abi(classId) != L"SXAppService.SXServiceMain") return CLASS_E_CLASSNOTAVAILABLE;
        *factory = winrt::detach_abi(winrt::make<SXServiceMainFactory>());
        return S_OK;
    } catch (...) {
        return winrt::to_hresult();
    }
}
