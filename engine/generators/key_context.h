#pragma once

// The inputs of a table that its library key record has no field for, as one digest per key (the key's context
// word). Each digest covers exactly the configuration values that the table's computation reads beyond the
// record, so that a cached table is the one an empty cache would give, and a commit that changes none of them
// keeps the cache.
#include <cstdint>

#include "engine/cache/crc32.h"

struct __control_config_t;

namespace spx {

// A running CRC-32 over values.
class KeyDigest {
public:
    template <class T>
    KeyDigest& Add(const T& value) {
        m_crc = crc32_update(~m_crc, &value, sizeof(value));
        return *this;
    }
    uint32_t Value() const { return m_crc; }

private:
    uint32_t m_crc = 0xFFFFFFFFu; // the CRC of no bytes
};

// The composer tables: the offset switch that the curves read.
uint32_t ComposerKeyContext(const __control_config_t& config);
// The input conversion: node placement and the switch of the conversion itself.
uint32_t IcscKeyContext(const __control_config_t& config);
// The tone-curve vectors: panel primaries, RGB equalisation, output matrix and the target the curve ends on.
uint32_t CvmKeyContext(const __control_config_t& config);
// The output transfer function: the filtered minimum beside the peak that the record holds, and the custom
// EOTF table.
uint32_t OeotfKeyContext(const __control_config_t& config, float filteredMinimum);
// The output table: its stages' digests and what the output shader reads from the configuration.
uint32_t OcscKeyContext(uint32_t icsc, uint32_t cvm, uint32_t oeotf, const __control_config_t& config);
// The combined table: its output format and mode.
uint32_t ComboKeyContext(const __control_config_t& config);

} // namespace spx
