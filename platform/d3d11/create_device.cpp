/*
 * Makes a Direct3D 11 device for the machine that GraphicsMachine describes. Both interface
 * pointers are cleared first, so a failure at a later step leaves them null; then come the
 * argument checks, the choice of a feature level, the choice between hardware and software
 * rendering, and the creation of the Gpu. The last steps balance the device's count so that the
 * caller owns one reference for each interface it asked for.
 */
#include <algorithm>

#include "platform/d3d11/device.h"

using namespace platform::d3d11;
using platform::machine::Adapter;
using platform::machine::GraphicsCall;
using platform::machine::GraphicsMachine;

namespace {

// The levels that the layer's devices reach: all that Direct3D 11.1 defines.
constexpr D3D_FEATURE_LEVEL kHighestLevel = D3D_FEATURE_LEVEL_11_1;
// 11_1 is not in this list, so a caller that passes no list of its own gets 11_0.
constexpr D3D_FEATURE_LEVEL kDefaultLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
                                                D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};
constexpr D3D_FEATURE_LEVEL kKnownLevels[] = {D3D_FEATURE_LEVEL_9_1,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_3,
                                              D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_11_0,
                                              D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_12_0, D3D_FEATURE_LEVEL_12_1};

} // namespace

extern "C" HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software,
                                            UINT flags, const D3D_FEATURE_LEVEL* featureLevels, UINT levelCount,
                                            UINT sdkVersion, ID3D11Device** device, D3D_FEATURE_LEVEL* reached,
                                            ID3D11DeviceContext** context) {
    if (device) *device = nullptr;
    if (context) *context = nullptr;
    if (HRESULT hr = InjectedFailure(GraphicsCall::CreateDevice); FAILED(hr)) return hr;
    // An adapter comes with the unknown driver type only, and a software rasterizer needs its module.
    if ((adapter && driverType != D3D_DRIVER_TYPE_UNKNOWN) || (!adapter && driverType == D3D_DRIVER_TYPE_UNKNOWN) ||
        (driverType == D3D_DRIVER_TYPE_SOFTWARE && !software) || sdkVersion != D3D11_SDK_VERSION ||
        (featureLevels && levelCount == 0))
        return E_INVALIDARG;
    const D3D_FEATURE_LEVEL* levels = featureLevels ? featureLevels : kDefaultLevels;
    const UINT count = featureLevels ? levelCount : UINT(std::size(kDefaultLevels));
    // One unknown value rejects the whole list, even when an earlier entry would do.
    for (UINT i = 0; i < count; ++i)
        if (std::find(std::begin(kKnownLevels), std::end(kKnownLevels), levels[i]) == std::end(kKnownLevels))
            return E_INVALIDARG;
    // The caller's order decides, not the highest value: {12_1, 11_1, 11_0} gives 11_1, {10_0,
    // 11_0} gives 10_0, and {12_0} alone leaves nothing to pick.
    const D3D_FEATURE_LEVEL* level =
        std::find_if(levels, levels + count, [](D3D_FEATURE_LEVEL l) { return l <= kHighestLevel; });
    if (level == levels + count) return DXGI_ERROR_UNSUPPORTED;

    const Adapter described = GraphicsMachine().adapter;
    bool softwareOnly;
    switch (driverType) {
    case D3D_DRIVER_TYPE_HARDWARE:
    case D3D_DRIVER_TYPE_UNKNOWN: softwareOnly = described == Adapter::CpuDriver; break;
    case D3D_DRIVER_TYPE_WARP: softwareOnly = true; break;
    default: return DXGI_ERROR_UNSUPPORTED; // no reference, null or foreign software rasterizer here
    }
    if (described == Adapter::None) return DXGI_ERROR_UNSUPPORTED;

    std::shared_ptr<Gpu> gpu;
    if (HRESULT hr = Gpu::Create(softwareOnly, &gpu); FAILED(hr)) return hr;
    if (reached) *reached = *level;
    // A caller that only probes still learns the level, and gpu is let go on return.
    if (!device && !context) return S_FALSE;
    const bool video = GraphicsMachine().videoProcessor && described == Adapter::Gpu;
    // A new device starts with a count of 1, and handing out the context adds another.
    auto* made = new Device(std::move(gpu), *level, video);
    if (context) made->GetImmediateContext(context);
    if (device) {
        *device = made;
    } else {
        // Drops the count from 2 to 1.
        made->Release(); // the context holds the device
    }
    return S_OK;
}
