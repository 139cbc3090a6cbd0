#pragma once

// The composer tables: the frame's composer mapping evaluated on the CPU into a texture that the GPU applies.
// The 3D generator fills the composer 3D LUT that the combined table reads; the 1D generator fills the 1D LUT
// of the video processor's path. Both cache their tables under the composer key.
#include <cstdint>
#include <memory>

#include <d3d11.h>

#include "dmlib/lut/composer_lut.h"
#include "dmlib/rpu/composer_config.h"
#include "engine/cache/lut_keys.h"
#include "engine/cache/resource_allocators.h"
#include "engine/cache/resource_items.h"
#include "engine/generators/allocator_keeper.h"
#include "engine/generators/hash_table_processor.h"
#include "engine/generators/spx_lut_gen_base.h"
#include "engine/render/d3d11_renderer.h"

struct dm_metadata_image_t;

namespace spx {

// What every composer generator holds: the frame's composer configuration and metadata image, and the
// composer parameters that the library computes from them.
class CompLutGenBase : public SpxLutGenBase<D3DTextureResourceType*> {
public:
    explicit CompLutGenBase(const __control_config_t* config);
    ~CompLutGenBase() override;

    bool NeedsUpdate(const __control_config_t* config) override;

    // The frame's decoded composer configuration; kept until the next call.
    virtual void SetInput(const rpu_ext_config_fixpt_main_s* composer);
    // Logs the composer parameters through the library's printout.
    virtual void PrintComposerParams();

    void SetMetadataImage(const dm_metadata_image_t* image) { m_image = image; }
    const rpu_ext_config_fixpt_main_s* GetComposerConfig() const { return m_composer; }

protected:
    const rpu_ext_config_fixpt_main_s* m_composer = nullptr;
    std::unique_ptr<__composer_params_t> m_params; // zero-filled at construction
    const dm_metadata_image_t* m_image = nullptr;
};

// The Direct3D 11 side: the input allocator of 16-bit RGBA 3D textures, and the fill of one texture. Its own
// Execute fills a private texture on every call, without a cache.
class CompLutGenBaseD3D11 : public CompLutGenBase,
                            public AllocatorKeeper<D3D11TextureInputAllocator>,
                            public D3D11Renderer {
public:
    CompLutGenBaseD3D11(ID3D11Device* device, ID3D11DeviceContext* context, const __control_config_t* config);
    ~CompLutGenBaseD3D11() override;

    void Execute() override;
    void CreateResources() override;
    void DestroyResources() override;
    void UpdateFromConfig() override;
    void CreateAllocator() override;

    uint32_t TextureFormat() const { return m_textureFormat; }

protected:
    // Maps the item for writing and fills it with the frame's table. Throws "MyD3D11Exception" when the map
    // fails, before anything is written.
    virtual void FillTable(D3DTextureResourceType* item);
    // Maps the item for writing, with the metadata offsets of the composer parameters set, and returns the working
    // configuration that the fill writes with. Throws "MyD3D11Exception" when the map fails.
    __control_config_t MapForFill(D3DTextureResourceType* item, D3D11_MAPPED_SUBRESOURCE& mapped);
    // A copy of the configuration with the given composer pitches; the record that the controller shares stays
    // as it was committed.
    __control_config_t WithPitches(UINT rowPitch, UINT slicePitch) const;
    void CreateAllocatorOfSize(uint32_t width, uint32_t height, uint32_t depth);

    uint32_t m_textureFormat = 0;                // DXGI_FORMAT_R16G16B16A16_UNORM once configured
    D3DTextureResourceType* m_private = nullptr; // the uncached table
};

using ComposerTableProcessor =
    HashTableProcessor<D3D11TextureInputAllocator, ComposerKey, __composer_key_t, D3DTextureResourceType*>;

// The composer 3D LUT generator: one fill per distinct composer key.
class CompLutGenD3D11 : public CompLutGenBaseD3D11, public ComposerTableProcessor {
public:
    CompLutGenD3D11(ID3D11Device* device, ID3D11DeviceContext* context, const __control_config_t* config);
    ~CompLutGenD3D11() override;

    void Execute() override;
    // The cached generator keeps no table of its own.
    void CreateResources() override {
        CompLutGenBase::CreateResources(); // NOLINT(bugprone-parent-virtual-call): skips the uncached table
    }
    void ReleaseOutput() override;
    int32_t Dump(const char* prefix) override;
    void BuildKey() override;

protected:
    virtual void DumpTable(const char* name, const void* data, UINT rowPitch, UINT slicePitch);
};

// The 1D LUT of the video processor's path, a131 entries wide; the composer curves are shaped through the
// frame's input colour conversion, so its key also carries the source description. It runs the 3D generator's
// cached Execute with a fill and a dump of its own.
class Comp1DLutGenD3D11 final : public CompLutGenD3D11 {
public:
    using CompLutGenD3D11::CompLutGenD3D11;

    void UpdateFromConfig() override;
    void BuildKey() override;

protected:
    void FillTable(D3DTextureResourceType* item) override;
    void DumpTable(const char* name, const void* data, UINT rowPitch, UINT slicePitch) override;
};

} // namespace spx
