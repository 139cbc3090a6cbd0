/*
 * Produces the composer, DM and combined tables of each frame from its metadata and manages the
 * generators, caches and settings behind them. A frame acquires its tables, uses them and unlocks:
 * acquiring takes the output lock and finds or generates the tables, unlocking returns the
 * generators and retires the metadata. Pre-generation works under the same lock, so a
 * configuration push or a flush never meets a half-made table of either path. Settings are edited
 * in a staging record and come into force when UpdateConfig swaps the two records.
 */
#include "engine/controller/spx_controller.h"

#include <windows.h>

#include <cstring>

#include "dmlib/lut/composer_lut.h"
#include "dmlib/lut/dm_lut.h"

namespace spx {

// Both records start with the same values but stay separate, so editing one leaves the other
// alone. Refresh reads the first record and therefore follows Init.
SpxControllerBase::SpxControllerBase(MetadataProcessor* metadata, const char* factoryPath, uint32_t pictureMode,
                                     int32_t preGenerationCount, bool shareCaches)
    : m_ambientState(std::make_unique<AmbientStateHolder>()), m_preGenerationCount(preGenerationCount),
      m_metadata(metadata), m_shareCaches(shareCaches) {
    SxAmbientCreate(m_ambientFilter);
    m_configs[0].Init(factoryPath, pictureMode);
    m_configs[1].CopyFrom(m_configs[0]);
    m_ambientState->Refresh(m_configs[0]);
}

// Clear deletes reserved and in-use generators too, so the pre-generation body must have ended
// before this runs.
SpxControllerBase::~SpxControllerBase() {
    m_dmCollector.Clear();
    m_composerCollector.Clear();
    m_comboCollector.Clear();
}

// Leaves the collectors empty: until generators are added again, lookups find nothing and a frame
// gets no tables.
void SpxControllerBase::ResetLutGenerators() {
    m_composerCollector.Clear();
    m_dmCollector.Clear();
    m_comboCollector.Clear();
}

// ---- Configuration --------------------------------------------------------------------------------------------------

int32_t SpxControllerBase::GetConfigParam(uint32_t key, float* out) const {
    return CurrentConfig().Get(key, out);
}

void SpxControllerBase::SetConfigParam(uint32_t key, const float* in) {
    std::lock_guard lock(m_configLock);
    StagingConfig().Set(key, in);
}

void SpxControllerBase::SetConfigParamAndUpdate(uint32_t key, const float* in) {
    SetConfigParam(key, in);
    UpdateConfig();
}

// With record 0 current, the flip makes the edited record 1 current and then copies it over record
// 0. Without the copy the next edits would start from the values before this commit, and the next
// swap would undo it. The caller holds the configuration lock.
void SpxControllerBase::SwapConfigs() {
    m_currentIndex.store(1 - m_currentIndex.load());
    StagingConfig().CopyFrom(CurrentConfig());
}

// The configuration lock is taken before the output lock. Holding the latter keeps both frames and
// pre-generation from processing while the generators, including those reserved or in use, receive
// the new record.
void SpxControllerBase::UpdateConfig() {
    std::lock_guard configLock(m_configLock);
    std::lock_guard outputLock(m_outputLock);
    SwapConfigs();
    const __control_config_t* record = CurrentConfig().Record();
    m_composerCollector.PushConfig(record);
    m_dmCollector.PushDmConfig(record);
    m_comboCollector.PushConfig(record);
    m_ambientState->Refresh(CurrentConfig());
}

// Changes the staging record only, so the profile takes effect with the next UpdateConfig.
uint32_t SpxControllerBase::ApplyIccMode(icc_private_blob blob, uint32_t pictureMode, uint32_t modeRecord) {
    std::lock_guard lock(m_configLock);
    m_dmShared.Reset();
    return icc_profile_apply_blob(StagingConfig().Record(), blob, static_cast<int32_t>(pictureMode),
                                  static_cast<int32_t>(modeRecord));
}

// The mode record comes before the picture mode here, the reverse of ApplyIccMode; both are plain
// integers, so swapped arguments would compile.
const uint8_t* SpxControllerBase::QueryIccMode(icc_private_blob blob, uint32_t modeRecord, uint32_t pictureMode) const {
    return icc_profile_get_picture_mode(blob, static_cast<int32_t>(pictureMode), static_cast<int32_t>(modeRecord));
}

int32_t SpxControllerBase::ApplyAmbientConfig() {
    // Cleared first, so that generations starting from here on leave the ambient block out while
    // the filter is being set up again.
    m_ambientValid.store(false);
    float words[kDmParamMaxFloats] = {};
    // Reads the current record, so a value that is only staged is not seen before UpdateConfig.
    GetConfigParam(dm_key::amsy, words);
    static_assert(sizeof m_ambientSetup <= sizeof words);
    std::memcpy(&m_ambientSetup, words, sizeof m_ambientSetup);
    SxAmbientConfigure(m_ambientFilter, &m_ambientSetup);

    float sample[kDmParamMaxFloats] = {};
    GetConfigParam(dm_key::ambs, sample);
    std::memcpy(&m_ambientSample, sample, sizeof m_ambientSample);
    SxAmbientUpdate(m_ambientFilter, &m_ambientSample, 0);
    // The host marks the output valid right after a picture-mode change, before any sensor reading: the DM
    // generations from then on take the block of the new set-up, not the one of the previous reading.
    if (const dm_cvm_ambient_t* output = SxAmbientGetOutput(m_ambientFilter)) SetAmbientOutput(*output);
    return 0;
}

void SpxControllerBase::SetAmbientOutput(const dm_cvm_ambient_t& output) {
    std::lock_guard lock(m_ambientLock);
    m_ambientOutput = output;
}

// ---- Caches ---------------------------------------------------------------------------------------------------------

void SpxControllerBase::SetupLutCaches() {
    if (!m_shareCaches) return;
    ShareFirstCache(m_composerCollector, "ComposerLut");
    ShareFirstDmCaches(m_dmCollector, false);
    ShareFirstCache(m_comboCollector, "ComboLut");
}

void SpxControllerBase::ReleaseCachedLuts() {
    if (!m_shareCaches) return;
    ReleaseFirstCache(m_composerCollector);
    std::vector<DmLutGenD3D11GPU*> dm;
    m_dmCollector.CopyFreeList(dm);
    // Generators are taken from and returned to the back of the free list, so the front one is the
    // last to be taken. With none free the DM caches are left alone.
    if (!dm.empty()) dm.front()->ReleaseCachedLuts();
    ReleaseFirstCache(m_comboCollector);
}

void SpxControllerBase::ResetComboLutCache() {
    std::lock_guard lock(m_outputLock);
    if (!m_shareCaches) return;
    ShareFirstDmCaches(m_dmCollector, true);
    ShareFirstCache(m_comboCollector, "ComboLut");
}

void SpxControllerBase::FitCachesToTables() {
    FitCachesToTables(m_composerCollector);
    FitCachesToTables(m_dmCollector);
    FitCachesToTables(m_comboCollector);
    for (const CollectorHooks& hooks : m_extraCollectors) hooks.fitCaches();
}

// ---- Frames ---------------------------------------------------------------------------------------------------------

void SpxControllerBase::GenerateComposerLut(int64_t pts, const rpu_ext_config_fixpt_main_s* composerConfig,
                                            const dm_metadata_image_t* image, CompLutGenD3D11* composer) {
    composer->SetPts(pts);
    composer->SetInput(composerConfig);
    composer->SetMetadataImage(image);
    composer->Process();
}

void SpxControllerBase::GenerateDmLut(int64_t pts, const dm_metadata_image_t* image, DmLutGenD3D11GPU* dm) {
    // The ambient block is passed on only while it is marked valid and the generator has a tone
    // curve; the lock keeps SetAmbientOutput from changing it midway.
    if (m_ambientValid.load() && dm->ToneCurve()) {
        std::lock_guard lock(m_ambientLock);
        dm->ToneCurve()->SetState(kStateAmbient, &m_ambientOutput);
    }
    {
        std::lock_guard lock(m_dmImagesLock);
        // Kept for GetActiveAreaOffsets, which finds the image through its generator. A generator
        // used again replaces its entry.
        m_dmImages[dm] = image;
    }
    dm->SetPts(pts);
    dm->SetInput(image);
    dm->Process();
}

void SpxControllerBase::GenerateComboLut(int64_t pts, ComboLutGenD3D11Sm5* combo, CompLutGenD3D11* composer,
                                         DmLutGenD3D11GPU* dm) {
    combo->SetPts(pts);
    combo->SetInput(composer, dm);
    combo->Process();
}

// The composer table is made before the DM table, and both must be done before GenerateComboLut
// takes the two generators as its input.
void SpxControllerBase::GenerateFrame(int64_t pts, const MetadataHandle& handle, CompLutGenD3D11* composer,
                                      DmLutGenD3D11GPU* dm) {
    composer->SetPts(pts);
    composer->SetThreadDispatch(&m_renderPool);
    GenerateComposerLut(pts, handle.composer, handle.image, composer);
    dm->SetPts(pts);
    dm->SetThreadDispatch(&m_renderPool);
    GenerateDmLut(pts, handle.image, dm);
}

void SpxControllerBase::GetInstantComboLut(int64_t& pts, D3DTextureResourceType** combo) {
    *combo = nullptr;
    MetadataHandle handle{};
    // The lookup comes first because it may change pts: if 1000 is asked for and the latest held
    // is 960, the search below looks for tables of 960. It also moves a queued entry to kept, so
    // pre-generation does not fetch it again.
    const bool found = m_metadata->FindMetadata(pts, handle, false);
    if (ComboLutGenD3D11Sm5* pregenerated = m_comboCollector.FindInUse(pts)) {
        if (found) {
            *combo = pregenerated->GetOutput();
            SetLastShownPts(pts);
        }
        return;
    }
    if (!found) return;

    FitCachesToTables();
    // Generators that were taken stay registered under pts when another kind has none free: the frame's
    // unlock returns them.
    CompLutGenD3D11* composer = m_composerCollector.GetInstantComputeLutGen(pts);
    DmLutGenD3D11GPU* dm = m_dmCollector.GetInstantComputeLutGen(pts);
    ComboLutGenD3D11Sm5* generator = m_comboCollector.GetInstantComputeLutGen(pts);
    if (!composer || !dm || !generator) return;

    GenerateFrame(pts, handle, composer, dm);
    generator->SetPts(pts);
    generator->SetThreadDispatch(&m_renderPool);
    GenerateComboLut(pts, generator, composer, dm);
    *combo = generator->GetOutput();
    // Pre-generation retires metadata up to this time instead of generating tables for it.
    SetLastShownPts(pts);
}

// Searches under the requested time first and asks for metadata only when a table is missing; only
// then can pts move to an earlier time. Both outputs stay null when there is no metadata or no
// free generator.
void SpxControllerBase::GetOutputLut(int64_t& pts, D3DTextureResourceType** composerOut,
                                     D3DTextureResourceType** dmOut) {
    *composerOut = nullptr;
    *dmOut = nullptr;
    // Pre-generated tables are registered under the output lock, which the caller holds, so what is
    // registered now stays so: both kinds serve the frame, else it is generated anew.
    CompLutGenD3D11* composer = m_composerCollector.FindInUse(pts);
    DmLutGenD3D11GPU* dm = m_dmCollector.FindInUse(pts);
    if (!composer || !dm) {
        MetadataHandle handle{};
        if (!m_metadata->FindMetadata(pts, handle, false)) return;
        FitCachesToTables();
        composer = m_composerCollector.GetInstantComputeLutGen(pts);
        dm = m_dmCollector.GetInstantComputeLutGen(pts);
        if (!composer || !dm) return;
        GenerateFrame(pts, handle, composer, dm);
    }
    *composerOut = composer->GetOutput();
    *dmOut = dm->GetOutput();
    SetLastShownPts(pts);
}

// The output lock stays held on return, even when the tables are null, so each acquire needs its
// unlock. The caller passes on the pts it got back, which may be earlier than the one it asked
// for.
void SpxControllerBase::AcquireOutputLut(int64_t& pts, D3DTextureResourceType** composer, D3DTextureResourceType** dm) {
    m_outputLock.lock();
    GetOutputLut(pts, composer, dm);
}

void SpxControllerBase::AcquireComboLut(int64_t& pts, D3DTextureResourceType** combo) {
    m_outputLock.lock();
    GetInstantComboLut(pts, combo);
}

void SpxControllerBase::UnlockOutputLut(int64_t pts) {
    // Adopts the lock taken by the acquire call and lets it go only after the generators and
    // metadata are back.
    std::lock_guard lock(m_outputLock, std::adopt_lock);
    ReleaseOutputLut(pts);
}

// A collector without a generator for pts answers -1 and returns nothing, older ones included;
// that is normal for the combined tables after AcquireOutputLut. Metadata is retired last, since
// retiring can hand buffers back to the producer.
void SpxControllerBase::ReleaseOutputLut(int64_t pts) {
    m_composerCollector.ReleaseGenerator(pts);
    m_dmCollector.ReleaseGenerator(pts);
    m_comboCollector.ReleaseGenerator(pts);
    m_metadata->RetireMetadata(pts);
}

// Returns generators of times strictly before pts; those of pts itself and the metadata stay.
void SpxControllerBase::ReleaseOlderLuts(int64_t pts) {
    m_composerCollector.ReleaseOlderGenerators(pts);
    m_dmCollector.ReleaseOlderGenerators(pts);
    m_comboCollector.ReleaseOlderGenerators(pts);
}

// ---- Per-frame readers ----------------------------------------------------------------------------------------------

const dm_metadata_image_t* SpxControllerBase::ImageOf(const DmLutGenD3D11GPU* dm) const {
    std::lock_guard lock(m_dmImagesLock);
    auto entry = m_dmImages.find(dm);
    return entry == m_dmImages.end() ? nullptr : entry->second;
}

// Needs a DM generator registered under exactly this time, so it answers between generation and
// release; otherwise it returns -1 and leaves level untouched.
int32_t SpxControllerBase::GetBacklightLevel(int64_t pts, float* level) {
    DmLutGenD3D11GPU* dm = m_dmCollector.FindInUse(pts);
    if (!dm || !dm->ToneCurve()) return -1;
    *level = dm->ToneCurve()->BacklightLevel();
    return 0;
}

int32_t SpxControllerBase::GetBacklightWeight(int64_t pts, float* weight, float* offset) {
    DmLutGenD3D11GPU* dm = m_dmCollector.FindInUse(pts);
    if (!dm || !dm->ToneCurve()) return -1;
    *weight = dm->ToneCurve()->BacklightWeight();
    *offset = dm->ToneCurve()->BacklightOffset();
    return 0;
}

bool SpxControllerBase::GetActiveAreaOffsets(int64_t pts, uint32_t offsets[4]) {
    DmLutGenD3D11GPU* dm = m_dmCollector.FindInUse(pts);
    if (!dm) return false;
    const dm_metadata_image_t* image = ImageOf(dm);
    if (!image) return false;
    // The library reports success as 0, which becomes true here.
    return dm_get_l5_offsets(image, offsets) == 0;
}

int32_t SpxControllerBase::GetLumaOffset(int64_t pts, float* offset) {
    CompLutGenD3D11* composer = m_composerCollector.FindInUse(pts);
    if (!composer || !composer->Config()) return -1;
    *offset = composer_input_luma_offset(composer->GetComposerConfig(), *composer->Config());
    return 0;
}

// ---- Flush and stop -------------------------------------------------------------------------------------------------

void SpxControllerBase::Flush() {
    // The worker lock stays with a running pre-generation body for its whole life; the output lock alone
    // keeps the body from registering or generating meanwhile.
    std::lock_guard lock(m_outputLock);
    m_newMetadata.store(false);
    // Lets times from 0 on be pre-generated again, as after a jump back; with the old value they
    // would be retired as already shown.
    SetLastShownPts(-1);
    // Reserved generators stay out of this, because a running body still holds them and will
    // register them later.
    m_composerCollector.ReturnInUse();
    m_dmCollector.ReturnInUse();
    m_comboCollector.ReturnInUse();
    for (const CollectorHooks& hooks : m_extraCollectors) hooks.returnInUse();
    ReleaseCachedLuts();
    // The buffers go back only after the generators using them were returned. The image map is
    // then cleared, as its pointers lead into those buffers.
    m_metadata->Flush();
    {
        std::lock_guard imagesLock(m_dmImagesLock);
        m_dmImages.clear();
    }
    m_dmShared.Reset();
}

// Waits for the body without the output lock, which the body may need in order to reach its end.
void SpxControllerBase::Stop() {
    m_stopped.store(true);
    while (m_workerRunning.load()) {
        // Repeated on each round: a body that is just starting resumes the collectors and may set
        // the flag again, which would undo a single request.
        m_keepRunning.store(false);
        // A body waiting for a free generator would otherwise wait until a frame returns one.
        m_composerCollector.Interrupt();
        m_dmCollector.Interrupt();
        m_comboCollector.Interrupt();
        m_wakeCondition.notify_all();
        SwitchToThread();
    }
    std::lock_guard lock(m_outputLock);
    m_keepRunning.store(false);
    SetLastShownPts(-1);
    // The body has ended, so the generators it had reserved can go back too, unlike in Flush.
    m_composerCollector.ReturnAll();
    m_dmCollector.ReturnAll();
    m_comboCollector.ReturnAll();
    for (const CollectorHooks& hooks : m_extraCollectors) hooks.returnAll();
    m_metadata->Flush();
    std::lock_guard imagesLock(m_dmImagesLock);
    m_dmImages.clear();
}

} // namespace spx
