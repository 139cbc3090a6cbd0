/*
 * Fills the controller's three collectors with Direct3D 11 generators for the composer, DM and
 * combined tables. Every generator gets the same device, context and configuration record, is
 * registered with its collector first and then creates its resources. The collectors are told the
 * pre-generation count after their generators are in, and the caches are set up last, when all
 * three collectors are populated.
 */
#include "engine/controller/spx_controller.h"

namespace spx {

SpxControllerD3D11::SpxControllerD3D11(ID3D11Device* device, ID3D11DeviceContext* context, MetadataProcessor* metadata,
                                       const char* factoryPath, uint32_t pictureMode, int32_t preGenerationCount,
                                       bool shareCaches)
    : SpxControllerBase(metadata, factoryPath, pictureMode, preGenerationCount, shareCaches), m_device(device),
      m_context(context) {}

SpxControllerD3D11::~SpxControllerD3D11() = default;

void SpxControllerD3D11::CreateLutGenerators() {
    m_dmShared.Reset();
    const __control_config_t* record = CurrentConfig().Record();
    // A pre-generation count of 3 puts 4 generators in each collector, and a count of 0 still
    // leaves one.
    const int32_t count = m_preGenerationCount + 1;
    const auto preGeneration = static_cast<uint32_t>(m_preGenerationCount);
    for (int32_t i = 0; i < count; ++i) {
        auto* composer = new CompLutGenD3D11(m_device, m_context, record);
        m_composerCollector.AddGenerator(composer);
        composer->CreateResources();
    }
    m_composerCollector.SetPreGenerationCount(preGeneration);
    for (int32_t i = 0; i < count; ++i) {
        // All DM generators get the address of the same tracker, so they share its state.
        auto* dm = new DmLutGenD3D11GPU(m_device, m_context, record, &m_backlightTracker);
        m_dmCollector.AddGenerator(dm);
        dm->CreateResources();
    }
    m_dmCollector.SetPreGenerationCount(preGeneration);
    for (int32_t i = 0; i < count; ++i) {
        auto* combo = new ComboLutGenD3D11Sm5(m_device, m_context, record);
        m_comboCollector.AddGenerator(combo);
        combo->CreateResources();
    }
    m_comboCollector.SetPreGenerationCount(preGeneration);
    SetupLutCaches();
}

} // namespace spx
