#pragma once

// The last stage of display management: the DM output table, computed on the GPU from the CPU stages' results
// (input-conversion parameters and table, tone-curve vectors, output transfer-function parameters). The output
// is a 3D texture or, in the 1D/3D mode, a buffer in the video processor's 64 x 33 x 33 layout.
#include <cstdint>
#include <memory>

#include <d3d11.h>
#include <wrl/client.h>

#include "dmlib/colour/transfer_functions.h"
#include "dmlib/lut/dm_lut.h"
#include "dmlib/tone/cvm_types.h"
#include "engine/cache/lut_keys.h"
#include "engine/cache/resource_allocators.h"
#include "engine/cache/resource_items.h"
#include "engine/generators/allocator_keeper.h"
#include "engine/generators/hash_table_processor.h"
#include "engine/generators/spx_lut_gen_base.h"
#include "engine/render/d3d11_renderer.h"
#include "engine/render/shared_shaders.h"

namespace spx {

// Bytes of the video processor's 3D LUT: 64 x 33 x 33 entries of 8 bytes.
constexpr uint32_t kHardwareLutBytes = 64 * 33 * 33 * 8;
static_assert(kHardwareLutBytes == 557568);
// The groups of a LUT compute dispatch, as the shaders expect them (lut_nodes.hlsli): one thread per node in
// flat order, 64 threads a group, in rows of 1,024 groups.
constexpr uint32_t kLutGroupThreads = 64;
constexpr uint32_t kLutGroupsPerRow = 1024;
struct LutGroups {
    uint32_t x, y;
};
constexpr LutGroups LutGroupsFor(uint32_t nodes) {
    const uint32_t groups = (nodes + kLutGroupThreads - 1) / kLutGroupThreads;
    return {groups < kLutGroupsPerRow ? groups : kLutGroupsPerRow, (groups + kLutGroupsPerRow - 1) / kLutGroupsPerRow};
}

// The constant block of the output shader, as it declares it.
struct DmOutputConstants {
    float ipt2lms[16];
    float lms2rgb[16];
    float rgb2ycc[16];
    float lms2rgb_sdr[16];
    float rgb2yccOffset[4];
    uint32_t LutSize[4];
    float TOogamma;
    float iTa;
    float Tb;
    float TminL;
    float TmaxL;
    float Lin2OutScale;
    int32_t Teotf;
    int32_t OutputColorSpace;
    int32_t do_RGB2YCC;
    float outputLinearScale;
    float outputLinearOffset;
    int32_t Is1D3D;
    int32_t OutputMode;
    float TminL_Effective;
    float TmaxL_Effective;
    float _dummy;
};
static_assert(sizeof(DmOutputConstants) == 352);
static_assert(offsetof(DmOutputConstants, rgb2yccOffset) == 256 && offsetof(DmOutputConstants, LutSize) == 272);
static_assert(offsetof(DmOutputConstants, TOogamma) == 288 && offsetof(DmOutputConstants, Teotf) == 312);
static_assert(offsetof(DmOutputConstants, outputLinearScale) == 324 && offsetof(DmOutputConstants, Is1D3D) == 332);
static_assert(offsetof(DmOutputConstants, TminL_Effective) == 340);

// Values of OutputColorSpace.
enum DmOutputSpace : int32_t {
    kDmOutputDisplay = 0,   // the display's transfer function
    kDmOutputPq = 1,        // PQ
    kDmOutputRelative = 2,  // linear light relative to the effective peak, for a 16-bit float target
    kDmOutputSdrLinear = 3, // PQ content to linear light with 1.0 = 80 cd/m2, for a 16-bit float target
};

// The DXGI format and the bytes per entry of a "dopf" code; a code beyond them gives format 0, which keeps the
// format in force.
struct DmOutputFormat {
    uint32_t textureFormat;
    uint32_t bytesPerEntry;
};
DmOutputFormat DmOutputFormatOf(uint32_t dopf);

// The shader's tables, constant buffer and program on the generator's device.
class OutputCSCLutGenGPUBase {
public:
    explicit OutputCSCLutGenGPUBase(D3D11Renderer* renderer);
    virtual ~OutputCSCLutGenGPUBase();
    OutputCSCLutGenGPUBase(const OutputCSCLutGenGPUBase&) = delete;
    OutputCSCLutGenGPUBase& operator=(const OutputCSCLutGenGPUBase&) = delete;

    const DmOutputConstants& Constants() const { return m_constants; }

protected:
    struct Table {
        Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> view;
        Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;
    };
    enum TableIndex { kTmi, kSmi, kTms, kSms, kToneTableCount };

    DmOutputConstants m_constants{};
    Microsoft::WRL::ComPtr<ID3D11Buffer> m_constantBuffer;
    ID3D11ShaderResourceView* m_inputCscView = nullptr; // the current input table's, borrowed from its item
    ID3D11Resource* m_inputCscResource = nullptr;
    Table m_toneTables[kToneTableCount];
    Table m_pqToLinear;
    D3D11Renderer* m_renderer;
};

// The output transfers that have a compute program of their own.
enum DmOutputTransfer { kTransferDisplay, kTransferPq, kTransferRelative, kTransferSdrLinear, kTransferCount };
// The transfer a constant block asks for: linear light at 80 cd/m2 first, then PQ, then relative light,
// else the display's own transfer function.
DmOutputTransfer DmOutputTransferOf(const DmOutputConstants& constants);

// With the compute programs, one per output transfer, shared by every user of the device while any holds them.
class OutputCSCLutGenGPUSm5 : public OutputCSCLutGenGPUBase {
public:
    explicit OutputCSCLutGenGPUSm5(D3D11Renderer* renderer);
    ~OutputCSCLutGenGPUSm5() override;

protected:
    ID3D11ComputeShader* ProgramFor(const DmOutputConstants& constants) const {
        return m_shaders[DmOutputTransferOf(constants)]->shader.Get();
    }

    std::shared_ptr<const SharedShader<ID3D11ComputeShader>> m_shaders[kTransferCount];
};

class DmOutputCSCLutGenBase : public SpxLutGenBase<D3DTextureResourceType*> {
public:
    using SpxLutGenBase::SpxLutGenBase;

    // The frame's inputs; the item's views also go to the GPU part.
    virtual void SetInput(const __dm_icsc_params_t* icsc, const __dm_cvm_vectors_t* vectors,
                          D3DTextureResourceType* icscLut, const __dm_oeotf_params_t* oeotf);

    // The sibling stages' keys, from which the output key is made.
    void SetStageKeys(const DmIcscKey* icsc, const DmCvmKey* cvm, const DmOeotfKey* oeotf) {
        m_icscKey = icsc;
        m_cvmKey = cvm;
        m_oeotfKey = oeotf;
    }

protected:
    const __dm_icsc_params_t* m_icsc = nullptr;
    const __dm_cvm_vectors_t* m_vectors = nullptr;
    D3DTextureResourceType* m_icscLut = nullptr;
    const __dm_oeotf_params_t* m_oeotf = nullptr;
    const DmIcscKey* m_icscKey = nullptr;
    const DmCvmKey* m_cvmKey = nullptr;
    const DmOeotfKey* m_oeotfKey = nullptr;
};

// The Direct3D 11 side. Its own Execute is the CPU variant: the library's output fill into a private
// dynamic texture, without a cache.
class DmOutputCSCLutGenBaseD3D11 : public DmOutputCSCLutGenBase,
                                   public D3D11Renderer,
                                   public AllocatorKeeper<D3D11TextureOutput3dUAVAllocator> {
public:
    DmOutputCSCLutGenBaseD3D11(ID3D11Device* device, ID3D11DeviceContext* context, const __control_config_t* config);
    ~DmOutputCSCLutGenBaseD3D11() override;

    void Execute() override;
    void CreateResources() override;
    void DestroyResources() override;
    bool NeedsUpdate(const __control_config_t* config) override;
    void UpdateFromConfig() override;
    void CreateAllocator() override;

    uint32_t TextureFormat() const { return m_textureFormat; }

protected:
    // The uncached variants' own table: here a dynamic texture that the CPU fills.
    virtual D3DTextureResourceType* MakePrivateItem();
    virtual void FreePrivateItem(D3DTextureResourceType* item);

    uint32_t m_textureFormat = 0; // 0 until the first NeedsUpdate
    uint32_t m_bytesPerEntry = 0;
    uint32_t m_hardwareMode = 0; // "e1d3" of the allocator in force
    D3DTextureResourceType* m_private = nullptr;
};

// The GPU variant without a cache: every call dispatches into the private item.
class DmOutputCSCLutGenBaseD3D11GPUSm5General : public DmOutputCSCLutGenBaseD3D11, public OutputCSCLutGenGPUSm5 {
public:
    DmOutputCSCLutGenBaseD3D11GPUSm5General(ID3D11Device* device, ID3D11DeviceContext* context,
                                            const __control_config_t* config);
    ~DmOutputCSCLutGenBaseD3D11GPUSm5General() override;

    void Execute() override;
    void SetInput(const __dm_icsc_params_t* icsc, const __dm_cvm_vectors_t* vectors, D3DTextureResourceType* icscLut,
                  const __dm_oeotf_params_t* oeotf) override;

    // Uploads the four tone tables and the constant block for the inputs. Throws "MyD3D11Exception" when a
    // map fails.
    void UpdateDmLutGenData(const __control_config_t* config, const __dm_icsc_params_t* icsc,
                            const __dm_cvm_vectors_t* vectors, const __dm_oeotf_params_t* oeotf);

protected:
    // A table that the shader writes, from the allocator.
    D3DTextureResourceType* MakePrivateItem() override;
    void FreePrivateItem(D3DTextureResourceType* item) override;
    // The dispatch of the output shader into the item.
    void DispatchInto(D3DTextureResourceType* item);
};

using OcscTableProcessor =
    HashTableProcessor<D3D11TextureOutput3dUAVAllocator, DmOcscKey, __dm_ocsc_key_t, D3DTextureResourceType*>;

class DmOutputCSCLutGenD3D11GPUSm5 final : public DmOutputCSCLutGenBaseD3D11GPUSm5General, public OcscTableProcessor {
public:
    DmOutputCSCLutGenD3D11GPUSm5(ID3D11Device* device, ID3D11DeviceContext* context, const __control_config_t* config);
    ~DmOutputCSCLutGenD3D11GPUSm5() override;

    void Execute() override;
    // The cached generator keeps no table of its own.
    void CreateResources() override;
    void ReleaseOutput() override;
    void BuildKey() override;
};

} // namespace spx
