#pragma once

// The controller of a GPU whose video processor applies a 1D LUT and then a 3D LUT. Every frame gets a 1D
// composer table; the 3D table is the DM output table alone when the frame's composer mapping needs no
// cross-channel prediction, else the combined table of a 3D composer table and a DM table made with a
// configuration copy whose "e1d3" is 0.
#include <atomic>
#include <cstdint>

#include <d3d11.h>

#include "engine/controller/spx_controller.h"

namespace spx {

class SpxControllerD3D11_1D3D : public SpxControllerBase {
public:
    SpxControllerD3D11_1D3D(ID3D11Device* device, ID3D11DeviceContext* context, MetadataProcessor* metadata,
                            const char* factoryPath, uint32_t pictureMode, int32_t preGenerationCount,
                            bool shareCaches);

    void CreateLutGenerators() override;
    ~SpxControllerD3D11_1D3D() override;
    void ResetLutGenerators() override;
    void UpdateConfig() override;
    // First table: the 1D composer table; second: the 3D table applied after it.
    void GetOutputLut(int64_t& pts, D3DTextureResourceType** first, D3DTextureResourceType** second) override;
    void ReleaseOutputLut(int64_t pts) override;
    // These answer for the most recently acquired frame, whatever pts they are given.
    int32_t GetBacklightLevel(int64_t pts, float* level) override;
    int32_t GetBacklightWeight(int64_t pts, float* weight, float* offset) override;
    bool GetActiveAreaOffsets(int64_t pts, uint32_t offsets[4]) override;
    void ReleaseOlderLuts(int64_t pts) override;
    void SetupLutCaches() override;
    void ReleaseCachedLuts() override;
    virtual DmLutGenD3D11GPU* GetCurrentDmLutGen();
    virtual DmLutGenD3D11GPU* GetInstantDmLutGen(int64_t pts);
    virtual void GenerateComposer1DLut(int64_t pts, const rpu_ext_config_fixpt_main_s* composerConfig,
                                       const dm_metadata_image_t* image, Comp1DLutGenD3D11* composer);

    bool ThreeDimensionalPath() const { return m_threeDimensionalPath.load(); }
    int32_t Get3DConfigParam(uint32_t key, float* out) const { return m_config3D.Get(key, out); }

private:
    // The holder whose record a generator was given, to write the per-frame "e1d3" into it.
    SpxConfig& HolderOf(const __control_config_t* record);
    void SetMode(SpxConfig& holder, uint32_t mode);

    ID3D11Device* m_device;
    ID3D11DeviceContext* m_context;
    SpxLutGenCollector<Comp1DLutGenD3D11> m_composer1DCollector;
    SpxLutGenCollector<DmLutGenD3D11GPU> m_dm3DCollector;
    SpxConfig m_config3D;
    std::atomic<DmLutGenD3D11GPU*> m_currentDm{nullptr};
    uint32_t m_mode = 1; // written under the output lock
    std::atomic<bool> m_threeDimensionalPath{false};
};

} // namespace spx
