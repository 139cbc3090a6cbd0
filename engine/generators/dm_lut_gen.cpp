/*
 * Chains four stage generators into one display-management table. Execute parses the frame's
 * metadata once, runs the input conversion and the tone curve on it, hands the tone curve's state
 * to the output transfer stage, and gives the results and keys of these three to the output stage,
 * whose item becomes the output. The stages exist from CreateSubGenerators until
 * DestroySubGenerators, and forwarding calls such as SetPts and SetThreadDispatch use them
 * unchecked, so CreateResources must come first.
 */
#include "engine/generators/dm_lut_gen.h"

#include "dmlib/debug/dm_dump.h"
#include "dmlib/debug/dm_print.h"
#include "engine/generators/config_values.h"
#include "engine/generators/table_dump.h"

namespace spx {

namespace {

constexpr const char* kExtParamsPath = "D:\\DevelopmentFiles\\dmextparams.dmp";

// Passes over a stage that does not exist, which lets SetConfig run before the stages are made.
// They then receive the stored configuration through their constructors.
template <class Stage>
void PushConfig(Stage* stage, const __control_config_t* config) {
    if (stage) stage->ApplyConfig(config);
}

} // namespace

DmLutGenBase::DmLutGenBase(ID3D11Device* device, ID3D11DeviceContext* context, const __control_config_t* config,
                           BacklightTracker* tracker)
    : SpxLutGenBase(config), m_tracker(tracker), m_device(device), m_context(context) {}

DmLutGenBase::~DmLutGenBase() {
    DmLutGenBase::DestroySubGenerators();
}

void DmLutGenBase::CreateResources() {
    CreateSubGenerators();
}

void DmLutGenBase::DestroyResources() {
    DestroySubGenerators();
}

void DmLutGenBase::CreateSubGenerators() {
    // Read once, so the four stages start from the same configuration record.
    const __control_config_t* config = Config();
    m_inputCsc = std::make_unique<DmInputCSCLutGenD3D11>(m_device.Get(), m_context.Get(), config);
    m_inputCsc->CreateResources();
    m_toneCurve = std::make_unique<DmCvm>(true, m_tracker, config);
    m_toneCurve->CreateResources();
    m_oeotf = std::make_unique<DmOeotfLutGen>(true, config);
    m_oeotf->CreateResources();
    m_outputCsc = std::make_unique<DmOutputCSCLutGenD3D11GPUSm5>(m_device.Get(), m_context.Get(), config);
    m_outputCsc->CreateResources();
}

// Each stage gives back its resources before it is deleted. The null tests make a second call
// harmless, as happens when the destructor follows an explicit DestroyResources.
void DmLutGenBase::DestroySubGenerators() {
    if (m_inputCsc) m_inputCsc->DestroyResources();
    m_inputCsc.reset();
    if (m_toneCurve) m_toneCurve->DestroyResources();
    m_toneCurve.reset();
    if (m_oeotf) m_oeotf->DestroyResources();
    m_oeotf.reset();
    if (m_outputCsc) m_outputCsc->DestroyResources();
    m_outputCsc.reset();
}

void DmLutGenBase::CreateCaches(uint64_t icsc, uint64_t cvm, uint64_t oeotf, uint64_t ocsc) {
    m_inputCsc->CreateCache(icsc, "DmInputCSC");
    m_toneCurve->CreateCache(cvm, "DmCVM");
    m_oeotf->CreateCache(oeotf, "DmOeotf");
    m_outputCsc->CreateCache(ocsc, "DmOutputCSC");
}

void DmLutGenBase::CreateOutputCscCache(uint64_t capacity) {
    m_outputCsc->CreateCache(capacity, "DmOutputCSC");
}

// Both generators must already have their stages. Caches are passed between stages of the same
// kind, so a key meets the table type it was built for.
void DmLutGenBase::ShareCaches(DmLutGenBase& other) {
    m_inputCsc->SetCache(other.m_inputCsc->GetCache());
    m_toneCurve->SetCache(other.m_toneCurve->GetCache());
    m_oeotf->SetCache(other.m_oeotf->GetCache());
    m_outputCsc->SetCache(other.m_outputCsc->GetCache());
}

// A stage without a cache is passed over, but the stages themselves must exist.
void DmLutGenBase::ReleaseCachedLuts() {
    if (auto& cache = m_inputCsc->GetCache()) cache->ReleaseAll();
    if (auto& cache = m_toneCurve->GetCache()) cache->ReleaseAll();
    if (auto& cache = m_oeotf->GetCache()) cache->ReleaseAll();
    if (auto& cache = m_outputCsc->GetCache()) cache->ReleaseAll();
}

bool DmLutGenBase::CachesFitTables() const {
    // The input stage stands for all four, which are created and destroyed together. Without
    // stages there is no cache that could have the wrong shape, hence true.
    if (!m_inputCsc) return true;
    return m_inputCsc->CachesFitTables() && m_toneCurve->CachesFitTables() && m_oeotf->CachesFitTables() &&
           m_outputCsc->CachesFitTables();
}

void DmLutGenBase::RenewReshapedCaches() {
    if (!m_inputCsc) return;
    m_inputCsc->RenewReshapedCaches();
    m_toneCurve->RenewReshapedCaches();
    m_oeotf->RenewReshapedCaches();
    m_outputCsc->RenewReshapedCaches();
}

void DmLutGenBase::SetPts(int64_t pts) {
    SpxLutGenBase::SetPts(pts);
    m_inputCsc->SetPts(pts);
    m_toneCurve->SetPts(pts);
    m_oeotf->SetPts(pts);
    m_outputCsc->SetPts(pts);
}

void DmLutGenBase::SetOutput(D3DTextureResourceType* output) {
    SpxLutGenBase::SetOutput(output);
    m_outputCsc->SetOutput(output);
}

void DmLutGenBase::ReleaseOutput() {
    m_inputCsc->ReleaseOutput();
    m_toneCurve->ReleaseOutput();
    m_oeotf->ReleaseOutput();
    m_outputCsc->ReleaseOutput();
}

bool DmLutGenBase::NeedsUpdate(const __control_config_t* config) {
    return ConfigUnsigned(config, dm_key::dmsy) != m_lutSize[0] ||
           ConfigUnsigned(config, dm_key::dmsu) != m_lutSize[1] || ConfigUnsigned(config, dm_key::dmsv) != m_lutSize[2];
}

void DmLutGenBase::SetThreadDispatch(ThreadDispatchBase* dispatcher) {
    m_inputCsc->SetThreadDispatch(dispatcher);
    m_toneCurve->SetThreadDispatch(dispatcher);
    m_oeotf->SetThreadDispatch(dispatcher);
    m_outputCsc->SetThreadDispatch(dispatcher);
}

void DmLutGenBase::SetConfig(const __control_config_t* config) {
    {
        // The lock covers the generator's own pointer alone and is released before the pushes, so
        // this lock is not held while the stages take theirs.
        std::lock_guard lock(m_lock);
        m_config = config;
    }
    PushConfig(m_inputCsc.get(), config);
    PushConfig(m_toneCurve.get(), config);
    PushConfig(m_oeotf.get(), config);
    PushConfig(m_outputCsc.get(), config);
}

void DmLutGenBase::Execute() {
    // Without the frame's metadata there is nothing to map.
    if (!m_image) {
        // Drops the stage results along with the output, so the table of an earlier frame is not
        // offered for a frame without metadata.
        ReleaseOutput();
        m_output = nullptr;
        return;
    }
    const __control_config_t* config = Config();
    // Must precede the stage inputs below, because the input conversion and the tone curve both
    // take this parsed description.
    dm_parse_l32_metadata(*m_image, *config, m_source);

    m_inputCsc->SetInput(m_image, m_source);
    m_inputCsc->Process();
    m_toneCurve->SetInput(m_image, m_source);
    m_toneCurve->Process();
    // The transfer stage works from the state that the tone curve has just computed, so the tone
    // curve has to be processed before this line.
    m_oeotf->SetInput(m_toneCurve->GetCvmState());
    m_oeotf->Process();

    // The output stage stores these as pointers, so the three stages must keep their results in
    // place until its Process returns.
    m_outputCsc->SetInput(m_inputCsc->GetIcscParams(), m_toneCurve->GetOutput(), m_inputCsc->GetOutput(),
                          m_oeotf->GetOutput());
    // Has to come before Process, since the output stage's BuildKey throws when a stage key is
    // missing. The keys are read in place, after the stages above have been processed for this
    // frame.
    m_outputCsc->SetStageKeys(&m_inputCsc->GetKey(), &m_toneCurve->GetKey(), &m_oeotf->GetKey());
    m_outputCsc->Process();
    m_output = m_outputCsc->GetOutput();
}

void DmLutGenBase::DumpGpuLut(const char* prefix, const void* data, UINT rowPitch, UINT slicePitch) {
    // The pitches go into a copy, which leaves the shared configuration record as it is.
    __control_config_t config = *Config();
    SetConfigFloat(&config, dm_key::dmrp, static_cast<float>(rowPitch));
    SetConfigFloat(&config, dm_key::dmsp, static_cast<float>(slicePitch));
    // The slice count comes from the constants of the last GPU fill, not from this generator's own
    // size. A slice pitch of 65536 bytes and 33 slices give 2162688 bytes.
    const size_t bytes = size_t(slicePitch) * m_outputCsc->Constants().LutSize[2];
    dm_dump_gpu_lut(m_image, &config, {static_cast<const uint8_t*>(data), bytes}, prefix);
}

int32_t DmLutGenBase::Dump(const char* prefix) {
    // A non-zero e1d3 means that the output stage's allocator makes buffers instead of 3D
    // textures, and the flag tells the dump which of the two it gets.
    return DumpTableItem(m_device.Get(), m_context.Get(), m_output, ConfigRaw(Config(), dm_key::e1d3) != 0, prefix,
                         [this](const char* name, const void* data, UINT rowPitch, UINT slicePitch) {
                             DumpGpuLut(name, data, rowPitch, slicePitch);
                         });
}

void DmLutGenBase::DumpExtParams() {
    const __control_config_t* config = Config();
    const __dm_cvm_vectors_t* vectors = m_toneCurve->GetOutput();
    const __dm_oeotf_params_t* oeotf = m_oeotf->GetOutput();
    const __dm_icsc_params_t* icsc = m_inputCsc->GetIcscParams();
    // The parameter block needs the results of all three CPU stages, so nothing is written or
    // logged until each has produced one.
    if (!vectors || !oeotf || !icsc) return;
    dm_ext_params_t block{};
    dm_fill_ext_params(&block, *config, *vectors, *oeotf, *icsc);
    dm_dump_ext_params(&block, config, icsc, &m_toneCurve->GetCvmParams(), vectors, kExtParamsPath);
    dm_print_icsc_params(icsc, config);
    dm_print_tmax_state(&m_toneCurve->GetCvmParams());
    dm_print_cvm_vectors(vectors);
    dm_print_teotf_params(oeotf, config);
    dm_print_config(config);
}

} // namespace spx
