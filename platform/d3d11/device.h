/*
 * Declares a device that carries its immediate context, video device and video context as members,
 * so that the group shares one lifetime. The device's creation calls yield COM objects around
 * shared states, and the context keeps those states in its binding slots for later draws and
 * dispatches. Two locks are in play. The device's recursive mutex orders application threads when
 * protection is on, while the GPU's own lock guards the host pool and must be held by a caller of
 * UploadTexture.
 */
#pragma once

// The Direct3D 11 device and its immediate context.
#include <memory>
#include <vector>

#include <d3d11_4.h>
#include <dxgi1_3.h>

#include "platform/d3d11/com.h"
#include "platform/d3d11/gpu.h"
#include "platform/d3d11/resources.h"
#include "platform/d3d11/states.h"
#include "platform/d3d11/video.h"
#include "platform/machine/graphics.h"

namespace platform::d3d11 {

// S_OK, or the code that the described machine makes this call fail with.
HRESULT InjectedFailure(machine::GraphicsCall kind);
// The described machine's record of hardware protection: a switch of a context, and a draw or dispatch made
// while its context was protected.
void RecordProtectionSwitch(bool on);
void CountProtectedWork();

// While one lives, the calls of this thread are the layer's own: neither counted nor failed on purpose.
class InternalCalls {
public:
    // The scope is the lifetime of a local object, so it also ends on an early return. It concerns
    // the current thread alone and must end on the thread that began it.
    InternalCalls();
    ~InternalCalls();
    // A copy would end the same scope a second time.
    InternalCalls(const InternalCalls&) = delete;
    InternalCalls& operator=(const InternalCalls&) = delete;
};

class Device;

// What one shader stage has bound. The slots share ownership of the states, not of the COM objects
// around them, so a bound state stays alive after the application releases its interface. An empty
// pointer is an empty slot.
struct StageBindings {
    static constexpr uint32_t kConstantSlots = D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT;
    static constexpr uint32_t kSamplerSlots = D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT;
    // Direct3D itself offers 128 resource slots, so a slot number that is valid there can lie
    // beyond this array.
    static constexpr uint32_t kResourceSlots = 32; // the register range that the shader build maps
    std::shared_ptr<ShaderState> shader;
    std::shared_ptr<BufferState> constants[kConstantSlots];
    std::shared_ptr<ViewState> resources[kResourceSlots];
    std::shared_ptr<SamplerRecord> samplers[kSamplerSlots];
};

// Records what the application binds and turns draws, dispatches and copies into work for the Gpu.
// It owns no Gpu itself and reaches it through the device.
class Context final : public ID3D11DeviceContext3 {
public:
    // Stores the pointer without adding a reference: the device contains this object, and a
    // counted pointer back would keep the device alive forever.
    explicit Context(Device* device) : device_(device) {}

    // The immediate context lives inside its device and counts its references there.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override;

    void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) override;
    void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) override;
    void STDMETHODCALLTYPE PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override;
    void STDMETHODCALLTYPE PSSetShaderResources(UINT start, UINT count,
                                                ID3D11ShaderResourceView* const* views) override;
    void STDMETHODCALLTYPE PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override;
    void STDMETHODCALLTYPE CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const*, UINT) override;
    void STDMETHODCALLTYPE CSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override;
    void STDMETHODCALLTYPE CSSetShaderResources(UINT start, UINT count,
                                                ID3D11ShaderResourceView* const* views) override;
    void STDMETHODCALLTYPE CSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override;
    void STDMETHODCALLTYPE CSSetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView* const* views,
                                                     const UINT* initialCounts) override;
    void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* layout) override;
    void STDMETHODCALLTYPE IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                              const UINT* offsets) override;
    void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override;
    void STDMETHODCALLTYPE RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override;
    void STDMETHODCALLTYPE OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                              ID3D11DepthStencilView* depthStencil) override;
    void STDMETHODCALLTYPE OMSetBlendState(ID3D11BlendState* state, const FLOAT blendFactor[4],
                                           UINT sampleMask) override;
    void STDMETHODCALLTYPE Draw(UINT vertexCount, UINT startVertex) override;
    void STDMETHODCALLTYPE Dispatch(UINT groupsX, UINT groupsY, UINT groupsZ) override;
    void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) override;
    HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                                  D3D11_MAPPED_SUBRESOURCE* mapped) override;
    void STDMETHODCALLTYPE Unmap(ID3D11Resource* resource, UINT subresource) override;
    void STDMETHODCALLTYPE CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override;
    void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x,
                                                 UINT y, UINT z, ID3D11Resource* source, UINT sourceSubresource,
                                                 const D3D11_BOX* sourceBox) override;
    void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* destination, UINT destinationSubresource,
                                             const D3D11_BOX* box, const void* data, UINT rowPitch,
                                             UINT depthPitch) override;
    void STDMETHODCALLTYPE Begin(ID3D11Asynchronous* async) override;
    void STDMETHODCALLTYPE End(ID3D11Asynchronous* async) override;
    HRESULT STDMETHODCALLTYPE GetData(ID3D11Asynchronous* async, void* data, UINT dataSize, UINT flags) override;
    void STDMETHODCALLTYPE Flush() override;
    void STDMETHODCALLTYPE ClearState() override;
    void STDMETHODCALLTYPE SetHardwareProtectionState(BOOL enabled) override;
    void STDMETHODCALLTYPE GetHardwareProtectionState(BOOL* enabled) override;

    // The drawing state that the layer's own draws replace, to be put back after them.
    struct Snapshot {
        // Compute bindings, unordered access views and vertex buffers are not part of the
        // snapshot. A draw of the layer that changes one of those has to put it back by itself.
        StageBindings vertex, pixel;
        std::shared_ptr<InputLayoutRecord> layout;
        // This and blendFactor have no initial value, so a Snapshot is meaningful only once Save
        // has filled it.
        D3D11_PRIMITIVE_TOPOLOGY topology;
        // The shared pointers keep the replaced targets alive while the layer's own draw has
        // others bound.
        std::shared_ptr<ViewState> targets[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
        std::shared_ptr<BlendRecord> blend;
        float blendFactor[4];
        std::vector<D3D11_VIEWPORT> viewports;
    };
    // Save changes nothing in the context. The pair must enclose the layer's draw: Save before the
    // first binding is replaced, Restore after the draw is recorded.
    Snapshot Save() const;
    void Restore(const Snapshot& kept);

private:
    // The stage is a parameter of these three helpers, so one body can serve the pixel and the
    // compute setters alike.
    void SetConstants(StageBindings& stage, UINT start, UINT count, ID3D11Buffer* const* buffers);
    void SetResources(StageBindings& stage, UINT start, UINT count, ID3D11ShaderResourceView* const* views);
    void SetSamplers(StageBindings& stage, UINT start, UINT count, ID3D11SamplerState* const* samplers);
    // Cannot be defined inline here, because Device is still an incomplete type at this point.
    Gpu& gpu() const;

    // Not counted. It stays valid because the context is destroyed together with the device.
    Device* device_;
    StageBindings vertex_, pixel_, compute_;
    // Kept apart from StageBindings, as the only setter for unordered access views here is the
    // compute one.
    std::shared_ptr<ViewState> unordered_[D3D11_PS_CS_UAV_REGISTER_COUNT];
    std::shared_ptr<InputLayoutRecord> layout_;
    // Stride and offset are in bytes and arrive with the buffer, not with the input layout, so the
    // same layout can read buffers of different strides.
    struct VertexBinding {
        std::shared_ptr<BufferState> buffer;
        UINT stride = 0, offset = 0;
    };
    // Direct3D offers 32 input slots, so a start and count that are valid there can pass the end
    // of the array below.
    static constexpr uint32_t kVertexSlots = 16; // the input slots that the layer binds
    VertexBinding vertexBuffers_[kVertexSlots];
    D3D11_PRIMITIVE_TOPOLOGY topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    std::shared_ptr<ViewState> targets_[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
    std::shared_ptr<BlendRecord> blend_;
    // Direct3D's default blend factor, in force until the application sets another.
    float blendFactor_[4] = {1, 1, 1, 1};
    // Its size is the number of viewports that are set; it is empty at the start.
    std::vector<D3D11_VIEWPORT> viewports_;
    // Hardware protection of contents. The device has a member of the same name that stands for
    // multithread protection; the two are unrelated.
    BOOL protected_ = FALSE;
};

// Implements three interfaces that each derive from IUnknown. The single AddRef and Release
// override all three, so it does not matter through which interface a caller counts.
class Device final : public ID3D11Device, public IDXGIDevice3, public ID3D11Multithread {
public:
    Device(std::shared_ptr<Gpu> gpu, D3D_FEATURE_LEVEL level, bool hasVideo);
    ~Device();
    // A copy would duplicate the count, and its context would still point at the first device.
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    // Adds one to the old value that fetch_add returns, to give the new count without a second
    // read.
    ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                           ID3D11Buffer** buffer) override;
    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                              ID3D11Texture2D** texture) override;
    HRESULT STDMETHODCALLTYPE CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                              ID3D11Texture3D** texture) override;
    HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource* resource,
                                                       const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                       ID3D11ShaderResourceView** view) override;
    HRESULT STDMETHODCALLTYPE CreateUnorderedAccessView(ID3D11Resource* resource,
                                                        const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                                        ID3D11UnorderedAccessView** view) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* resource,
                                                     const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                     ID3D11RenderTargetView** view) override;
    HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                                                const void* bytecode, SIZE_T length,
                                                ID3D11InputLayout** layout) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                                                 ID3D11VertexShader** shader) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                                                ID3D11PixelShader** shader) override;
    HRESULT STDMETHODCALLTYPE CreateComputeShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                                                  ID3D11ComputeShader** shader) override;
    HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override;
    HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override;
    HRESULT STDMETHODCALLTYPE CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query) override;
    // The level chosen at creation, which can be below the highest one that the caller listed.
    D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override { return level_; }
    // The device never reports itself as removed, so callers that poll this do not enter their
    // recovery path.
    HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override { return S_OK; }
    void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** context) override;

    void STDMETHODCALLTYPE Trim() override;

    // Takes the lock even when protection is off, and must be matched by Leave on the same thread.
    // The mutex is recursive, so context calls made between the two can lock it again without a
    // deadlock.
    void STDMETHODCALLTYPE Enter() override { multithread_.lock(); }
    void STDMETHODCALLTYPE Leave() override { multithread_.unlock(); }
    // The exchange sets the new value and returns the previous one in a single step, so a caller
    // can restore it later.
    BOOL STDMETHODCALLTYPE SetMultithreadProtected(BOOL protect) override { return protected_.exchange(protect); }
    BOOL STDMETHODCALLTYPE GetMultithreadProtected() override { return protected_.load(); }

    // Holds the device's lock around a call of the immediate context while multithread protection is on, as
    // Direct3D does.
    class ContextLock {
    public:
        // The flag is read once, at the start of the call. lock_ remembers whether it took the
        // mutex, so switching protection off during the call still leads to a proper unlock, and
        // switching it on does not unlock a mutex that was never taken.
        explicit ContextLock(Device& device) : lock_(device.multithread_, std::defer_lock) {
            if (device.protected_.load()) lock_.lock();
        }

    private:
        std::unique_lock<std::recursive_mutex> lock_;
    };

    // Returns a reference to the device's own pointer; code that may outlive the device must copy
    // it.
    const std::shared_ptr<Gpu>& gpu() const { return gpu_; }
    HostPool& hostPool() { return hostPool_; }
    bool hasVideo() const { return hasVideo_; }
    // Adds no reference and does not look at hasVideo_, so the caller has to check hasVideo first
    // and count for itself if it keeps the pointer.
    ID3D11VideoContext2* videoContext() { return &videoContext_; }
    // Names one base explicitly, the same one that QueryInterface returns for ID3D11Device and
    // IUnknown.
    ID3D11Device* self() { return static_cast<ID3D11Device*>(this); }

private:
    // The common part of CreateTexture2D and CreateTexture3D. It yields a state, not a COM object,
    // and each of the two wraps it in its own class.
    HRESULT CreateTexture(D3D11_RESOURCE_DIMENSION dimension, uint32_t width, uint32_t height, uint32_t depth,
                          uint32_t layers, uint32_t mips, DXGI_FORMAT format, D3D11_USAGE usage, UINT bind, UINT cpu,
                          UINT misc, const D3D11_SUBRESOURCE_DATA* data, std::shared_ptr<TextureState>* out);
    // The shader interface is the template argument, while stage tells Vulkan which kind of shader
    // it is; the two must agree.
    template <class Iface>
    HRESULT CreateShader(const void* bytecode, SIZE_T length, VkShaderStageFlagBits stage, Iface** shader);

    // Begins at 1 for whoever calls new, so the creator must hand that reference on or release it.
    std::atomic<ULONG> refs_{1};
    // Declared before the pool and the contexts, and therefore destroyed after them, since members
    // go in reverse order.
    std::shared_ptr<Gpu> gpu_;
    HostPool hostPool_; // under the GPU's lock
    D3D_FEATURE_LEVEL level_;
    // Must stay above videoContext_, whose constructor is given its address.
    Context context_;
    // Present when the described machine has the vendor's video processor.
    bool hasVideo_;
    // Built whether or not hasVideo_ is set; QueryInterface is what hides it when the machine has
    // no video processor.
    VideoDevice videoDevice_;
    VideoContext videoContext_;
    // Not the GPU's lock: holding this one does not permit recording commands or using hostPool_.
    std::recursive_mutex multithread_;
    // Atomic because ContextLock reads it before it holds any lock.
    std::atomic<BOOL> protected_{FALSE};
};

// Records an upload of rows of host data into a subresource region of a texture (all planes); the caller
// holds the GPU's lock. The data's planes follow each other as in mapped memory.
HRESULT UploadTexture(Gpu& gpu, TextureState& texture, uint32_t subresource, const D3D11_BOX& box, const void* data,
                      uint32_t rowPitch, uint32_t depthPitch, Staging staging);

} // namespace platform::d3d11
