/*
 * Chooses for each frame between two ways of filling the pair of output tables, by whether the
 * composer mapping uses MMR. A commit splits the configuration in two: the committed record goes
 * to the 1D composer, DM and combined generators, and a copy with "e1d3" cleared goes to the 3D
 * composer and second DM generators. Acquiring a frame resolves its metadata, takes generators
 * under the resolved pts, writes the mode into the matching configuration and then generates. The
 * DM generator chosen there is remembered in an atomic pointer, from which the backlight and
 * active-area readers answer until the next frame replaces it.
 */
#include "engine/controller/spx_controller_1d3d.h"

#include "dmlib/lut/composer_lut.h"
#include "dmlib/lut/dm_lut.h"
#include "engine/log/sx_log.h"

namespace spx {

namespace {

// Values of "e1d3".
constexpr uint32_t kModeOneDimensional = 1;
constexpr uint32_t kModeThreeDimensional = 2;
// Not a per-frame choice: when the committed configuration holds this value, GetOutputLut writes
// it over the 1 or 2 it has just set.
constexpr uint32_t kModeForced = 3;

// The parameter travels in a float slot but is an integer, so its bits are read back rather than
// its numeric value; SetMode does the reverse.
uint32_t ModeOf(const SpxConfig& holder) {
    float values[kDmParamMaxFloats] = {};
    holder.Get(dm_key::e1d3, values);
    return dm_config_param_bits(values[0]);
}

} // namespace

SpxControllerD3D11_1D3D::SpxControllerD3D11_1D3D(ID3D11Device* device, ID3D11DeviceContext* context,
                                                 MetadataProcessor* metadata, const char* factoryPath,
                                                 uint32_t pictureMode, int32_t preGenerationCount, bool shareCaches)
    : SpxControllerBase(metadata, factoryPath, pictureMode, preGenerationCount, shareCaches), m_device(device),
      m_context(context) {
    // The base class has no members for these two kinds, so its flush, stop and cache fitting
    // reach them through these hooks. The hooks hold references to the collectors, not copies.
    AddCollectorHooks(HooksOf(m_composer1DCollector));
    AddCollectorHooks(HooksOf(m_dm3DCollector));
}

SpxControllerD3D11_1D3D::~SpxControllerD3D11_1D3D() {
    // Runs before the base destructor, while m_backlightTracker, whose address the DM generators
    // were given, still exists.
    m_composer1DCollector.Clear();
    m_dm3DCollector.Clear();
}

void SpxControllerD3D11_1D3D::ResetLutGenerators() {
    SpxControllerBase::ResetLutGenerators();
    m_composer1DCollector.Clear();
    m_dm3DCollector.Clear();
    // The per-frame readers test this pointer for null, so clearing it makes them report failure
    // instead of using a generator from before the reset.
    m_currentDm.store(nullptr);
}

void SpxControllerD3D11_1D3D::UpdateConfig() {
    std::lock_guard configLock(m_configLock);
    std::lock_guard outputLock(m_outputLock);
    SwapConfigs();
    // Read straight after the swap, because GetOutputLut later overwrites "e1d3" in the current
    // configuration with the mode of each frame; m_mode keeps the committed choice.
    m_mode = ModeOf(CurrentConfig());

    const __control_config_t* current = CurrentConfig().Record();
    m_dmCollector.PushDmConfig(current);
    m_comboCollector.PushConfig(current);
    m_ambientState->Refresh(CurrentConfig());
    m_composer1DCollector.PushConfig(current);

    // The copy is renewed at each commit, after the swap, so that it differs from the committed
    // state in "e1d3" alone. It is cleared before the record is pushed to the two kinds of the
    // three-dimensional path.
    m_config3D.CopyFrom(CurrentConfig());
    const float zero[kDmParamMaxFloats] = {0.0f};
    m_config3D.Set(dm_key::e1d3, zero);
    const __control_config_t* threeDimensional = m_config3D.Record();
    m_dm3DCollector.PushDmConfig(threeDimensional);
    m_composerCollector.PushConfig(threeDimensional);
}

void SpxControllerD3D11_1D3D::CreateLutGenerators() {
    m_dmShared.Reset();
    const __control_config_t* current = CurrentConfig().Record();
    const __control_config_t* threeDimensional = m_config3D.Record();
    // One generator more than the pre-generation count, per kind: with a count of 2, three are
    // made and the collector is told 2, which leaves one for the frame being shown.
    const int32_t count = m_preGenerationCount + 1;
    const auto preGeneration = static_cast<uint32_t>(m_preGenerationCount);

    auto fill = [&](auto& collector, auto make) {
        for (int32_t i = 0; i < count; ++i) {
            auto* generator = make();
            collector.AddGenerator(generator);
            generator->CreateResources();
        }
        collector.SetPreGenerationCount(preGeneration);
    };
    fill(m_composer1DCollector, [&] { return new Comp1DLutGenD3D11(m_device, m_context, current); });
    fill(m_dmCollector, [&] { return new DmLutGenD3D11GPU(m_device, m_context, current, &m_backlightTracker); });
    fill(m_dm3DCollector,
         [&] { return new DmLutGenD3D11GPU(m_device, m_context, threeDimensional, &m_backlightTracker); });
    // The 3D composer serves only the three-dimensional path, whose configuration every commit gives it; it
    // starts with that one too, so that its first frames see what the later ones do.
    fill(m_composerCollector, [&] { return new CompLutGenD3D11(m_device, m_context, threeDimensional); });
    fill(m_comboCollector, [&] { return new ComboLutGenD3D11Sm5(m_device, m_context, current); });
    // Has to follow the fills: the sharing helpers work on each collector's free list and return
    // without making a cache when it is empty.
    SetupLutCaches();
}

// In each kind the first free generator makes the caches and the others adopt them. The two DM
// kinds keep separate sets, since they work from different configurations.
void SpxControllerD3D11_1D3D::SetupLutCaches() {
    if (!m_shareCaches) return;
    ShareFirstCache(m_composer1DCollector, "Composer1DLut");
    ShareFirstDmCaches(m_dmCollector, false);
    ShareFirstDmCaches(m_dm3DCollector, false);
    ShareFirstCache(m_composerCollector, "ComposerLut");
    ShareFirstCache(m_comboCollector, "ComboLut");
}

void SpxControllerD3D11_1D3D::ReleaseCachedLuts() {
    if (!m_shareCaches) return;
    // The caches are shared within a kind, so releasing through one free generator covers them
    // all. A kind whose generators are all taken is skipped.
    auto releaseDm = [](SpxLutGenCollector<DmLutGenD3D11GPU>& collector) {
        std::vector<DmLutGenD3D11GPU*> generators;
        collector.CopyFreeList(generators);
        if (!generators.empty()) generators.front()->ReleaseCachedLuts();
    };
    ReleaseFirstCache(m_composer1DCollector);
    releaseDm(m_dmCollector);
    ReleaseFirstCache(m_composerCollector);
    releaseDm(m_dm3DCollector);
    ReleaseFirstCache(m_comboCollector);
}

// Matches by the record's address, not its contents. Anything other than the 3D copy's record
// counts as the current configuration.
SpxConfig& SpxControllerD3D11_1D3D::HolderOf(const __control_config_t* record) {
    if (record == m_config3D.Record()) return m_config3D;
    return CurrentConfig();
}

void SpxControllerD3D11_1D3D::SetMode(SpxConfig& holder, uint32_t mode) {
    const float value[kDmParamMaxFloats] = {dm_config_raw_param(mode)};
    holder.Set(dm_key::e1d3, value);
}

void SpxControllerD3D11_1D3D::GenerateComposer1DLut(int64_t pts, const rpu_ext_config_fixpt_main_s* composerConfig,
                                                    const dm_metadata_image_t* image, Comp1DLutGenD3D11* composer) {
    GenerateComposerLut(pts, composerConfig, image, composer);
}

void SpxControllerD3D11_1D3D::GetOutputLut(int64_t& pts, D3DTextureResourceType** first,
                                           D3DTextureResourceType** second) {
    *first = nullptr;
    *second = nullptr;
    // FindMetadata may replace pts, so the requested time is kept for the log line. From here on
    // the replaced value is the key under which generators are taken and must later be released.
    const int64_t requested = pts;
    MetadataHandle handle{};
    if (!m_metadata->FindMetadata(pts, handle, false)) {
        EngineLog(LogLevel::Error, "SpxControllerD3D11", "E: %s pts=%09lld realPts=%09lld Cannot find lutgen",
                  "spx::SpxControllerD3D11_1D3D::GetOutputLut", static_cast<long long>(requested),
                  static_cast<long long>(pts));
        return;
    }

    // Needs the output lock, and comes before any generator is taken so that this frame's tables
    // come from caches of the right shape.
    FitCachesToTables();
    // Generators that were taken stay registered under pts when another kind has none free: the frame's
    // unlock returns them.
    Comp1DLutGenD3D11* composer1D = m_composer1DCollector.GetInstantComputeLutGen(pts);
    if (!composer1D) return;
    SpxConfig* mode = &HolderOf(composer1D->Config());
    CompLutGenD3D11* composer = nullptr;
    ComboLutGenD3D11Sm5* combo = nullptr;
    // A frame without a composer configuration takes the one-dimensional path.
    const bool threeDimensional = handle.composer && composer_chroma_uses_mmr(*handle.composer);
    m_threeDimensionalPath.store(threeDimensional);
    if (!threeDimensional) {
        SetMode(*mode, kModeOneDimensional);
        m_currentDm.store(m_dmCollector.GetInstantComputeLutGen(pts));
    } else {
        SetMode(*mode, kModeThreeDimensional);
        composer = m_composerCollector.GetInstantComputeLutGen(pts);
        // Moves the target of the forced mode to the 3D composer's configuration. With m_mode 3 on
        // this path, the current configuration keeps the 2 written above and m_config3D receives
        // the 3; on the one-dimensional path the 3 replaces the 1 in the current configuration.
        if (composer) mode = &HolderOf(composer->Config());
        m_currentDm.store(m_dm3DCollector.GetInstantComputeLutGen(pts));
        combo = m_comboCollector.GetInstantComputeLutGen(pts);
    }
    if (m_mode == kModeForced) SetMode(*mode, kModeForced);
    DmLutGenD3D11GPU* dm = m_currentDm.load();
    // Both outputs are still null here, which is how the caller learns that the frame has no
    // tables.
    if (!dm || (threeDimensional && (!composer || !combo))) return;

    composer1D->SetPts(pts);
    composer1D->SetThreadDispatch(&m_renderPool);
    GenerateComposer1DLut(pts, handle.composer, handle.image, composer1D);
    if (threeDimensional) {
        composer->SetPts(pts);
        composer->SetThreadDispatch(&m_renderPool);
        GenerateComposerLut(pts, handle.composer, handle.image, composer);
    }
    dm->SetPts(pts);
    dm->SetThreadDispatch(&m_renderPool);
    GenerateDmLut(pts, handle.image, dm);
    // Comes last because the combined table is built from the 3D composer and DM generators filled
    // above.
    if (threeDimensional) {
        combo->SetPts(pts);
        combo->SetThreadDispatch(&m_renderPool);
        GenerateComboLut(pts, combo, composer, dm);
    }
    *second = threeDimensional ? combo->GetOutput() : dm->GetOutput();
    *first = composer1D->GetOutput();
    // Reached only when the whole set was generated, and records the pts of the metadata used, not
    // the requested one.
    SetLastShownPts(pts);
}

// Expects the pts that GetOutputLut handed back. Both DM kinds are asked whichever path the frame
// took, so the path need not be remembered per frame.
void SpxControllerD3D11_1D3D::ReleaseOutputLut(int64_t pts) {
    SpxControllerBase::ReleaseOutputLut(pts);
    m_composer1DCollector.ReleaseGenerator(pts);
    m_dm3DCollector.ReleaseGenerator(pts);
}

void SpxControllerD3D11_1D3D::ReleaseOlderLuts(int64_t pts) {
    SpxControllerBase::ReleaseOlderLuts(pts);
    m_composer1DCollector.ReleaseOlderGenerators(pts);
    m_dm3DCollector.ReleaseOlderGenerators(pts);
}

DmLutGenD3D11GPU* SpxControllerD3D11_1D3D::GetCurrentDmLutGen() {
    return m_currentDm.load();
}

// Follows the path of the latest GetOutputLut call, not the metadata of the given pts; before the
// first frame that is the one-dimensional path.
DmLutGenD3D11GPU* SpxControllerD3D11_1D3D::GetInstantDmLutGen(int64_t pts) {
    return m_threeDimensionalPath.load() ? m_dm3DCollector.GetInstantComputeLutGen(pts)
                                         : m_dmCollector.GetInstantComputeLutGen(pts);
}

int32_t SpxControllerD3D11_1D3D::GetBacklightLevel(int64_t, float* level) {
    // Loaded once, so the null checks and the read below concern the same generator even if
    // another frame is acquired meanwhile. On -1 the output is left untouched.
    DmLutGenD3D11GPU* dm = m_currentDm.load();
    if (!dm || !dm->ToneCurve()) return -1;
    *level = dm->ToneCurve()->BacklightLevel();
    return 0;
}

int32_t SpxControllerD3D11_1D3D::GetBacklightWeight(int64_t, float* weight, float* offset) {
    DmLutGenD3D11GPU* dm = m_currentDm.load();
    if (!dm || !dm->ToneCurve()) return -1;
    *weight = dm->ToneCurve()->BacklightWeight();
    *offset = dm->ToneCurve()->BacklightOffset();
    return 0;
}

bool SpxControllerD3D11_1D3D::GetActiveAreaOffsets(int64_t, uint32_t offsets[4]) {
    const dm_metadata_image_t* image = ImageOf(m_currentDm.load());
    if (!image) return false;
    // The parser's 0 means success, so it becomes true here.
    return dm_get_l5_offsets(image, offsets) == 0;
}

} // namespace spx
