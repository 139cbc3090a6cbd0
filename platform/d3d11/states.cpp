/*
 * Creates the shaders, input layouts, samplers and blend states of the Direct3D 11 device on top
 * of Vulkan. Each creation clears the output pointer, lets InjectedFailure fail the call, checks
 * the arguments, builds a shared record and wraps it in a COM object. With a null output pointer
 * the object is released at once and the result is S_FALSE. Shader and sampler records own a
 * Vulkan handle, which their destructors hand to the Gpu to retire; blend and input layout records
 * hold plain data.
 */
#include <cctype>
#include <cstring>
#include <string>

#include "platform/d3d11/device.h"

namespace platform::d3d11 {

using machine::GraphicsCall;

// The numbers start at 1, and the atomic increment gives different ones to threads that create
// states at the same time.
uint64_t NextStateId() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1);
}

// Passes the module to the Gpu's Retire instead of destroying it here. The module is null when
// creation stopped early, and then there is nothing to retire.
ShaderState::~ShaderState() {
    if (!gpu || !module) return;
    Retired dead;
    dead.module = module;
    gpu->Retire(dead);
}

// Works as the shader's destructor does, for the sampler handle.
SamplerRecord::~SamplerRecord() {
    if (!gpu || !sampler) return;
    Retired dead;
    dead.sampler = sampler;
    gpu->Retire(dead);
}

// Does the work of the three public methods below. ReadShader finds the stage in the module
// itself, and it must equal the stage that the method stands for: pixel bytecode given to
// CreateVertexShader is E_INVALIDARG.
template <class Iface>
HRESULT Device::CreateShader(const void* bytecode, SIZE_T length, VkShaderStageFlagBits stage, Iface** shader) {
    if (shader) *shader = nullptr;
    if (HRESULT hr = InjectedFailure(GraphicsCall::CreateShader); FAILED(hr)) return hr;
    if (!bytecode) return E_INVALIDARG;
    auto state = std::make_shared<ShaderState>();
    // The destructor needs the Gpu to retire the module, so it is set before the module exists.
    state->gpu = gpu_;
    // The bytecode is the SPIR-V that the build compiled from the shader's HLSL.
    if (!ReadShader({static_cast<const uint8_t*>(bytecode), length}, &state->info) || state->info.stage != stage)
        return E_INVALIDARG;
    auto info = Vk<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    info.codeSize = state->info.code.size() * sizeof(uint32_t);
    // The driver gets the words that ReadShader kept, not the caller's bytes. The size above is in
    // bytes: 300 words give 1200.
    info.pCode = state->info.code.data();
    if (vkCreateShaderModule(gpu_->device(), &info, nullptr, &state->module) != VK_SUCCESS) {
        // Resetting the handle makes the destructor of the state skip it after a failed call.
        state->module = VK_NULL_HANDLE;
        return E_INVALIDARG;
    }
    auto* made = new Shader<Iface>(self(), std::move(state));
    if (!shader) {
        made->Release();
        return S_FALSE;
    }
    *shader = made;
    return S_OK;
}

// The class linkage is ignored, here and in the two methods below.
HRESULT Device::CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                                   ID3D11VertexShader** shader) {
    return CreateShader(bytecode, length, VK_SHADER_STAGE_VERTEX_BIT, shader);
}

HRESULT Device::CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                                  ID3D11PixelShader** shader) {
    return CreateShader(bytecode, length, VK_SHADER_STAGE_FRAGMENT_BIT, shader);
}

HRESULT Device::CreateComputeShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                                    ID3D11ComputeShader** shader) {
    return CreateShader(bytecode, length, VK_SHADER_STAGE_COMPUTE_BIT, shader);
}

// Joins the elements to the vertex shader's inputs by semantic name and index, so that the record
// needs only shader locations. The bytecode is the vertex shader, from which ReadShader takes the
// inputs. A null element array is accepted when the count is 0.
HRESULT Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode,
                                  SIZE_T length, ID3D11InputLayout** layout) {
    if (layout) *layout = nullptr;
    if (HRESULT hr = InjectedFailure(GraphicsCall::CreateState); FAILED(hr)) return hr;
    ShaderInfo shader;
    if ((count && !elements) || !bytecode || !ReadShader({static_cast<const uint8_t*>(bytecode), length}, &shader) ||
        shader.stage != VK_SHADER_STAGE_VERTEX_BIT)
        return E_INVALIDARG;
    // Offsets first, since an appended element follows the one before it in its slot.
    std::vector<uint32_t> offsets(count);
    uint32_t slotEnd[16] = {};
    for (UINT i = 0; i < count; ++i) {
        const FormatInfo* format = FindFormat(elements[i].Format);
        // The slot is checked before it indexes slotEnd. Formats with several planes and
        // per-instance elements are refused.
        if (!format || format->planeCount != 1 || elements[i].InputSlot >= 16 || !elements[i].SemanticName ||
            elements[i].InputSlotClass != D3D11_INPUT_PER_VERTEX_DATA)
            return E_INVALIDARG;
        uint32_t& end = slotEnd[elements[i].InputSlot];
        // In one slot, a 12-byte element followed by an appended 8-byte one get the offsets 0 and
        // 12, and the slot then ends at 20. An explicit offset moves the end as well, so a later
        // appended element follows it.
        offsets[i] =
            elements[i].AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? end : elements[i].AlignedByteOffset;
        end = offsets[i] + format->planes[0].texelBytes;
    }
    auto record = std::make_shared<InputLayoutRecord>();
    // Every input of the shader must find its element; elements that the shader does not read are left out.
    for (const ShaderInput& input : shader.inputs) {
        bool found = false;
        for (UINT i = 0; i < count && !found; ++i) {
            std::string name = elements[i].SemanticName;
            // Semantic names match without regard to case; ReadShader has already put the shader's
            // names in upper case.
            for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
            if (name != input.semantic || elements[i].SemanticIndex != input.index) continue;
            // The first matching element wins. FindFormat finds the format here, because the loop
            // above refused unknown ones.
            record->attributes.push_back(
                {input.location, elements[i].InputSlot, offsets[i], FindFormat(elements[i].Format)->planes[0].format});
            found = true;
        }
        if (!found) return E_INVALIDARG;
    }
    auto* made = new InputLayout(self(), std::move(record));
    if (!layout) {
        made->Release();
        return S_FALSE;
    }
    *layout = made;
    return S_OK;
}

namespace {

// The default case serves CLAMP. Values outside the enumeration do not get here, as
// CreateSamplerState calls ValidAddress first.
VkSamplerAddressMode AddressMode(D3D11_TEXTURE_ADDRESS_MODE mode) {
    switch (mode) {
    case D3D11_TEXTURE_ADDRESS_WRAP: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case D3D11_TEXTURE_ADDRESS_MIRROR: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case D3D11_TEXTURE_ADDRESS_BORDER: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE: return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
    default: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    }
}

// Relies on the modes being consecutive, from 1 to 5, so a zero-filled descriptor fails.
bool ValidAddress(D3D11_TEXTURE_ADDRESS_MODE mode) {
    return mode >= D3D11_TEXTURE_ADDRESS_WRAP && mode <= D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;
}

// The two blend-factor values lie apart from the first range. The factors that read a second
// source colour lie above both and are refused.
bool ValidBlend(D3D11_BLEND blend) {
    return (blend >= D3D11_BLEND_ZERO && blend <= D3D11_BLEND_SRC_ALPHA_SAT) || blend == D3D11_BLEND_BLEND_FACTOR ||
           blend == D3D11_BLEND_INV_BLEND_FACTOR;
}

} // namespace

HRESULT Device::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) {
    if (state) *state = nullptr;
    if (HRESULT hr = InjectedFailure(GraphicsCall::CreateState); FAILED(hr)) return hr;
    if (!desc || !ValidAddress(desc->AddressU) || !ValidAddress(desc->AddressV) || !ValidAddress(desc->AddressW) ||
        desc->MaxAnisotropy > 16 || desc->MinLOD > desc->MaxLOD)
        return E_INVALIDARG;
    // This mode depends on the device, so it is refused where the Gpu does not report it.
    for (auto mode : {desc->AddressU, desc->AddressV, desc->AddressW})
        if (mode == D3D11_TEXTURE_ADDRESS_MIRROR_ONCE && !gpu_->mirrorOnce()) return E_INVALIDARG;
    // Filter bits: mip linear 0x1, magnification linear 0x4, minification linear 0x10, anisotropic 0x40.
    const int filter = desc->Filter;
    auto info = Vk<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    // The anisotropic bit alone is enough for linear minification and magnification. A filter of
    // 0x15 is linear throughout, while 0x14 keeps both linear and takes the nearest mip level.
    info.minFilter = (filter & 0x10) || (filter & 0x40) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.magFilter = (filter & 0x4) || (filter & 0x40) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.mipmapMode = (filter & 0x1) ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = AddressMode(desc->AddressU);
    info.addressModeV = AddressMode(desc->AddressV);
    info.addressModeW = AddressMode(desc->AddressW);
    info.mipLodBias = desc->MipLODBias;
    info.minLod = desc->MinLOD;
    // The largest float is how Direct3D asks for no upper limit, for which Vulkan has its own
    // constant.
    info.maxLod = desc->MaxLOD >= D3D11_FLOAT32_MAX ? VK_LOD_CLAMP_NONE : desc->MaxLOD;
    // Picks one of Vulkan's fixed border colours. An alpha of 0 gives transparent black whatever
    // the other channels hold; otherwise red alone decides, so {0, 0, 0, 1} gives opaque black and
    // {1, 1, 1, 1} opaque white.
    info.borderColor = desc->BorderColor[3] == 0   ? VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK
                       : desc->BorderColor[0] == 0 ? VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK
                                                   : VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    auto record = std::make_shared<SamplerRecord>();
    record->gpu = gpu_;
    if (vkCreateSampler(gpu_->device(), &info, nullptr, &record->sampler) != VK_SUCCESS) {
        record->sampler = VK_NULL_HANDLE;
        return E_OUTOFMEMORY;
    }
    auto* made = new SamplerState(self(), *desc, std::move(record));
    if (!state) {
        made->Release();
        return S_FALSE;
    }
    *state = made;
    return S_OK;
}

HRESULT Device::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) {
    if (state) *state = nullptr;
    if (HRESULT hr = InjectedFailure(GraphicsCall::CreateState); FAILED(hr)) return hr;
    if (!desc) return E_INVALIDARG;
    // Without independent blending, Direct3D applies the first target's settings to all targets,
    // so the others are not checked.
    const int targets = desc->IndependentBlendEnable ? 8 : 1;
    for (int i = 0; i < targets; ++i) {
        const D3D11_RENDER_TARGET_BLEND_DESC& target = desc->RenderTarget[i];
        // A disabled target may hold any values, even the zeros that ValidBlend refuses.
        if (!target.BlendEnable) continue;
        if (!ValidBlend(target.SrcBlend) || !ValidBlend(target.DestBlend) || !ValidBlend(target.SrcBlendAlpha) ||
            !ValidBlend(target.DestBlendAlpha) || target.BlendOp < D3D11_BLEND_OP_ADD ||
            target.BlendOp > D3D11_BLEND_OP_MAX || target.BlendOpAlpha < D3D11_BLEND_OP_ADD ||
            target.BlendOpAlpha > D3D11_BLEND_OP_MAX)
            return E_INVALIDARG;
    }
    auto record = std::make_shared<BlendRecord>();
    // No Vulkan object is made for blending; the descriptor is kept whole under the record's id.
    record->desc = *desc;
    auto* made = new BlendState(self(), std::move(record));
    if (!state) {
        made->Release();
        return S_FALSE;
    }
    *state = made;
    return S_OK;
}

} // namespace platform::d3d11
