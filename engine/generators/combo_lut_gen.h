#pragma once

// The combined table: the composer 3D LUT and the display-management output table of one presentation time
// folded by a compute shader into one table of the composer LUT's size, which the frame processor applies.
// Its key is the pair of its inputs' key checksums.
#include <cstdint>
#include <memory>

#include <d3d11.h>
#include <wrl/client.h>

#include "engine/cache/lut_keys.h"
#include "engine/cache/resource_allocators.h"
#include "engine/cache/resource_items.h"
#include "engine/generators/allocator_keeper.h"
#include "engine/generators/hash_table_processor.h"
#include "engine/generators/spx_lut_gen_base.h"
#include "engine/render/d3d11_renderer.h"
#include "engine/render/shared_shaders.h"

namespace spx {

class CompLutGenD3D11;
class DmLutGenD3D11GPU;

// The constant block of the combining shader.
struct ComboConstants {
    uint32_t Is1D3D;
    uint32_t CompSize[3];
    uint32_t DmSize[3];
    uint32_t Out1DSize[3];
    uint32_t OutputMode;
    uint32_t alignment0;
    float CompOffset[3];
    float alignment1;
};
static_assert(sizeof(ComboConstants) == 64);
static_assert(offsetof(ComboConstants, OutputMode) == 40 && offsetof(ComboConstants, CompOffset) == 48);

class ComboLutGenBase : public SpxLutGenBase<D3DTextureResourceType*> {
public:
    using SpxLutGenBase::SpxLutGenBase;

    // The composer and DM generators that served the same presentation time.
    virtual void SetInput(CompLutGenD3D11* composer, DmLutGenD3D11GPU* dm);

    CompLutGenD3D11* Composer() const { return m_composer; }
    DmLutGenD3D11GPU* Dm() const { return m_dm; }

protected:
    CompLutGenD3D11* m_composer = nullptr;
    DmLutGenD3D11GPU* m_dm = nullptr;
};

// The Direct3D 11 side: the output allocator, the constant buffer and the views of the two inputs.
class ComboLutGenBaseD3D11 : public ComboLutGenBase,
                             public AllocatorKeeper<D3D11TextureOutput3dUAVAllocator>,
                             public D3D11Renderer {
public:
    ComboLutGenBaseD3D11(ID3D11Device* device, ID3D11DeviceContext* context, const __control_config_t* config);
    ~ComboLutGenBaseD3D11() override;

    void CreateResources() override;
    void DestroyResources() override;
    bool NeedsUpdate(const __control_config_t* config) override;
    void UpdateFromConfig() override;
    void CreateAllocator() override;
    int32_t Dump(const char* prefix) override;
    void SetInput(CompLutGenD3D11* composer, DmLutGenD3D11GPU* dm) override;

    // Holds a reference on each view; a view already held takes none.
    virtual void SetInputViews(ID3D11ShaderResourceView* composer, ID3D11ShaderResourceView* dm);
    // OutputMode from the configuration, then the block into the constant buffer.
    virtual void UpdateConstantBuffer();
    virtual void RecreateConstantBuffer();
    virtual void ReleaseConstantBuffer();

    const ComboConstants& Constants() const { return m_constants; }
    uint32_t TextureFormat() const { return m_textureFormat; }
    bool Is1D3D() const { return m_is1D3D; }
    ID3D11ShaderResourceView* ComposerView() const { return m_composerView.Get(); }

protected:
    bool DmSizeChanged(const __control_config_t* config) const;

    uint32_t m_textureFormat = DXGI_FORMAT_R32G32B32A32_FLOAT;
    bool m_is1D3D = false;
    Microsoft::WRL::ComPtr<ID3D11Buffer> m_constantBuffer;
    ComboConstants m_constants{};
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> m_dmView;
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> m_composerView;
    D3DTextureResourceType* m_private = nullptr;
};

// With the compute program, shared by every user of the device while any holds it. Its own Execute
// dispatches into a private table on every call, without a cache.
class ComboLutGenBaseD3D11Sm5 : public ComboLutGenBaseD3D11 {
public:
    ComboLutGenBaseD3D11Sm5(ID3D11Device* device, ID3D11DeviceContext* context, const __control_config_t* config);
    ~ComboLutGenBaseD3D11Sm5() override;

    void Execute() override;

protected:
    void DispatchInto(D3DTextureResourceType* item);

    std::shared_ptr<const SharedShader<ID3D11ComputeShader>> m_shader;
};

using ComboTableProcessor =
    HashTableProcessor<D3D11TextureOutput3dUAVAllocator, ComboKey, combo_key_t, D3DTextureResourceType*>;

class ComboLutGenD3D11Sm5 final : public ComboLutGenBaseD3D11Sm5, public ComboTableProcessor {
public:
    ComboLutGenD3D11Sm5(ID3D11Device* device, ID3D11DeviceContext* context, const __control_config_t* config);
    ~ComboLutGenD3D11Sm5() override;

    void Execute() override;
    // The cached generator keeps no table of its own.
    void CreateResources() override;
    void ReleaseOutput() override;
    void BuildKey() override;
};

} // namespace spx
