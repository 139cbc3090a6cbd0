#pragma once

// The graphics hardware of the described machine, and the Direct3D failures that tests inject.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::machine {

enum class Adapter {
    Gpu,       // the machine's GPU; the CPU driver stands in when the computer has none
    CpuDriver, // only the software adapter, as on a machine without a display driver
    None,      // no adapter at all: every device creation fails
};

struct Graphics {
    Adapter adapter = Adapter::Gpu;
    // The vendor's video processor with its LUT extension; only with Adapter::Gpu.
    bool videoProcessor = false;
    // The Vulkan validation layer under every device made from now on; its messages are collected.
    // Switched on by SPECTRANE_VULKAN_VALIDATION=1 as well.
    bool validation = false;
    // The immediate context's hardware-protection interface (ID3D11DeviceContext3); without it the context
    // refuses to be asked for that interface, as a runtime without protected playback does.
    bool hardwareProtection = true;
};

Graphics& GraphicsMachine();

// The Direct3D calls that can be made to fail, each counted on its own.
enum class GraphicsCall {
    CreateDevice,
    CreateBuffer,
    CreateTexture,
    CreateView,
    CreateShader,
    CreateState, // samplers, blend states and input layouts
    CreateQuery,
    CreateVideo, // video devices, processors, their enumerators and views
    Map,
    kCount,
};

// The nth call of the kind from now on (1 is the next one) returns code instead of doing its work.
void FailGraphicsCall(GraphicsCall kind, uint32_t nth, int32_t code);
// Forgets the injected failures and restarts every count at zero.
void ResetGraphicsCalls();
// The calls of the kind since the last reset, failed ones included.
uint32_t GraphicsCallCount(GraphicsCall kind);

// The Vulkan objects that the devices of this process have made below Direct3D's own creation calls: a
// discarding map may add a buffer while the GPU still reads the last one, and a pipeline is made at the first
// draw or dispatch of its shaders and states. Counted so that a steady stream of frames can be seen to add none.
enum class Made { Buffer, Image, Pipeline, kCount };
// The objects of the kind made since the process started.
uint64_t MadeSoFar(Made kind);

// A switch of an immediate context's hardware protection, placed among the debugger's texts by how many had
// been written when it came, and among the GPU work by how many draws and dispatches had run on protected
// contexts by then (a video-processor blit draws).
struct ProtectionSwitch {
    bool on;
    size_t debuggerTexts;
    uint32_t protectedWork;
};
// The switches since the last call or the last ResetGraphicsCalls, oldest first. ResetGraphicsCalls also
// restarts the count of protected work.
std::vector<ProtectionSwitch> TakeProtectionSwitches();

// The messages that the validation layer reported since the last call, oldest first.
std::vector<std::string> TakeValidationMessages();

} // namespace platform::machine
