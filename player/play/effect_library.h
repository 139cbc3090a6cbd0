#pragma once

// The plug-in library, loaded as the video pipeline loads it, and the effect activated through its
// activation factory. Nothing else of the library is reached.
#include <string>

#include <mftransform.h>
#include <wrl/client.h>

namespace player {

// A call of the effect, or of the platform on its behalf, that failed; the player ends with it.
struct EffectFailure {
    std::string call;
    HRESULT code;
};

// Throws EffectFailure when the call failed.
void Check(HRESULT code, const char* call);

// Loads lib/SpectranePlugin.so beside the program's bin/ and activates "SpectranePlugin.RendererEffect".
Microsoft::WRL::ComPtr<IMFTransform> ActivateEffect();

} // namespace player
