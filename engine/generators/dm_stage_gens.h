#pragma once

// The CPU stages of display management: the input colour-conversion table (a 3D texture filled on the CPU),
// the tone-curve vectors and the output transfer-function parameters (CPU records). The top-level DM generator
// runs them in this order for every frame and hands their results to the output stage on the GPU.
#include <cstdint>
#include <memory>

#include <d3d11.h>

#include "dmlib/colour/transfer_functions.h"
#include "dmlib/lut/dm_lut.h"
#include "dmlib/metadata/metadata_levels.h"
#include "dmlib/tone/cvm_types.h"
#include "engine/cache/lut_keys.h"
#include "engine/cache/resource_allocators.h"
#include "engine/cache/resource_items.h"
#include "engine/controller/backlight_tracker.h"
#include "engine/generators/allocator_keeper.h"
#include "engine/generators/hash_table_processor.h"
#include "engine/generators/spx_lut_gen_base.h"
#include "engine/render/d3d11_renderer.h"

struct dm_metadata_image_t;

namespace spx {

// ---- Input colour conversion ----------------------------------------------------------------------------------------

class DmInputCSCLutGenBase : public SpxLutGenBase<D3DTextureResourceType*> {
public:
    explicit DmInputCSCLutGenBase(const __control_config_t* config);
    ~DmInputCSCLutGenBase() override;

    // Builds the frame's conversion parameters; every frame, hit or miss.
    void Prepare() override;
    bool NeedsUpdate(const __control_config_t* config) override;

    // The frame's metadata image and source description (copied).
    virtual void SetInput(const dm_metadata_image_t* image, const dm_source_params_t& source);
    virtual const __dm_icsc_params_t* GetIcscParams() const { return m_params.get(); }

protected:
    const dm_metadata_image_t* m_image = nullptr;
    dm_source_params_t m_source{};
    std::unique_ptr<__dm_icsc_params_t> m_params; // zero-filled at construction
};

// The table in a dynamic 32-bit float RGBA 3D texture; its own Execute fills a private texture on every call.
class DmInputCSCLutGenBaseD3D11 : public DmInputCSCLutGenBase,
                                  public D3D11Renderer,
                                  public AllocatorKeeper<D3D11TextureInputAllocator> {
public:
    DmInputCSCLutGenBaseD3D11(ID3D11Device* device, ID3D11DeviceContext* context, const __control_config_t* config);
    ~DmInputCSCLutGenBaseD3D11() override;

    void Execute() override;
    void CreateResources() override;
    void DestroyResources() override;
    void UpdateFromConfig() override;
    void CreateAllocator() override;
    // Writes PREFIX_WxH_I444_16b_nD.rgb: three 16-bit values per node, truncated from the floats.
    int32_t Dump(const char* prefix) override;

protected:
    // Maps the item for writing and fills it; throws "MyD3D11Exception" when the map fails.
    void FillTable(D3DTextureResourceType* item);

    uint32_t m_textureFormat = 0; // DXGI_FORMAT_R32G32B32A32_FLOAT once configured
    D3DTextureResourceType* m_private = nullptr;
};

using IcscTableProcessor =
    HashTableProcessor<D3D11TextureInputAllocator, DmIcscKey, __dm_icsc_key_t, D3DTextureResourceType*>;

class DmInputCSCLutGenD3D11 final : public DmInputCSCLutGenBaseD3D11, public IcscTableProcessor {
public:
    DmInputCSCLutGenD3D11(ID3D11Device* device, ID3D11DeviceContext* context, const __control_config_t* config);
    ~DmInputCSCLutGenD3D11() override;

    void Execute() override;
    void ReleaseOutput() override;
    void BuildKey() override;
};

// ---- CPU records ----------------------------------------------------------------------------------------------------

// What the tone-curve and output transfer-function generators share: a library record per distinct key, kept in
// a cache of records. A generator built without its cache computes into a record of its own instead.
template <class Record, class Key>
class DmCpuStageGen : public SpxLutGenBase<Record*>,
                      public AllocatorKeeper<MemAllocator<Record>>,
                      public HashTableProcessor<MemAllocator<Record>, Key, typename Key::RecordType, Record*> {
public:
    using Processor = HashTableProcessor<MemAllocator<Record>, Key, typename Key::RecordType, Record*>;

    DmCpuStageGen(bool cached, const __control_config_t* config)
        : SpxLutGenBase<Record*>(config), Processor(this), m_cached(cached) {}
    ~DmCpuStageGen() override {
        this->ReleaseHeld();
        DmCpuStageGen::DestroyResources();
    }

    void CreateResources() override {
        SpxLutGenBase<Record*>::CreateResources();
        if (!m_cached) this->TakeOwnItem(m_private, this->m_output);
    }
    void DestroyResources() override {
        // A cached generator holds no record of its own, and its output is the cache's.
        if (!m_cached) this->FreeOwnItem(m_private, this->m_output);
    }
    void ReleaseOutput() override {
        if (!m_cached) return;
        this->ReleaseHeld();
        this->m_output = nullptr;
    }
    void CreateAllocator() override { this->m_allocator = std::make_shared<MemAllocator<Record>>(); }

protected:
    bool m_cached;
    Record* m_private = nullptr; // the uncached record
};

// ---- Tone curve -----------------------------------------------------------------------------------------------------

// A colleague of the controller's backlight tracker.
class BacklightUpdater : public Colleague<PtsValue> {
public:
    using Colleague<PtsValue>::Colleague;
};

// The tone-curve vectors. The CVM state carries the luminance filter from frame to frame, so Prepare runs for
// every frame; the vectors are computed once per distinct CVM key.
class DmCvm final : public DmCpuStageGen<__dm_cvm_vectors_t, DmCvmKey>, public BacklightUpdater {
public:
    DmCvm(bool cached, BacklightTracker* tracker, const __control_config_t* config);
    ~DmCvm() override;

    void Prepare() override;
    void Execute() override;
    void BuildKey() override;

    virtual void SetInput(const dm_metadata_image_t* image, const dm_source_params_t& source);

    dm_cvm_state_t* GetCvmState() { return m_state.get(); }
    const dm_cvm_params_t& GetCvmParams() const { return m_cvmParams; }
    float BacklightLevel() const { return m_backlightLevel; }
    float BacklightWeight() const { return m_backlightWeight; }
    float BacklightOffset() const { return m_backlightOffset; }

private:
    void UpdateBacklightWeight(const __dm_cvm_vectors_t& vectors);

    std::unique_ptr<dm_cvm_state_t> m_state; // the base's result record points here
    const dm_metadata_image_t* m_image = nullptr;
    dm_source_params_t m_source{};
    float m_backlightLevel = 0.0f;
    float m_backlightWeight = 0.0f;
    float m_backlightOffset = 0.0f;
};

// ---- Output transfer function ---------------------------------------------------------------------------------------

// The output transfer-function parameters for the filtered target luminance of the tone-curve state.
class DmOeotfLutGen final : public DmCpuStageGen<__dm_oeotf_params_t, DmOeotfKey> {
public:
    using DmCpuStageGen::DmCpuStageGen;

    void Execute() override;
    void BuildKey() override;

    // The tone-curve state whose filtered peak and minimum the parameters are built for.
    virtual void SetInput(const dm_cvm_state_t* backlight) { m_backlight = backlight; }

private:
    const dm_cvm_state_t* m_backlight = nullptr;
};

} // namespace spx
