/*
 * Implements a Direct3D 11 device context on top of Vulkan. The setters store the state behind the
 * application's objects, and Draw and Dispatch later turn what is stored into commands. Each of
 * these two finds a program and a pipeline, has Describe turn the bound slots into descriptor
 * writes, records into the command buffer from Gpu::Record and ends with a barrier. Buffers that a
 * command reads are stamped with the recording serial, which tells a later map whether the GPU may
 * still need their memory. Recording happens under the ContextLock and then the Gpu lock, in that
 * order; End and Flush submit.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/d3d11/device.h"
#include "platform/d3d11/pipelines.h"

namespace platform::d3d11 {

namespace {

// A null pointer and an object of another class both fail the cast and give an empty state, so a
// setter that is passed either one empties the slot. The state comes back by value, so a slot
// keeps it alive after the application has released the object it came from.
template <class Object, class Iface>
auto StateOf(Iface* object) {
    auto* ours = dynamic_cast<Object*>(object);
    return ours ? ours->state() : std::remove_cvref_t<decltype(ours->state())>();
}

// Descriptor writes for one draw or dispatch, with the storage their pointers refer to, on the stack: a program
// has at most kMaxPushedDescriptors bindings, each adding at most one write.
class Descriptors {
public:
    // False when the writes are full: the binding would be missing from the draw, so the draw is not made.
    [[nodiscard]] bool Add(const ShaderBinding& binding, const ViewState* view, const BufferState* constants,
                           VkSampler sampler, uint64_t serial) {
        const VkDescriptorType type = binding.type;
        // Tested before any array is touched, because count_ is also the index of the next entry
        // and the last valid index is kMaxPushedDescriptors - 1.
        if (count_ == kMaxPushedDescriptors) return false;
        auto write = Vk<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        write.dstBinding = binding.binding;
        write.descriptorCount = 1;
        write.descriptorType = type;
        switch (type) {
        case VK_DESCRIPTOR_TYPE_SAMPLER:
            images_[count_] = {sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
            write.pImageInfo = &images_[count_];
            break;
        case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE:
        case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE: {
            // An empty slot or a view of another kind is written as a null view rather than left
            // out. Vulkan accepts a null view only with the nullDescriptor feature, and reads
            // through it then give zero, which is what Direct3D gives for an unbound slot.
            const bool fits = view && view->kind == ViewState::Kind::Image;
            VkImageView image = fits ? view->imageView : VK_NULL_HANDLE;
            // Vulkan wants the view to match the shader's declaration, so a shader that declares
            // no array gets the view's non-array variant where there is one.
            if (fits && !binding.arrayed && view->singleView) image = view->singleView;
            // Images are used in the general layout throughout, so no command here has to track or
            // change a layout.
            images_[count_] = {VK_NULL_HANDLE, image, VK_IMAGE_LAYOUT_GENERAL};
            write.pImageInfo = &images_[count_];
            break;
        }
        case VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER:
        case VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER: {
            const bool fits = view && view->kind == ViewState::Kind::TexelBuffer;
            views_[count_] = fits ? view->bufferView : VK_NULL_HANDLE;
            write.pTexelBufferView = &views_[count_];
            // Mapping compares this stamp with the GPU's progress. Without it, the CPU could write
            // into memory that this draw still reads.
            if (fits) view->buffer->lastUse = serial;
            break;
        }
        case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
            if (constants) {
                // The current memory is looked up at draw time, not when the buffer is bound. A
                // discarding map between two draws therefore takes effect without a new bind,
                // while the earlier draw keeps the memory it was recorded with.
                const BufferStore& store = *constants->current;
                // The range is capped: a store of 256 bytes is described whole, one of 100000
                // bytes by its first 65536.
                buffers_[count_] = {store.buffer, 0, std::min<VkDeviceSize>(store.size, 65536)};
                constants->current->lastUse = serial;
            } else {
                // For a null buffer Vulkan demands offset 0 and VK_WHOLE_SIZE, so no other range
                // will do here.
                buffers_[count_] = {VK_NULL_HANDLE, 0, VK_WHOLE_SIZE};
            }
            write.pBufferInfo = &buffers_[count_];
            break;
        case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER:
            if (view && view->kind == ViewState::Kind::StorageBuffer) {
                // The view holds the memory itself and not the buffer's current pointer, so it
                // would not follow a replacement. MapBuffer therefore waits for buffers with such
                // bind flags instead of renaming them.
                buffers_[count_] = {view->buffer->buffer, view->offset, view->range};
                view->buffer->lastUse = serial;
            } else {
                buffers_[count_] = {VK_NULL_HANDLE, 0, VK_WHOLE_SIZE};
            }
            write.pBufferInfo = &buffers_[count_];
            break;
        default: return true;
        }
        // The count moves only once the entry that the write points to is filled, so the first
        // count_ writes are complete at any time.
        writes_[count_++] = write;
        return true;
    }

    uint32_t count() const { return count_; }
    const VkWriteDescriptorSet* data() const { return writes_.data(); }

private:
    // Write n refers to entry n of the array of its kind.
    uint32_t count_ = 0;
    // The arrays start uninitialised and only the first count_ entries mean anything. The writes
    // point into the sibling arrays of this same object, so it must stay where it is, neither
    // copied nor moved, until the descriptors are pushed.
    std::array<VkWriteDescriptorSet, kMaxPushedDescriptors> writes_;
    std::array<VkDescriptorImageInfo, kMaxPushedDescriptors> images_;
    std::array<VkDescriptorBufferInfo, kMaxPushedDescriptors> buffers_;
    std::array<VkBufferView, kMaxPushedDescriptors> views_;
};

// Fills the writes of a program from the slots of the stages it uses; binding numbers name stage and slot.
// False, after saying so, when they do not fit.
[[nodiscard]] bool Describe(Gpu& gpu, const Program& program, const StageBindings& main, const StageBindings* vertex,
                            const std::shared_ptr<ViewState>* unordered, Descriptors* out) {
    const uint64_t serial = gpu.RecordingSerial();
    for (const ShaderBinding& binding : program.bindings) {
        // A number holds the stage and the slot. For example, kVertexStageOffset + kResourceBase +
        // 2 is resource slot 2 of the vertex stage: the offset is taken off first, then the base
        // of the range.
        uint32_t number = binding.binding;
        const StageBindings* stage = &main;
        if (number >= kVertexStageOffset) {
            // A dispatch passes no vertex stage, so a binding numbered for one gets no write.
            if (!vertex) continue;
            stage = vertex;
            number -= kVertexStageOffset;
        }
        const ViewState* view = nullptr;
        const BufferState* constants = nullptr;
        VkSampler sampler = VK_NULL_HANDLE;
        // The bases are tested in ascending order, so each subtraction below starts from a number
        // at or above its base and cannot wrap. A number that fits no slot leaves all three values
        // empty and is written as a null descriptor.
        if (number < kSamplerBase) {
            if (number < StageBindings::kConstantSlots) constants = stage->constants[number].get();
        } else if (number < kResourceBase) {
            const auto& record = stage->samplers[number - kSamplerBase];
            sampler = record ? record->sampler : gpu.DefaultSampler();
        } else if (number < kUnorderedBase) {
            view = stage->resources[number - kResourceBase].get();
        } else if (number - kUnorderedBase < D3D11_PS_CS_UAV_REGISTER_COUNT && unordered) {
            // A draw passes null for the unordered views, so only a dispatch gets here.
            view = unordered[number - kUnorderedBase].get();
        }
        // Vulkan has no null sampler even with nullDescriptor, so a sampler binding that has found
        // none falls back to the default one.
        if (binding.type == VK_DESCRIPTOR_TYPE_SAMPLER && !sampler) sampler = gpu.DefaultSampler();
        if (!out->Add(binding, view, constants, sampler, serial)) {
            RefuseOversizedDraw(program.bindings.size());
            return false;
        }
    }
    return true;
}

} // namespace

Gpu& Context::gpu() const {
    return *device_->gpu();
}

HRESULT Context::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    // ID3D11DeviceContext3 is the interface that adds the hardware protection calls, so it is
    // offered only where the machine reports protection. Elsewhere the query fails with
    // E_NOINTERFACE, and an application can tell the difference.
    const bool protection = machine::GraphicsMachine().hardwareProtection;
    if (riid == __uuidof(ID3D11DeviceContext) || riid == __uuidof(ID3D11DeviceContext1) ||
        riid == __uuidof(ID3D11DeviceContext2) || (riid == __uuidof(ID3D11DeviceContext3) && protection) ||
        riid == __uuidof(ID3D11DeviceChild) || riid == __uuidof(IUnknown)) {
        *out = static_cast<ID3D11DeviceContext3*>(this);
        AddRef();
        return S_OK;
    }
    if (device_->hasVideo() && (riid == __uuidof(ID3D11VideoContext) || riid == __uuidof(ID3D11VideoContext1) ||
                                riid == __uuidof(ID3D11VideoContext2))) {
        *out = device_->videoContext();
        // The video interfaces belong to a separate object of the device, yet the reference is
        // counted through this context's AddRef, which ends at the device.
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// Keeps the graphics state that the snapshot covers, with shared ownership, so the objects survive
// being unbound in the meantime. The compute stage, unordered views, vertex buffers and protection
// state are not part of it: code that changes those before Restore has to put them back itself.
// Unlike the setters, neither Save nor Restore takes a ContextLock.
Context::Snapshot Context::Save() const {
    Snapshot kept{vertex_, pixel_, layout_, topology_, {}, blend_, {}, viewports_};
    std::copy(std::begin(targets_), std::end(targets_), kept.targets);
    std::copy(std::begin(blendFactor_), std::end(blendFactor_), kept.blendFactor);
    return kept;
}

// Copies out of the snapshot and leaves it intact, so one snapshot can be restored more than once.
void Context::Restore(const Snapshot& kept) {
    vertex_ = kept.vertex;
    pixel_ = kept.pixel;
    layout_ = kept.layout;
    topology_ = kept.topology;
    std::copy(std::begin(kept.targets), std::end(kept.targets), targets_);
    blend_ = kept.blend;
    std::copy(std::begin(kept.blendFactor), std::end(kept.blendFactor), blendFactor_);
    viewports_ = kept.viewports;
}

// The context has no count of its own. A reference to it is a reference to the device, so holding
// the context alone keeps the device alive.
ULONG Context::AddRef() {
    return device_->AddRef();
}

ULONG Context::Release() {
    return device_->Release();
}

void Context::GetDevice(ID3D11Device** device) {
    if (!device) return;
    *device = device_->self();
    // The caller owns the reference that it gets and has to release it.
    device_->AddRef();
}

// Slots past the limit are dropped without an error: with start two below kConstantSlots and a
// count of 4, two buffers are stored and two ignored. A null array empties the whole range.
// SetResources and SetSamplers follow the same rules.
void Context::SetConstants(StageBindings& stage, UINT start, UINT count, ID3D11Buffer* const* buffers) {
    for (UINT i = 0; i < count && start + i < StageBindings::kConstantSlots; ++i)
        stage.constants[start + i] = buffers ? StateOf<Buffer>(buffers[i]) : nullptr;
}

void Context::SetResources(StageBindings& stage, UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
    for (UINT i = 0; i < count && start + i < StageBindings::kResourceSlots; ++i)
        stage.resources[start + i] = views ? StateOf<ShaderResourceView>(views[i]) : nullptr;
}

void Context::SetSamplers(StageBindings& stage, UINT start, UINT count, ID3D11SamplerState* const* samplers) {
    for (UINT i = 0; i < count && start + i < StageBindings::kSamplerSlots; ++i) {
        auto* sampler = samplers ? dynamic_cast<SamplerState*>(samplers[i]) : nullptr;
        stage.samplers[start + i] = sampler ? sampler->record() : nullptr;
    }
}

void Context::VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) {
    const Device::ContextLock locked(*device_);
    vertex_.shader = StateOf<VertexShader>(shader);
}
void Context::PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) {
    const Device::ContextLock locked(*device_);
    pixel_.shader = StateOf<PixelShader>(shader);
}
void Context::PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
    const Device::ContextLock locked(*device_);
    SetConstants(pixel_, start, count, buffers);
}
void Context::PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
    const Device::ContextLock locked(*device_);
    SetResources(pixel_, start, count, views);
}
void Context::PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
    const Device::ContextLock locked(*device_);
    SetSamplers(pixel_, start, count, samplers);
}
void Context::CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const*, UINT) {
    const Device::ContextLock locked(*device_);
    compute_.shader = StateOf<ComputeShader>(shader);
}
void Context::CSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
    const Device::ContextLock locked(*device_);
    SetConstants(compute_, start, count, buffers);
}
void Context::CSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
    const Device::ContextLock locked(*device_);
    SetResources(compute_, start, count, views);
}
void Context::CSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
    const Device::ContextLock locked(*device_);
    SetSamplers(compute_, start, count, samplers);
}
void Context::CSSetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView* const* views, const UINT*) {
    const Device::ContextLock locked(*device_);
    for (UINT i = 0; i < count && start + i < D3D11_PS_CS_UAV_REGISTER_COUNT; ++i)
        unordered_[start + i] = views ? StateOf<UnorderedAccessView>(views[i]) : nullptr;
}

void Context::IASetInputLayout(ID3D11InputLayout* layout) {
    const Device::ContextLock locked(*device_);
    auto* ours = dynamic_cast<InputLayout*>(layout);
    layout_ = ours ? ours->record() : nullptr;
}

void Context::IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                 const UINT* offsets) {
    const Device::ContextLock locked(*device_);
    // The slot refers to the buffer and not to its memory of the moment, which Draw looks up.
    // Missing strides or offsets count as zero.
    for (UINT i = 0; i < count && start + i < std::size(vertexBuffers_); ++i)
        vertexBuffers_[start + i] = {buffers ? StateOf<Buffer>(buffers[i]) : nullptr, strides ? strides[i] : 0,
                                     offsets ? offsets[i] : 0};
}

void Context::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
    const Device::ContextLock locked(*device_);
    topology_ = topology;
}

void Context::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
    const Device::ContextLock locked(*device_);
    // A null array gives an empty range whatever the count, so the list is cleared and Draw then
    // draws nothing.
    viewports_.assign(viewports, viewports + (viewports ? count : 0));
}

void Context::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView*) {
    const Device::ContextLock locked(*device_);
    // The loop runs over all the slots, not just count of them, because a call replaces the whole
    // set: with a count of 1, slot 0 is set and the others are emptied.
    for (UINT i = 0; i < std::size(targets_); ++i)
        targets_[i] = views && i < count ? StateOf<RenderTargetView>(views[i]) : nullptr;
}

void Context::OMSetBlendState(ID3D11BlendState* state, const FLOAT blendFactor[4], UINT) {
    const Device::ContextLock locked(*device_);
    auto* ours = dynamic_cast<BlendState*>(state);
    blend_ = ours ? ours->record() : nullptr;
    // Direct3D defines a null blend factor as 1, 1, 1, 1.
    for (int i = 0; i < 4; ++i) blendFactor_[i] = blendFactor ? blendFactor[i] : 1.0f;
}

void Context::Draw(UINT vertexCount, UINT startVertex) {
    const Device::ContextLock locked(*device_);
    // Direct3D draws nothing without both shaders, a target and a viewport.
    if (!vertex_.shader || !pixel_.shader || viewports_.empty() || vertexCount == 0) return;
    if (protected_) CountProtectedWork();
    std::array<const ViewState*, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT> targets{};
    GraphicsKey key{vertex_.shader.get(), pixel_.shader.get(), layout_.get(), blend_.get(), topology_, {}, 0};
    // The render area is what all bound targets have in common: 1920x1080 and 1280x720 together
    // give 1280x720. Starting from the largest value lets the first target set both sizes.
    uint32_t width = UINT32_MAX, height = UINT32_MAX;
    for (const auto& target : targets_) {
        if (!target) continue;
        targets[key.targetCount] = target.get();
        key.targets[key.targetCount++] = target->format;
        width = std::min(width, target->width);
        height = std::min(height, target->height);
    }
    if (key.targetCount == 0) return;

    Gpu& gpu = this->gpu();
    // Taken after the ContextLock, as in the other methods that need both. Taking the two in
    // opposite orders could leave two threads waiting for each other.
    std::lock_guard hold(gpu.lock());
    Program* program = ProgramFor(gpu, pixel_.shader.get(), vertex_.shader.get());
    if (!program) return;
    VkPipeline pipeline = GraphicsPipeline(gpu, key, *program);
    if (!pipeline) return;
    Descriptors descriptors;
    // The last step that can fail. Everything before this point leaves the command buffer alone,
    // so a refused draw never leaves a rendering scope open.
    if (!Describe(gpu, *program, pixel_, &vertex_, nullptr, &descriptors)) return;

    VkCommandBuffer commands = gpu.Record();
    std::array<VkRenderingAttachmentInfo, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT> attachments{};
    for (uint32_t i = 0; i < key.targetCount; ++i) {
        attachments[i] = Vk<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
        attachments[i].imageView = targets[i]->imageView;
        attachments[i].imageLayout = VK_IMAGE_LAYOUT_GENERAL;
        // Direct3D has no render passes: a draw adds to what the target already holds. The old
        // contents must therefore be loaded and the result stored around each single draw.
        attachments[i].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachments[i].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    }
    auto rendering = Vk<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    rendering.renderArea = {{0, 0}, {width, height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = key.targetCount;
    rendering.pColorAttachments = attachments.data();
    vkCmdBeginRendering(commands, &rendering);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    gpu.PushDescriptors(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, program->layout, descriptors.count(),
                        descriptors.data());
    // Direct3D's viewport grows downwards from its top left corner with y up in clip space; a Vulkan viewport
    // of negative height starting at the bottom edge maps clip space the same way.
    const D3D11_VIEWPORT& v = viewports_[0];
    // With TopLeftY 0 and Height 1080 this is y = 1080 and height -1080: clip space y = 1 lands on
    // row 0 and y = -1 on row 1080.
    VkViewport viewport{v.TopLeftX, v.TopLeftY + v.Height, v.Width, -v.Height, v.MinDepth, v.MaxDepth};
    vkCmdSetViewport(commands, 0, 1, &viewport);
    // Drawing outside the render area is not allowed in Vulkan, and a viewport may be larger than
    // the targets, so the scissor limits the draw to the area.
    VkRect2D scissor{{0, 0}, {width, height}};
    vkCmdSetScissor(commands, 0, 1, &scissor);
    vkCmdSetBlendConstants(commands, blendFactor_);
    // Without a layout no vertex buffers are bound; such a vertex shader makes its vertices from
    // the vertex index alone.
    if (layout_) {
        // Each slot that the layout reads, once.
        std::array<bool, kVertexSlots> read{};
        // Attributes at slots 0, 0 and 1 mark slots 0 and 1, so two buffers are bound. The bound
        // check keeps a larger slot number from writing past the array.
        for (const VertexAttribute& attribute : layout_->attributes)
            if (attribute.slot < read.size()) read[attribute.slot] = true;
        for (uint32_t slot = 0; slot < read.size(); ++slot) {
            if (!read[slot]) continue;
            const VertexBinding& binding = vertexBuffers_[slot];
            VkBuffer buffer = binding.buffer ? binding.buffer->current->buffer : VK_NULL_HANDLE;
            VkDeviceSize offset = binding.offset, stride = binding.stride;
            if (binding.buffer) binding.buffer->current->lastUse = gpu.RecordingSerial();
            // The stride is passed with the bind because it is not in the GraphicsKey; the same
            // pipeline serves buffers of different strides.
            vkCmdBindVertexBuffers2(commands, slot, 1, &buffer, &offset, nullptr, &stride);
        }
    }
    vkCmdDraw(commands, vertexCount, 1, startVertex, 0);
    vkCmdEndRendering(commands);
    // Comes after the end of rendering, so that later commands see what this draw wrote. Direct3D
    // promises that order without any call by the application.
    gpu.Barrier(commands);
}

// Follows the same path as Draw, with the compute stage alone and with the unordered views. A zero
// in any direction means no groups, so nothing is recorded.
void Context::Dispatch(UINT groupsX, UINT groupsY, UINT groupsZ) {
    const Device::ContextLock locked(*device_);
    if (!compute_.shader || !groupsX || !groupsY || !groupsZ) return;
    if (protected_) CountProtectedWork();
    Gpu& gpu = this->gpu();
    std::lock_guard hold(gpu.lock());
    Program* program = ProgramFor(gpu, compute_.shader.get(), nullptr);
    if (!program) return;
    VkPipeline pipeline = ComputePipeline(gpu, *compute_.shader, *program);
    if (!pipeline) return;
    Descriptors descriptors;
    if (!Describe(gpu, *program, compute_, nullptr, unordered_, &descriptors)) return;
    VkCommandBuffer commands = gpu.Record();
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    gpu.PushDescriptors(commands, VK_PIPELINE_BIND_POINT_COMPUTE, program->layout, descriptors.count(),
                        descriptors.data());
    vkCmdDispatch(commands, groupsX, groupsY, groupsZ);
    gpu.Barrier(commands);
}

void Context::ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) {
    const Device::ContextLock locked(*device_);
    const auto& state = StateOf<RenderTargetView>(view);
    if (!state || !color) return;
    Gpu& gpu = this->gpu();
    std::lock_guard hold(gpu.lock());
    VkClearColorValue value;
    std::memcpy(value.float32, color, sizeof(value.float32));
    // Level 0 and the one layer that the view shows; other layers of the texture keep their
    // contents.
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, state->layer, 1};
    VkCommandBuffer commands = gpu.Record();
    // Clears only the plane that the view selects, so a view of one plane of a video format leaves
    // the other alone. This command must stand outside rendering, which holds because Draw closes
    // its scope before it returns.
    vkCmdClearColorImage(commands, state->texture->image->planes[state->plane].image, VK_IMAGE_LAYOUT_GENERAL, &value,
                         1, &range);
    gpu.Barrier(commands);
}

void Context::Begin(ID3D11Asynchronous*) {
    const Device::ContextLock locked(*device_);
    // An event has no beginning.
}

// Submits at once and keeps the serial of that submission in the query. GetData can then merely
// poll: the work is already on its way and needs no later Flush to finish.
void Context::End(ID3D11Asynchronous* async) {
    const Device::ContextLock locked(*device_);
    auto* query = dynamic_cast<Query*>(async);
    if (!query) return;
    // The event is signalled when the GPU has done everything submitted so far.
    query->serial.store(gpu().Submit());
}

HRESULT Context::GetData(ID3D11Asynchronous* async, void* data, UINT dataSize, UINT flags) {
    const Device::ContextLock locked(*device_);
    auto* query = dynamic_cast<Query*>(async);
    if (!query) return E_INVALIDARG;
    // An event's result is one BOOL. Null data is allowed and only asks for the status.
    if (data && dataSize != sizeof(BOOL)) return E_INVALIDARG;
    const uint64_t serial = query->serial.load();
    // Serial 0 means that End has not been called on this query, so there is nothing to wait for.
    if (serial == 0) return DXGI_ERROR_INVALID_CALL;
    if (!gpu().Completed(serial)) return S_FALSE;
    if (data) *static_cast<BOOL*>(data) = TRUE;
    return S_OK;
}

void Context::Flush() {
    const Device::ContextLock locked(*device_);
    gpu().Submit();
}

// Empties the slots, which drops their shared references. Draw and Dispatch then do nothing until
// shaders are set again. The protection state is kept.
void Context::ClearState() {
    const Device::ContextLock locked(*device_);
    vertex_ = {};
    pixel_ = {};
    compute_ = {};
    for (auto& view : unordered_) view.reset();
    layout_.reset();
    for (auto& binding : vertexBuffers_) binding = {};
    topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    for (auto& target : targets_) target.reset();
    blend_.reset();
    std::fill(std::begin(blendFactor_), std::end(blendFactor_), 1.0f);
    viewports_.clear();
}

void Context::SetHardwareProtectionState(BOOL enabled) {
    const Device::ContextLock locked(*device_);
    // Stored as exactly TRUE or FALSE, so an input of 5 is read back as 1. Draw and Dispatch look
    // at it to count protected work.
    protected_ = enabled ? TRUE : FALSE;
    RecordProtectionSwitch(protected_);
}

void Context::GetHardwareProtectionState(BOOL* enabled) {
    const Device::ContextLock locked(*device_);
    if (enabled) *enabled = protected_;
}

} // namespace platform::d3d11
