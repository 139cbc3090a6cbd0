/*
 * Turns shaders and draw state into Vulkan descriptor layouts and pipelines, each made once and
 * then found in the device's cache. ProgramFor comes first: it merges the bindings of the shaders
 * into one layout, which ComputePipeline and GraphicsPipeline then build on. Each of the three
 * packs the ids and values that shape its object into a CacheKey and hands Gpu::Cached a function
 * that makes the object on a miss, run under the device's lock. A failed creation returns null and
 * is not cached, so the next call with the same key tries again.
 */
#include "platform/d3d11/pipelines.h"

#include <algorithm>
#include <cstdio>

#include <debugapi.h>

namespace platform::d3d11 {

namespace {

// The kinds of objects that pipelines.cpp keeps in the device's cache.
enum class Cache : uint64_t { Program = 1, Compute, Graphics };

// The key's words after the kind; unused words stay zero.
struct KeyWriter {
    CacheKey key;
    // Word 0 holds the kind, which keeps a compute pipeline and a program of the same shader id
    // apart.
    size_t next = 1;
    explicit KeyWriter(Cache kind) { key.words[0] = uint64_t(kind); }
    KeyWriter& operator<<(uint64_t word) {
        key.words[next++] = word;
        return *this;
    }
};
static_assert(CacheKey::kWords >= 6 + D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT, "a graphics key fits its words");

} // namespace

// The device must still exist here. A program that ProgramFor refuses for its number of bindings
// has neither layout yet, hence the tests.
Program::~Program() {
    if (layout) vkDestroyPipelineLayout(device, layout, nullptr);
    if (set) vkDestroyDescriptorSetLayout(device, set, nullptr);
}

Pipeline::~Pipeline() {
    if (pipeline) vkDestroyPipeline(device, pipeline, nullptr);
}

void RefuseOversizedDraw(size_t bindings) {
    // Direct3D would draw this; the layer cannot, so it says so where a developer looks rather than drawing with
    // a binding left out.
    char text[160];
    // The text stays below 160 characters even with a twenty-digit count.
    std::snprintf(text, sizeof text,
                  "D3D11 ERROR: a draw or dispatch binds %zu resources, more than the %zu this layer pushes; it is "
                  "not made.\n",
                  bindings, kMaxPushedDescriptors);
    OutputDebugStringA(text);
    std::fputs(text, stderr);
}

// The cache owns the result, so callers must not delete it. A dispatch passes its one shader as
// first and null as second; the order of the two is part of the key.
Program* ProgramFor(Gpu& gpu, const ShaderState* first, const ShaderState* second) {
    KeyWriter key(Cache::Program);
    // Ids stand in for the shaders because entries outlive them: an id must not be given to
    // another shader while the device lives, or that shader would get this program.
    key << first->id << (second ? second->id : 0);
    return gpu.Cached<Program>(key.key, [&]() -> Program* {
        auto program = std::make_unique<Program>();
        program->device = gpu.device();
        std::vector<VkDescriptorSetLayoutBinding> bindings;
        for (const ShaderState* shader : {first, second}) {
            if (!shader) continue;
            for (const ShaderBinding& binding : shader->info.bindings) {
                auto same = std::find_if(bindings.begin(), bindings.end(),
                                         [&](const auto& b) { return b.binding == binding.binding; });
                if (same != bindings.end()) {
                    // A binding number used by both shaders becomes one entry visible to both
                    // stages, since Vulkan wants each number once in a set layout. The type of the
                    // first user stands, so a shared number must mean the same type of resource in
                    // both shaders.
                    same->stageFlags |= shader->info.stage;
                    continue;
                }
                bindings.push_back({binding.binding, binding.type, 1, VkShaderStageFlags(shader->info.stage), nullptr});
                // Added together with the layout entry, so the program lists each binding number
                // once, in the layout's order.
                program->bindings.push_back(binding);
            }
        }
        // All bindings of a draw are pushed with it; a draw that needs more than the driver takes is not made.
        if (bindings.size() > std::min<size_t>(gpu.maxPushDescriptors(), kMaxPushedDescriptors)) {
            // The lower of the two limits counts: a driver that takes 64 still stops at 32 here,
            // and exactly 32 passes. As the null below is not cached, every further call for these
            // shaders prints the message again.
            RefuseOversizedDraw(bindings.size());
            return nullptr;
        }
        auto setInfo = Vk<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
        // Descriptors for this layout are written straight into the command buffer by
        // Gpu::PushDescriptors, so no descriptor pool or set is needed; Vulkan allows that only
        // for layouts made with this flag.
        setInfo.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
        setInfo.bindingCount = uint32_t(bindings.size());
        setInfo.pBindings = bindings.data();
        if (vkCreateDescriptorSetLayout(gpu.device(), &setInfo, nullptr, &program->set) != VK_SUCCESS) return nullptr;
        auto layoutInfo = Vk<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
        layoutInfo.setLayoutCount = 1;
        layoutInfo.pSetLayouts = &program->set;
        if (vkCreatePipelineLayout(gpu.device(), &layoutInfo, nullptr, &program->layout) != VK_SUCCESS) return nullptr;
        // Ownership passes to the cache; on the failing paths above the unique_ptr deletes the
        // program instead.
        return program.release();
    });
}

// The key holds the shader alone, so the program must be the one that ProgramFor gives for this
// shader and no second one. Otherwise the layout of whichever program came first would stay in the
// cached pipeline.
VkPipeline ComputePipeline(Gpu& gpu, const ShaderState& shader, const Program& program) {
    KeyWriter key(Cache::Compute);
    key << shader.id;
    Pipeline* made = gpu.Cached<Pipeline>(key.key, [&]() -> Pipeline* {
        auto pipeline = std::make_unique<Pipeline>();
        pipeline->device = gpu.device();
        auto info = Vk<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
        info.stage = Vk<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
        info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
        // Vulkan needs the module only while the pipeline is being created, so the pipeline may
        // outlive the shader.
        info.stage.module = shader.module;
        info.stage.pName = shader.info.entry.c_str();
        info.layout = program.layout;
        if (vkCreateComputePipelines(gpu.device(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline->pipeline) !=
            VK_SUCCESS)
            return nullptr;
        // Runs on a cache miss that succeeded, so the count rises with new pipelines and not with
        // lookups.
        CountMade(Made::Pipeline);
        return pipeline.release();
    });
    return made ? made->pipeline : VK_NULL_HANDLE;
}

namespace {

// Serves the color and the alpha factors alike: in the alpha equation Vulkan takes the alpha
// component of a color factor. A value without a case becomes ONE.
VkBlendFactor Factor(D3D11_BLEND blend) {
    switch (blend) {
    case D3D11_BLEND_ZERO: return VK_BLEND_FACTOR_ZERO;
    case D3D11_BLEND_ONE: return VK_BLEND_FACTOR_ONE;
    case D3D11_BLEND_SRC_COLOR: return VK_BLEND_FACTOR_SRC_COLOR;
    case D3D11_BLEND_INV_SRC_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case D3D11_BLEND_SRC_ALPHA: return VK_BLEND_FACTOR_SRC_ALPHA;
    case D3D11_BLEND_INV_SRC_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case D3D11_BLEND_DEST_ALPHA: return VK_BLEND_FACTOR_DST_ALPHA;
    case D3D11_BLEND_INV_DEST_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case D3D11_BLEND_DEST_COLOR: return VK_BLEND_FACTOR_DST_COLOR;
    case D3D11_BLEND_INV_DEST_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case D3D11_BLEND_SRC_ALPHA_SAT: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    case D3D11_BLEND_BLEND_FACTOR: return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case D3D11_BLEND_INV_BLEND_FACTOR: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    }
    return VK_BLEND_FACTOR_ONE;
}

VkBlendOp Operation(D3D11_BLEND_OP op) {
    switch (op) {
    case D3D11_BLEND_OP_SUBTRACT: return VK_BLEND_OP_SUBTRACT;
    case D3D11_BLEND_OP_REV_SUBTRACT: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case D3D11_BLEND_OP_MIN: return VK_BLEND_OP_MIN;
    case D3D11_BLEND_OP_MAX: return VK_BLEND_OP_MAX;
    default: return VK_BLEND_OP_ADD;
    }
}

VkPrimitiveTopology Topology(D3D11_PRIMITIVE_TOPOLOGY topology) {
    switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    // Also taken for an undefined topology.
    default: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    }
}

} // namespace

// The program must come from ProgramFor with the same vertex and pixel shader: its layout is used
// below but is not part of the key. Everything else that shapes the pipeline has to be in the key,
// or two different draws would share one; what changes from draw to draw is left to dynamic state.
VkPipeline GraphicsPipeline(Gpu& gpu, const GraphicsKey& key, const Program& program) {
    KeyWriter name(Cache::Graphics);
    name << key.vertex->id << key.pixel->id << (key.layout ? key.layout->id : 0) << (key.blend ? key.blend->id : 0)
         << uint64_t(key.topology) << key.targetCount;
    // Formats past targetCount stay out, so leftovers in the array cannot split equal keys. With
    // eight targets the key takes 1 + 6 + 8 = 15 of its 16 words.
    for (uint32_t i = 0; i < key.targetCount; ++i) name << uint64_t(key.targets[i]);
    Pipeline* made = gpu.Cached<Pipeline>(name.key, [&]() -> Pipeline* {
        auto pipeline = std::make_unique<Pipeline>();
        pipeline->device = gpu.device();
        VkPipelineShaderStageCreateInfo stages[2] = {
            Vk<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO),
            Vk<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO)};
        stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
        stages[0].module = key.vertex->module;
        stages[0].pName = key.vertex->info.entry.c_str();
        stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[1].module = key.pixel->module;
        stages[1].pName = key.pixel->info.entry.c_str();

        // One binding per input slot; the strides come with each draw.
        std::vector<VkVertexInputBindingDescription> slots;
        std::vector<VkVertexInputAttributeDescription> attributes;
        // Without an input layout both lists stay empty, for a vertex shader that reads no vertex
        // buffer.
        if (key.layout)
            for (const VertexAttribute& attribute : key.layout->attributes) {
                attributes.push_back({attribute.location, attribute.slot, attribute.format, attribute.offset});
                // Vulkan wants each binding described once. A position at offset 0 and a texture
                // coordinate at offset 12 of slot 0 give two attributes but one binding.
                if (std::none_of(slots.begin(), slots.end(),
                                 [&](const auto& s) { return s.binding == attribute.slot; }))
                    slots.push_back({attribute.slot, 0, VK_VERTEX_INPUT_RATE_VERTEX});
            }
        auto vertexInput =
            Vk<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
        vertexInput.vertexBindingDescriptionCount = uint32_t(slots.size());
        vertexInput.pVertexBindingDescriptions = slots.data();
        vertexInput.vertexAttributeDescriptionCount = uint32_t(attributes.size());
        vertexInput.pVertexAttributeDescriptions = attributes.data();
        auto assembly =
            Vk<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
        assembly.topology = Topology(key.topology);
        auto viewport = Vk<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
        // Only the counts are fixed here. The rectangles themselves are dynamic, so they must be
        // set in the command buffer before a draw.
        viewport.viewportCount = 1;
        viewport.scissorCount = 1;
        auto raster =
            Vk<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        raster.cullMode = VK_CULL_MODE_NONE; // the product draws without a rasterizer state: no culling needed
        raster.lineWidth = 1.0f;
        auto multisample =
            Vk<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        // One entry per target, as the attachment count given to the rendering info below must
        // match. Entries start zeroed, which means blending off.
        std::vector<VkPipelineColorBlendAttachmentState> blends(key.targetCount);
        for (size_t i = 0; i < blends.size(); ++i) {
            VkPipelineColorBlendAttachmentState& blend = blends[i];
            // Without a blend record all four channels are written unblended, as in Direct3D's
            // default state.
            blend.colorWriteMask = 0xF;
            if (!key.blend) continue;
            // Unless independent blending is on, Direct3D applies entry 0 to all targets: target 2
            // then reads RenderTarget[0].
            const auto& target = key.blend->desc.RenderTarget[key.blend->desc.IndependentBlendEnable ? i : 0];
            // Direct3D and Vulkan give red, green, blue and alpha the same mask bits, so the mask
            // needs no translation.
            blend.colorWriteMask = target.RenderTargetWriteMask & 0xF;
            blend.blendEnable = target.BlendEnable ? VK_TRUE : VK_FALSE;
            blend.srcColorBlendFactor = Factor(target.SrcBlend);
            blend.dstColorBlendFactor = Factor(target.DestBlend);
            blend.colorBlendOp = Operation(target.BlendOp);
            blend.srcAlphaBlendFactor = Factor(target.SrcBlendAlpha);
            blend.dstAlphaBlendFactor = Factor(target.DestBlendAlpha);
            blend.alphaBlendOp = Operation(target.BlendOpAlpha);
        }
        auto blend = Vk<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
        blend.attachmentCount = uint32_t(blends.size());
        blend.pAttachments = blends.data();
        VkDynamicState dynamic[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                    VK_DYNAMIC_STATE_BLEND_CONSTANTS, VK_DYNAMIC_STATE_VERTEX_INPUT_BINDING_STRIDE};
        auto dynamicState = Vk<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
        // The stride state stands last in the array so that a count of 3 drops it. A pipeline that
        // declares it requires strides to be set before the draw, which a draw without vertex
        // buffers would not do.
        dynamicState.dynamicStateCount = slots.empty() ? 3 : 4;
        dynamicState.pDynamicStates = dynamic;
        // Takes the place of a render pass object: the pipeline is tied to the formats of its
        // targets alone, which is why they are in the key.
        auto rendering = Vk<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
        rendering.colorAttachmentCount = key.targetCount;
        rendering.pColorAttachmentFormats = key.targets.data();

        auto info = Vk<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
        // The create info only points at the locals above, so they must all live until the call
        // below returns.
        info.pNext = &rendering;
        info.stageCount = 2;
        info.pStages = stages;
        info.pVertexInputState = &vertexInput;
        info.pInputAssemblyState = &assembly;
        info.pViewportState = &viewport;
        info.pRasterizationState = &raster;
        info.pMultisampleState = &multisample;
        info.pColorBlendState = &blend;
        info.pDynamicState = &dynamicState;
        info.layout = program.layout;
        if (vkCreateGraphicsPipelines(gpu.device(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline->pipeline) !=
            VK_SUCCESS)
            return nullptr;
        CountMade(Made::Pipeline);
        return pipeline.release();
    });
    return made ? made->pipeline : VK_NULL_HANDLE;
}

} // namespace platform::d3d11
