#pragma once

// Descriptor layouts and pipelines, made at the first draw or dispatch that needs them and kept by the device.
#include <array>
#include <vector>

#include "platform/d3d11/gpu.h"
#include "platform/d3d11/states.h"

namespace platform::d3d11 {

// The most descriptors that one draw or dispatch pushes, so that a draw describes them on the stack.
constexpr size_t kMaxPushedDescriptors = 32;

// Tells the debugger and the console that a draw or dispatch with this many bindings is not made.
void RefuseOversizedDraw(size_t bindings);

// The bindings of the shaders of one draw or dispatch, as one set of push descriptors.
struct Program {
    VkDevice device = VK_NULL_HANDLE;
    VkDescriptorSetLayout set = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    std::vector<ShaderBinding> bindings;
    ~Program();
};

struct Pipeline {
    VkDevice device = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    ~Pipeline();
};

// Null when the driver refuses.
Program* ProgramFor(Gpu& gpu, const ShaderState* first, const ShaderState* second);
VkPipeline ComputePipeline(Gpu& gpu, const ShaderState& shader, const Program& program);

struct GraphicsKey {
    const ShaderState* vertex;
    const ShaderState* pixel;
    const InputLayoutRecord* layout; // may be null
    const BlendRecord* blend;        // may be null
    D3D11_PRIMITIVE_TOPOLOGY topology;
    std::array<VkFormat, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT> targets; // the first targetCount
    uint32_t targetCount;
};
VkPipeline GraphicsPipeline(Gpu& gpu, const GraphicsKey& key, const Program& program);

} // namespace platform::d3d11
