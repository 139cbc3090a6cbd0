#pragma once

// The holder of one display-management configuration record. Every read and write of the record goes
// through the library's parameter functions under the record's lock.
#include "dmlib/config/dm_config.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace spx {

class SpxConfig {
public:
    // A zero-filled record of its own.
    SpxConfig();
    virtual ~SpxConfig() = default;
    SpxConfig(const SpxConfig&) = delete;
    SpxConfig& operator=(const SpxConfig&) = delete;

    // Loads the library's defaults and the factory file when a path is given (no picture-quality file);
    // keeps the picture mode when that succeeds. Returns the library's result.
    int32_t Init(const char* factoryPath, uint32_t pictureMode);
    // The library's parameter getter and setter; out has room for kDmParamMaxFloats.
    int32_t Get(uint32_t key, float* out) const;
    int32_t Set(uint32_t key, const float* in);

    // Copies the other record's bytes into this record and takes its picture mode, under both records' locks.
    void CopyFrom(const SpxConfig& other);
    // Makes this holder share the other's record (and with it the record's lock) and picture mode. It
    // changes the holder itself: its owner keeps other threads away from the holder meanwhile.
    void ShareFrom(const SpxConfig& other);

    uint32_t PictureMode() const;
    // The record itself, for the library's functions that work on a whole record (the colour-profile applier,
    // the generators' configuration). It lives as long as the holder shares it; the caller's locks apply.
    __control_config_t* Record() const { return &m_record->config; }
    // Whether two holders hold one record.
    bool SharesRecordWith(const SpxConfig& other) const;

private:
    // The record and its lock travel together, so that holders sharing a record take the same lock.
    struct SharedRecord {
        __control_config_t config{};
        mutable std::mutex lock;
    };

    std::shared_ptr<SharedRecord> m_record;
    uint32_t m_pictureMode = 0; // guarded by the record's lock
};

} // namespace spx
