#pragma once

// The keys of the LUT caches. A key owns one library key record on the heap; two keys are equal when the
// library's compare says their records are, and a key hashes to the CRC-32 of its record.
//
// A key may also carry a context word: a digest of inputs that decide the table but that the record has no
// field for (a generator folds them in with crc32_update). The context takes part in equality and continues
// the CRC over its four bytes; a key whose context is 0 hashes exactly as its record does.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "dmlib/lut/lut_keys.h"
#include "engine/cache/crc32.h"

namespace spx {

// The combined table's key: the CRC-32 of each of its two input tables' keys, zero-extended. Two combined
// tables are taken as equal when both CRCs are.
struct combo_key_t {
    uint64_t dm_ocsc_crc;
    uint64_t composer_crc;
};
static_assert(sizeof(combo_key_t) == 16);

inline int32_t hash_compare_combo_key(const combo_key_t& a, const combo_key_t& b) {
    return a.dm_ocsc_crc == b.dm_ocsc_crc && a.composer_crc == b.composer_crc ? 1 : 0;
}

template <class Record, int32_t (*Compare)(const Record&, const Record&)>
class RecordKey {
public:
    using RecordType = Record;

    RecordKey() : m_record(std::make_unique<Record>()) {}
    RecordKey(const RecordKey& other)
        : m_record(std::make_unique<Record>(*other.m_record)), m_context(other.m_context),
          m_crc(other.m_crc.load(std::memory_order_relaxed)) {}
    RecordKey& operator=(const RecordKey& other) {
        std::memcpy(m_record.get(), other.m_record.get(), sizeof(Record));
        m_context = other.m_context;
        m_crc.store(other.m_crc.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    virtual ~RecordKey() = default;

    // Writable access forgets the CRC, which the next Crc() computes again from what was written.
    Record& Get() {
        Forget();
        return *m_record;
    }
    const Record& Get() const { return *m_record; }
    Record* Data() {
        Forget();
        return m_record.get();
    }

    void SetContext(uint32_t context) {
        m_context = context;
        Forget();
    }
    uint32_t Context() const { return m_context; }

    // A frame looks its key up, inserts it and releases it, and the combined key is built from two others'
    // CRCs; the record's CRC is computed once for all of them.
    uint32_t Crc() const {
        uint64_t crc = m_crc.load(std::memory_order_relaxed);
        if (crc == kNoCrc) {
            crc = ComputeCrc();
            m_crc.store(crc, std::memory_order_relaxed);
        }
        return static_cast<uint32_t>(crc);
    }
    uint64_t Hash() const { return Crc(); }

    bool operator==(const RecordKey& other) const {
        return m_context == other.m_context && Compare(*m_record, *other.m_record) != 0;
    }

    struct Hasher {
        size_t operator()(const RecordKey& key) const { return static_cast<size_t>(key.Hash()); }
    };

private:
    static constexpr uint64_t kNoCrc = uint64_t(1) << 32; // no 32-bit CRC has this value

    uint32_t ComputeCrc() const {
        const uint32_t crc = crc32_update(0, m_record.get(), sizeof(Record));
        return m_context == 0 ? crc : crc32_update(~crc, &m_context, sizeof(m_context));
    }
    void Forget() { m_crc.store(kNoCrc, std::memory_order_relaxed); }

    std::unique_ptr<Record> m_record; // value-initialised: every byte 0
    uint32_t m_context = 0;
    // The CRC of the record and context, or kNoCrc. Atomic because a key's owner and the generator that
    // reads its CRC for the combined key may ask at once; both compute the same value.
    mutable std::atomic<uint64_t> m_crc{kNoCrc};
};

class ComposerKey final : public RecordKey<__composer_key_t, &hash_compare_composer_key> {};
class DmCvmKey final : public RecordKey<__dm_cvm_key_t, &hash_compare_dm_cvm_key> {};
class DmIcscKey final : public RecordKey<__dm_icsc_key_t, &hash_compare_dm_icsc_key> {};
class DmOcscKey final : public RecordKey<__dm_ocsc_key_t, &hash_compare_dm_ocsc_key> {};
class DmOeotfKey final : public RecordKey<__dm_oeotf_key_t, &hash_compare_dm_oeotf_key> {};
class ComboKey final : public RecordKey<combo_key_t, &hash_compare_combo_key> {};

static_assert(sizeof(ComposerKey::RecordType) == 1832 && sizeof(DmCvmKey::RecordType) == 1540);
static_assert(sizeof(DmIcscKey::RecordType) == 184 && sizeof(DmOcscKey::RecordType) == 1740);
static_assert(sizeof(DmOeotfKey::RecordType) == 16 && sizeof(ComboKey::RecordType) == 16);

} // namespace spx
