#pragma once

// The top-level display-management generator: it owns one generator per stage, each with its own keyed cache,
// and runs them in a fixed order for every frame: input colour conversion, tone curve, output transfer
// function on the CPU, then the output table on the GPU, whose item is its output.
#include <cstdint>
#include <memory>

#include <d3d11.h>
#include <wrl/client.h>

#include "dmlib/metadata/metadata_levels.h"
#include "engine/cache/resource_items.h"
#include "engine/controller/backlight_tracker.h"
#include "engine/generators/dm_output_csc_lut_gen.h"
#include "engine/generators/dm_stage_gens.h"
#include "engine/generators/spx_lut_gen_base.h"

struct dm_metadata_image_t;

namespace spx {

class DmLutGenBase : public SpxLutGenBase<D3DTextureResourceType*> {
public:
    DmLutGenBase(ID3D11Device* device, ID3D11DeviceContext* context, const __control_config_t* config,
                 BacklightTracker* tracker);
    ~DmLutGenBase() override;

    void Execute() override;
    void CreateResources() override;
    void DestroyResources() override;
    void SetPts(int64_t pts) override;
    void SetOutput(D3DTextureResourceType* output) override;
    void ReleaseOutput() override;
    bool NeedsUpdate(const __control_config_t* config) override;
    void UpdateFromConfig() override {}
    int32_t Dump(const char* prefix) override;
    void SetThreadDispatch(ThreadDispatchBase* dispatcher) override;

    virtual void SetInput(const dm_metadata_image_t* image) { m_image = image; }
    // The configuration push of a commit, stage by stage under each stage's lock.
    virtual void SetConfig(const __control_config_t* config);
    virtual void DumpGpuLut(const char* prefix, const void* data, UINT rowPitch, UINT slicePitch);
    // Writes the display-management parameters to a debug file and logs the stage records.
    virtual void DumpExtParams();
    virtual void CreateSubGenerators();
    virtual void DestroySubGenerators();
    virtual void CreateCaches(uint64_t icsc, uint64_t cvm, uint64_t oeotf, uint64_t ocsc);
    virtual void CreateOutputCscCache(uint64_t capacity);
    virtual void ShareCaches(DmLutGenBase& other);
    virtual void ReleaseCachedLuts();

    // Whether every stage's cache holds items of the shape of its tables now, and the renewal of those that do
    // not (HashTableProcessor).
    bool CachesFitTables() const;
    void RenewReshapedCaches();

    DmInputCSCLutGenD3D11* InputCsc() const { return m_inputCsc.get(); }
    DmCvm* ToneCurve() const { return m_toneCurve.get(); }
    DmOeotfLutGen* Oeotf() const { return m_oeotf.get(); }
    DmOutputCSCLutGenD3D11GPUSm5* OutputCsc() const { return m_outputCsc.get(); }
    const dm_source_params_t& SourceParams() const { return m_source; }

protected:
    const dm_metadata_image_t* m_image = nullptr;
    dm_source_params_t m_source{};
    BacklightTracker* m_tracker;
    std::unique_ptr<DmInputCSCLutGenD3D11> m_inputCsc;
    std::unique_ptr<DmOeotfLutGen> m_oeotf;
    std::unique_ptr<DmCvm> m_toneCurve;
    std::unique_ptr<DmOutputCSCLutGenD3D11GPUSm5> m_outputCsc;
    Microsoft::WRL::ComPtr<ID3D11Device> m_device;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> m_context;
};

// The generator that the controller hands out.
class DmLutGenD3D11GPU final : public DmLutGenBase {
public:
    using DmLutGenBase::DmLutGenBase;
};

} // namespace spx
