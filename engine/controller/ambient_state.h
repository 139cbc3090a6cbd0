#pragma once

// The controller's ambient state: a filter of its own, a holder sharing the controller's current
// configuration record, and that configuration's ambient sample, refreshed on every configuration commit.
#include "engine/controller/spx_config.h"
#include "engine/controller/sx_ambient.h"

#include <mutex>

namespace spx {

class AmbientStateHolder {
public:
    AmbientStateHolder();

    // Shares the current configuration's record and picture mode, takes its ambient sample and configures
    // the filter with its ambient set-up.
    void Refresh(const SpxConfig& current);

    // What the last refresh left: the sample, the filter and the configuration holder.
    dm_ambient_state_t Sample() const;
    SxAmbientFilter FilterState() const;
    bool SharesRecordWith(const SpxConfig& config) const;

private:
    SxAmbientHolder m_filter;
    SpxConfig m_config;
    dm_ambient_state_t m_sample{};
    mutable std::mutex m_lock; // guards the three above
};

} // namespace spx
