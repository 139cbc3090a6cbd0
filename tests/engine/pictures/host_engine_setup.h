#pragma once

// The engine as the effect sets it up for a stream: the output kinds it offers, the target display it derives
// from the display's colour information, and the parameters it writes before the first commit. Pictures made
// this way are the pictures the effect shows.
#include <array>
#include <cstdint>
#include <string>

#include <d3d11.h>

#include "engine/controller/spx_controller.h"

namespace pictures_test {

// The effect's output types, in its offer order, by the names the player gives them.
struct OutputKind {
    const char* name;
    DXGI_FORMAT format;
    uint32_t transfer; // MFVideoTransferFunction
};
constexpr uint32_t kTransferLinear = 1, kTransferSrgb = 7, kTransferPq = 15, kTransferLinearRelative = 17;
constexpr OutputKind kOutputKinds[] = {
    {"sdr10", DXGI_FORMAT_R10G10B10A2_UNORM, kTransferSrgb},
    {"half", DXGI_FORMAT_R16G16B16A16_FLOAT, kTransferLinear},
    {"pq10", DXGI_FORMAT_R10G10B10A2_UNORM, kTransferPq},
    {"sdr8", DXGI_FORMAT_B8G8R8A8_UNORM, kTransferSrgb},
    {"half-relative", DXGI_FORMAT_R16G16B16A16_FLOAT, kTransferLinearRelative},
};
// Null for a name that is not one of them.
const OutputKind* FindOutputKind(const std::string& name);

// The display's advanced colour information, as Windows reports it for the internal panel.
struct DisplayInfo {
    float peak = 300, minimum = 0.005f;
    std::array<float, 8> primaries = {0.680f, 0.320f, 0.265f, 0.690f, 0.150f, 0.060f, 0.3127f, 0.329f};
};

// The video processor's table path, when the GPU offers it: the sizes its probe found.
struct VideoLutPath {
    uint32_t size1D = 0, size3D = 0;
};

struct StreamSetup {
    OutputKind output = kOutputKinds[3];
    DisplayInfo display;
    int64_t sampleDuration = 416'666; // 100 ns units; 24 frames a second
    const VideoLutPath* videoLuts = nullptr;
};

// Stages the effect's parameters for an internal display with no colour profile and no light sensor, commits
// them and creates the generators.
void SetUpAsEffect(spx::SpxControllerBase& controller, const StreamSetup& setup);

} // namespace pictures_test
