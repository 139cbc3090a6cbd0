/*
 * Guards a configuration record that several holders may share, with the lock stored beside the
 * record. Copying keeps two records apart, while sharing makes a write through one holder visible
 * through the other. The picture mode belongs to each holder, so a later Init through one holder
 * leaves the other's mode as it was.
 */
#include "engine/controller/spx_config.h"

namespace spx {

SpxConfig::SpxConfig() : m_record(std::make_shared<SharedRecord>()) {}

int32_t SpxConfig::Init(const char* factoryPath, uint32_t pictureMode) {
    std::lock_guard lock(m_record->lock);
    const int32_t result = dm_config_init(&m_record->config, factoryPath, nullptr, pictureMode);
    if (result == 0) m_pictureMode = pictureMode;
    return result;
}

int32_t SpxConfig::Get(uint32_t key, float* out) const {
    std::lock_guard lock(m_record->lock);
    return dm_config_get_param(&m_record->config, key, out);
}

int32_t SpxConfig::Set(uint32_t key, const float* in) {
    std::lock_guard lock(m_record->lock);
    return dm_config_set_param(&m_record->config, key, in);
}

// Holders of one record have nothing to copy but the mode, and locking the same mutex twice would
// hang. For two records scoped_lock takes both without deadlock, even when another thread copies
// the opposite way.
void SpxConfig::CopyFrom(const SpxConfig& other) {
    if (m_record == other.m_record) {
        std::lock_guard lock(m_record->lock);
        m_pictureMode = other.m_pictureMode;
        return;
    }
    // Both locks, so that a reader of either record never sees half a copy.
    std::scoped_lock lock(m_record->lock, other.m_record->lock);
    m_record->config = other.m_record->config;
    m_pictureMode = other.m_pictureMode;
}

void SpxConfig::ShareFrom(const SpxConfig& other) {
    std::shared_ptr<SharedRecord> record;
    uint32_t pictureMode = 0;
    {
        std::lock_guard lock(other.m_record->lock);
        record = other.m_record;
        pictureMode = other.m_pictureMode;
    }
    // The old record is destroyed here if this was its last holder.
    m_record = std::move(record);
    m_pictureMode = pictureMode;
}

uint32_t SpxConfig::PictureMode() const {
    std::lock_guard lock(m_record->lock);
    return m_pictureMode;
}

// Compares identity, not content: after CopyFrom two separate records are equal but this is still
// false.
bool SpxConfig::SharesRecordWith(const SpxConfig& other) const {
    return m_record == other.m_record;
}

} // namespace spx
