/*
 * Copies the ambient part of a configuration under one lock, so that a getter never sees a Refresh
 * half done.
 */
#include "engine/controller/ambient_state.h"

#include <cstring>

namespace spx {

AmbientStateHolder::AmbientStateHolder() {
    SxAmbientCreate(m_filter);
}

void AmbientStateHolder::Refresh(const SpxConfig& current) {
    std::lock_guard lock(m_lock);
    m_config.ShareFrom(current);

    float words[kDmParamMaxFloats] = {};
    dm_ambient_config_t setup{};
    current.Get(dm_key::amsy, words);
    static_assert(sizeof setup <= sizeof words);
    std::memcpy(&setup, words, sizeof setup);

    // Zeroed first, so that a word Get leaves unwritten reads as 0 in the copied sample.
    float sample[kDmParamMaxFloats] = {};
    current.Get(dm_key::ambs, sample);
    std::memcpy(&m_sample, sample, sizeof m_sample);

    SxAmbientConfigure(m_filter, &setup);
}

dm_ambient_state_t AmbientStateHolder::Sample() const {
    std::lock_guard lock(m_lock);
    return m_sample;
}

SxAmbientFilter AmbientStateHolder::FilterState() const {
    std::lock_guard lock(m_lock);
    // Copied while the lock is held, since the next Refresh configures this same filter in place.
    return *m_filter;
}

bool AmbientStateHolder::SharesRecordWith(const SpxConfig& config) const {
    std::lock_guard lock(m_lock);
    return m_config.SharesRecordWith(config);
}

} // namespace spx
