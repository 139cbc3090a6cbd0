#pragma once

// The engine's entry point for the host. It owns the display-management configuration (a current and a
// staging copy, committed by UpdateConfig), one collector of generators per table kind, the thread pools on
// which tables are computed and the ambient-light state. For each frame the host acquires the tables of its
// presentation time, draws, and unlocks them; the frame holds the output lock from acquire to unlock, so
// commits, flushes and cache rebuilds happen between frames.
//
// Lock order: the configuration lock before the output lock, the output lock before the worker lock and
// before any collector's locks, the metadata processor's lock last.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <d3d11.h>

#include "dmlib/config/dm_config.h"
#include "dmlib/config/icc_blob.h"
#include "dmlib/tone/cvm_types.h"
#include "engine/cache/resource_items.h"
#include "engine/controller/ambient_state.h"
#include "engine/controller/backlight_tracker.h"
#include "engine/controller/lut_gen_collector.h"
#include "engine/controller/metadata_processor.h"
#include "engine/controller/spx_config.h"
#include "engine/controller/sx_ambient.h"
#include "engine/controller/thread_pool.h"
#include "engine/generators/combo_lut_gen.h"
#include "engine/generators/comp_lut_gen.h"
#include "engine/generators/dm_lut_gen.h"

namespace spx {

// Entries of each kind's shared cache.
constexpr uint64_t kLutCacheEntries = 12;

class SpxControllerBase {
public:
    SpxControllerBase(MetadataProcessor* metadata, const char* factoryPath, uint32_t pictureMode,
                      int32_t preGenerationCount, bool shareCaches);

    virtual void CreateLutGenerators() = 0;
    virtual ~SpxControllerBase();
    virtual void ResetLutGenerators();
    virtual void UpdateConfig();
    // The composer and DM tables of pts, which may be replaced by the time of the metadata used.
    virtual void GetOutputLut(int64_t& pts, D3DTextureResourceType** composer, D3DTextureResourceType** dm);
    // The combined table of pts, which may be replaced by the time of the metadata used; null without metadata.
    virtual void GetInstantComboLut(int64_t& pts, D3DTextureResourceType** combo);
    virtual void ReleaseOutputLut(int64_t pts);
    virtual int32_t GetBacklightLevel(int64_t pts, float* level);
    virtual int32_t GetBacklightWeight(int64_t pts, float* weight, float* offset);
    // Left, right, top and bottom of the frame's active area when its metadata gives them.
    virtual bool GetActiveAreaOffsets(int64_t pts, uint32_t offsets[4]);
    // Take the output lock, held until UnlockOutputLut on the same thread.
    virtual void AcquireOutputLut(int64_t& pts, D3DTextureResourceType** composer, D3DTextureResourceType** dm);
    virtual void AcquireComboLut(int64_t& pts, D3DTextureResourceType** combo);
    virtual void UnlockOutputLut(int64_t pts);
    // The body of a pre-generation thread that the host starts; returns at once with a count of 0.
    virtual void RunPreGeneration();
    virtual void WakePreGeneration();
    virtual void GenerateDmLut(int64_t pts, const dm_metadata_image_t* image, DmLutGenD3D11GPU* dm);
    virtual void GenerateComposerLut(int64_t pts, const rpu_ext_config_fixpt_main_s* composerConfig,
                                     const dm_metadata_image_t* image, CompLutGenD3D11* composer);
    virtual void GenerateComboLut(int64_t pts, ComboLutGenD3D11Sm5* combo, CompLutGenD3D11* composer,
                                  DmLutGenD3D11GPU* dm);
    virtual void ReleaseOlderLuts(int64_t pts);
    virtual void SetupLutCaches();
    virtual void ReleaseCachedLuts();

    int32_t GetConfigParam(uint32_t key, float* out) const;
    // Stages a value; nothing reaches the generators before UpdateConfig.
    void SetConfigParam(uint32_t key, const float* in);
    void SetConfigParamAndUpdate(uint32_t key, const float* in);
    uint32_t ApplyIccMode(icc_private_blob blob, uint32_t pictureMode, uint32_t modeRecord);
    const uint8_t* QueryIccMode(icc_private_blob blob, uint32_t modeRecord, uint32_t pictureMode) const;
    void ResetComboLutCache();
    void Flush();
    // Ends a pre-generation body and returns every generator; the next step is destruction.
    void Stop();
    int32_t GetLumaOffset(int64_t pts, float* offset);
    int32_t ApplyAmbientConfig();

    // The host's sensor path: the filter it feeds, and the filter's output for the next DM generations.
    SxAmbientHolder& AmbientFilter() { return m_ambientFilter; }
    dm_ambient_state_t& AmbientSample() { return m_ambientSample; }
    void SetAmbientOutput(const dm_cvm_ambient_t& output);
    void SetAmbientValid(bool valid) { m_ambientValid.store(valid); }

    int64_t LastShownPts() const { return m_lastShownPts.load(); }
    bool PreGenerationRunning() const { return m_workerRunning.load(); }

protected:
    // What Flush, Stop and the generations do to the collectors of a derived controller.
    struct CollectorHooks {
        std::function<void()> returnInUse;
        std::function<void()> returnAll;
        std::function<void()> fitCaches;
    };
    template <class Generator>
    static CollectorHooks HooksOf(SpxLutGenCollector<Generator>& collector) {
        return {[&collector] { collector.ReturnInUse(); }, [&collector] { collector.ReturnAll(); },
                [&collector] { FitCachesToTables(collector); }};
    }
    void AddCollectorHooks(CollectorHooks hooks) { m_extraCollectors.push_back(std::move(hooks)); }

    SpxConfig& CurrentConfig() { return m_configs[m_currentIndex.load()]; }
    const SpxConfig& CurrentConfig() const { return m_configs[m_currentIndex.load()]; }
    SpxConfig& StagingConfig() { return m_configs[1 - m_currentIndex.load()]; }
    // Toggles the current index and starts the next staging copy from the committed state. Both locks held.
    void SwapConfigs();
    void SetLastShownPts(int64_t pts) { m_lastShownPts.store(pts); }
    // The composer and DM generations of one frame on the render pool.
    void GenerateFrame(int64_t pts, const MetadataHandle& handle, CompLutGenD3D11* composer, DmLutGenD3D11GPU* dm);
    // The body of RunPreGeneration; the combined table only when asked for.
    void PreGenerate(bool withCombined);
    // Gives the reservations of the pre-generation body back after it stopped in the middle of a pass.
    void ReturnPreGenerationLeftovers();
    // The metadata image that a DM generator was last given; null after a flush or stop gave it back.
    const dm_metadata_image_t* ImageOf(const DmLutGenD3D11GPU* dm) const;

    template <class Generator>
    static void ShareFirstCache(SpxLutGenCollector<Generator>& collector, const char* name);
    template <class Generator>
    static void ShareFirstDmCaches(SpxLutGenCollector<Generator>& collector, bool outputOnly);
    template <class Generator>
    static void ReleaseFirstCache(SpxLutGenCollector<Generator>& collector);
    // A commit that changes the shape of a kind's tables (their sizes, format, or texture or buffer) leaves the
    // kind's pools with items of the old shape. Before anything is generated, each such kind gets new empty
    // caches, made by one generator and shared by all as at set-up; a table still lent out stays with its old
    // cache until it is returned. With the output lock held.
    void FitCachesToTables();
    template <class Generator>
    static void FitCachesToTables(SpxLutGenCollector<Generator>& collector);

    BacklightTracker m_backlightTracker;
    std::unique_ptr<AmbientStateHolder> m_ambientState;
    DmLutGenShared m_dmShared;
    int32_t m_preGenerationCount;
    SpxConfig m_configs[2];
    std::atomic<uint32_t> m_currentIndex{0}; // changed under both locks; read without one by GetConfigParam
    std::atomic<int64_t> m_lastShownPts{-1};
    MetadataProcessor* m_metadata;
    SpxLutGenCollector<DmLutGenD3D11GPU> m_dmCollector;
    SpxLutGenCollector<CompLutGenD3D11> m_composerCollector;
    SpxLutGenCollector<ComboLutGenD3D11Sm5> m_comboCollector;
    mutable std::mutex m_configLock;
    std::mutex m_outputLock;
    std::mutex m_workerLock;
    std::atomic<bool> m_workerRunning{false};
    std::atomic<bool> m_keepRunning{false};
    std::atomic<bool> m_newMetadata{false};
    std::atomic<bool> m_stopped{false};      // set by Stop: a body that starts afterwards ends at once
    std::condition_variable m_wakeCondition; // with m_outputLock
    bool m_shareCaches;
    SxAmbientHolder m_ambientFilter;
    dm_ambient_config_t m_ambientSetup{};
    dm_ambient_state_t m_ambientSample{};
    dm_cvm_ambient_t m_ambientOutput{}; // guarded by m_ambientLock
    std::atomic<bool> m_ambientValid{false};
    std::mutex m_ambientLock;
    ThreadPool m_renderPool{0};
    ThreadPool m_preGenerationPool{0};

    // The metadata image that each DM generator was last given, for the per-frame readers.
    std::map<const DmLutGenD3D11GPU*, const dm_metadata_image_t*> m_dmImages; // guarded by m_dmImagesLock
    mutable std::mutex m_dmImagesLock;
    std::vector<CollectorHooks> m_extraCollectors;
};

// The controller of a GPU without the video processor's LUT path.
class SpxControllerD3D11 : public SpxControllerBase {
public:
    SpxControllerD3D11(ID3D11Device* device, ID3D11DeviceContext* context, MetadataProcessor* metadata,
                       const char* factoryPath, uint32_t pictureMode, int32_t preGenerationCount, bool shareCaches);

    void CreateLutGenerators() override;
    ~SpxControllerD3D11() override;
    // Composer and DM tables only; an exception ends the body after a log line.
    void RunPreGeneration() override;

protected:
    ID3D11Device* m_device;
    ID3D11DeviceContext* m_context;
};

// ---- Cache set-up over one collector's free generators -------------------------------------------------------------

template <class Generator>
inline void SpxControllerBase::ShareFirstCache(SpxLutGenCollector<Generator>& collector, const char* name) {
    std::vector<Generator*> generators;
    collector.CopyFreeList(generators);
    if (generators.empty()) return;
    generators.front()->CreateCache(kLutCacheEntries, name);
    for (size_t i = 1; i < generators.size(); ++i) generators[i]->SetCache(generators.front()->GetCache());
}

template <class Generator>
inline void SpxControllerBase::ShareFirstDmCaches(SpxLutGenCollector<Generator>& collector, bool outputOnly) {
    std::vector<Generator*> generators;
    collector.CopyFreeList(generators);
    if (generators.empty()) return;
    if (outputOnly) {
        generators.front()->CreateOutputCscCache(kLutCacheEntries);
    } else {
        generators.front()->CreateCaches(kLutCacheEntries, kLutCacheEntries, kLutCacheEntries, kLutCacheEntries);
    }
    for (size_t i = 1; i < generators.size(); ++i) generators[i]->ShareCaches(*generators.front());
}

template <class Generator>
inline void SpxControllerBase::FitCachesToTables(SpxLutGenCollector<Generator>& collector) {
    Generator* first = nullptr;
    collector.ForEach([&first](Generator* generator) {
        if (!first) first = generator;
    });
    if (!first || first->CachesFitTables()) return;
    first->RenewReshapedCaches();
    collector.ForEach([first](Generator* generator) {
        if (generator != first) generator->ShareCaches(*first);
    });
}

template <class Generator>
inline void SpxControllerBase::ReleaseFirstCache(SpxLutGenCollector<Generator>& collector) {
    std::vector<Generator*> generators;
    collector.CopyFreeList(generators);
    if (generators.empty()) return;
    if (const auto& cache = generators.front()->GetCache()) cache->ReleaseAll();
}

} // namespace spx
