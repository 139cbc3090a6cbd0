/*
 * Declares the COM objects for shaders, samplers, blend states, input layouts and queries. Apart
 * from the query, each object wraps a shared record that can outlive it: a holder of the record
 * can go on using it or wrap it again. Shader, blend and input layout records take a fresh id when
 * built, so two states with equal contents still have different ids.
 */
#pragma once

// Shaders, fixed-function states and queries.
#include <atomic>
#include <memory>
#include <vector>

#include "platform/d3d11/com.h"
#include "platform/d3d11/gpu.h"
#include "platform/d3d11/spirv.h"

namespace platform::d3d11 {

// A number that names a state for the pipeline cache; never reused within the process.
uint64_t NextStateId();

// Owns the Vulkan module. It also shares ownership of the Gpu, which the destructor needs to
// retire that module.
struct ShaderState {
    std::shared_ptr<Gpu> gpu;
    ShaderInfo info;
    VkShaderModule module = VK_NULL_HANDLE;
    uint64_t id = NextStateId();

    ~ShaderState();
};

// One template serves the three shader interfaces; the stage itself is found in the state's info.
template <class Iface>
class Shader final : public Child<Iface> {
public:
    Shader(ID3D11Device* device, std::shared_ptr<ShaderState> state) : Child<Iface>(device), state_(std::move(state)) {}
    const std::shared_ptr<ShaderState>& state() const { return state_; }

private:
    std::shared_ptr<ShaderState> state_;
};

using VertexShader = Shader<ID3D11VertexShader>;
using PixelShader = Shader<ID3D11PixelShader>;
using ComputeShader = Shader<ID3D11ComputeShader>;

// Owns the Vulkan sampler and, unlike the other records, carries no id.
struct SamplerRecord {
    std::shared_ptr<Gpu> gpu;
    VkSampler sampler = VK_NULL_HANDLE;
    ~SamplerRecord();
};

class SamplerState final : public Child<ID3D11SamplerState> {
public:
    SamplerState(ID3D11Device* device, const D3D11_SAMPLER_DESC& desc, std::shared_ptr<SamplerRecord> record)
        : Child(device), desc_(desc), record_(std::move(record)) {}
    void STDMETHODCALLTYPE GetDesc(D3D11_SAMPLER_DESC* desc) override { *desc = desc_; }
    const std::shared_ptr<SamplerRecord>& record() const { return record_; }

private:
    D3D11_SAMPLER_DESC desc_;
    std::shared_ptr<SamplerRecord> record_;
};

struct BlendRecord {
    // Kept in Direct3D form, so that GetDesc can return it as it was given.
    D3D11_BLEND_DESC desc;
    uint64_t id = NextStateId();
};

class BlendState final : public Child<ID3D11BlendState> {
public:
    BlendState(ID3D11Device* device, std::shared_ptr<BlendRecord> record) : Child(device), record_(std::move(record)) {}
    void STDMETHODCALLTYPE GetDesc(D3D11_BLEND_DESC* desc) override { *desc = record_->desc; }
    const std::shared_ptr<BlendRecord>& record() const { return record_; }

private:
    std::shared_ptr<BlendRecord> record_;
};

// One shader input joined to its vertex element. The offset is in bytes from the start of the
// vertex, with the append marker already replaced.
struct VertexAttribute {
    uint32_t location;
    uint32_t slot;
    uint32_t offset;
    VkFormat format;
};

struct InputLayoutRecord {
    // In the order of the shader's inputs, and without the elements that it does not read.
    std::vector<VertexAttribute> attributes;
    uint64_t id = NextStateId();
};

class InputLayout final : public Child<ID3D11InputLayout> {
public:
    InputLayout(ID3D11Device* device, std::shared_ptr<InputLayoutRecord> record)
        : Child(device), record_(std::move(record)) {}
    const std::shared_ptr<InputLayoutRecord>& record() const { return record_; }

private:
    std::shared_ptr<InputLayoutRecord> record_;
};

class Query final : public Child<ID3D11Query, ID3D11Asynchronous> {
public:
    Query(ID3D11Device* device, const D3D11_QUERY_DESC& desc) : Child(device), desc_(desc) {}
    void STDMETHODCALLTYPE GetDesc(D3D11_QUERY_DESC* desc) override { *desc = desc_; }
    // The serial that the GPU passes when the work before End is done; 0 before the first End.
    std::atomic<uint64_t> serial{0};

private:
    D3D11_QUERY_DESC desc_;
};

} // namespace platform::d3d11
