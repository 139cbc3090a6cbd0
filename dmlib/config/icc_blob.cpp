// The three operations on a panel blob: apply a picture mode, list a record's picture modes, find one entry.
// Each first proves the blob consistent (header, size, record and data-set indices), then hands the selected
// data set to its version's reader, which checks the data set against its own layout.
#include <bit>
#include <cstring>
#include <optional>

#include "dmlib/config/icc_blob.h"
#include "dmlib/config/icc_blob_layout.h"
#include "dmlib/debug/dm_log.h"

using namespace icc_layout;

namespace {

constexpr const char* kLogTag = "ICCProfile";

// One mode record of a consistent blob and the data set it points to.
struct SelectedRecord {
    int32_t version;
    std::span<const uint8_t> record; // kIccModeRecordSize bytes
    std::span<const uint8_t> data_set;
    uint16_t data_set_index;
    uint8_t flags;
};

bool is_known_version(int32_t version) {
    return version >= 0 && version < kIccVersionCount;
}

// The header is readable, the blob holds as many bytes as the header says, and the header's size is the sum of
// its parts. Counts and sizes are 16-bit, so the sum is formed in 64 bits.
bool size_rule_holds(icc_private_blob blob) {
    if (blob.size() < static_cast<size_t>(kIccHeaderSize)) return false;
    const icc_blob_header_t h = read_header(blob);
    const int64_t computed = int64_t{h.mode_count} * h.mode_size + int64_t{h.data_set_count} * h.data_set_size +
                             kIccHeaderSize + kIccTrailerSize;
    return h.size == computed && static_cast<size_t>(h.size) <= blob.size();
}

// Selects record m (limited to the last record) and its data set. Refuses negative counts or sizes, a record
// size other than 84, a negative m and a data-set index past the last data set.
std::optional<SelectedRecord> select_record(icc_private_blob blob, int32_t m) {
    if (!size_rule_holds(blob)) return std::nullopt;
    const icc_blob_header_t h = read_header(blob);
    if (h.mode_count <= 0 || h.mode_size != kIccModeRecordSize || h.data_set_count < 0 || h.data_set_size < 0 ||
        m < 0) {
        return std::nullopt;
    }
    const int32_t index = m < h.mode_count ? m : h.mode_count - 1;
    SelectedRecord selected{};
    selected.version = h.version;
    const size_t record_at = kIccHeaderSize + size_t{kIccModeRecordSize} * static_cast<size_t>(index);
    selected.record = blob.subspan(record_at, kIccModeRecordSize);
    selected.data_set_index = read_u16(selected.record, kIccModeDataSetOffset);
    selected.flags = selected.record[kIccModeFlagsOffset];
    if (selected.data_set_index >= h.data_set_count) return std::nullopt;
    const size_t base = static_cast<size_t>(kIccHeaderSize + h.mode_count * kIccModeRecordSize) +
                        static_cast<size_t>(selected.data_set_index) * static_cast<size_t>(h.data_set_size);
    selected.data_set = blob.subspan(base, static_cast<size_t>(h.data_set_size));
    return selected;
}

} // namespace

uint32_t icc_profile_apply_blob(__control_config_t* config, icc_private_blob blob, int32_t p, int32_t m) {
    if (std::endian::native != std::endian::little) {
        dm_log(kDmLogLevel, kLogTag, "ICC commit not supported in big-endian systems");
        return 1;
    }
    if (!size_rule_holds(blob)) {
        dm_log(kDmLogLevel, kLogTag, "ICC blob size in header not matching the computed blob size");
        return 1;
    }
    if (m < 0) return 1; // callers name a record; a negative index is theirs to avoid
    const std::optional<SelectedRecord> selected = select_record(blob, m);
    if (!selected) {
        dm_log(kDmLogLevel, kLogTag, "ICC blob records not matching the header");
        return 1;
    }
    if (!is_known_version(selected->version)) return 1;
    if (checked_picture_mode_count(kDataSetLayouts[selected->version], selected->data_set) < 0) {
        dm_log(kDmLogLevel, kLogTag, "ICC blob data set too short for its picture modes");
        return 1;
    }
    switch (selected->version) {
    case 0: return icc_profile_apply_v0(config, selected->data_set, p);
    case 1: return icc_profile_apply_v1(config, selected->data_set, p);
    case 2: return icc_profile_apply_v2(config, selected->data_set, p);
    default: return icc_profile_apply_v3(config, selected->data_set, p, selected->flags);
    }
}

int32_t icc_profile_get_mode_info(icc_private_blob blob, icc_mode_info_t* info, int32_t m) {
    const std::optional<SelectedRecord> selected = select_record(blob, m);
    if (!selected) return 0;
    if (is_known_version(selected->version) &&
        checked_picture_mode_count(kDataSetLayouts[selected->version], selected->data_set) < 0) {
        return 0;
    }
    copy_name(info->name, selected->record.data() + kIccModeNameOffset);
    info->data_set_index = selected->data_set_index;
    switch (selected->version) {
    case 0: return icc_profile_mode_info_v0(info, selected->data_set);
    case 1: return icc_profile_mode_info_v1(info, selected->data_set);
    case 2: return icc_profile_mode_info_v2(info, selected->data_set);
    case 3: return icc_profile_mode_info_v3(info, selected->data_set);
    default: return 0; // an unknown version lists no picture modes and leaves the list as it was
    }
}

const uint8_t* icc_profile_get_picture_mode(icc_private_blob blob, int32_t p, int32_t m) {
    if (std::endian::native != std::endian::little) return nullptr;
    const std::optional<SelectedRecord> selected = select_record(blob, m);
    if (!selected) return nullptr;
    switch (selected->version) {
    case 0: return icc_profile_picture_mode_v0(selected->data_set, p);
    case 1: return icc_profile_picture_mode_v1(selected->data_set, p);
    case 2: return icc_profile_picture_mode_v2(selected->data_set, p);
    case 3: return icc_profile_picture_mode_v3(selected->data_set, p);
    default: return nullptr;
    }
}
