#pragma once

// What the layer needs to know about a compiled shader: its stage, its resource bindings with their kinds,
// its vertex inputs by semantic and its thread-group size. Read from the SPIR-V module itself.
#include <vulkan/vulkan.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::d3d11 {

// Binding numbers that the shader build gives each register class: b, s, t and u registers of the pixel and
// compute stages start at 0, 16, 32 and 64; those of the vertex stage 100 higher, so that both stages of a
// draw share one descriptor set.
constexpr uint32_t kConstantBase = 0;
constexpr uint32_t kSamplerBase = 16;
constexpr uint32_t kResourceBase = 32;
constexpr uint32_t kUnorderedBase = 64;
constexpr uint32_t kVertexStageOffset = 100;
constexpr uint32_t kRegisterClassSpan = 32;

struct ShaderBinding {
    uint32_t binding;
    VkDescriptorType type;
    bool arrayed = false; // a texture array
};

struct ShaderInput {
    uint32_t location;
    std::string semantic; // upper case, without its index
    uint32_t index;
};

struct ShaderInfo {
    VkShaderStageFlagBits stage = VK_SHADER_STAGE_ALL;
    std::string entry;
    std::vector<ShaderBinding> bindings;
    std::vector<ShaderInput> inputs;
    uint32_t localSize[3] = {1, 1, 1};
    // The module without the decorations that only the layer reads (semantic names), ready for the driver.
    std::vector<uint32_t> code;
};

// False when the bytes are not a SPIR-V module with one entry point of a stage the layer runs.
bool ReadShader(std::span<const uint8_t> bytes, ShaderInfo* out);

} // namespace platform::d3d11
