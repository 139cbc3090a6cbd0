#pragma once

// The panel blob of the private colour-profile tag "SXB1": a table of mode records, each naming the devices it
// fits and pointing to a data set with the panel's luminance range, primaries, gamma, transfer function,
// backlight curve, global-dimming and ambient-light parameters and a list of picture modes.
//
// Layout, little-endian, 16-bit header numbers signed (so a blob holds at most 32,767 bytes):
//   header (12 bytes) | mode records (84 bytes each) | data sets (all of one size) | 256 trailing bytes
// The data set's fields stand at different places in each of the four versions (icc_blob_layout.h).
//
// The readers trust nothing in the blob: a blob whose header, counts, indices or sizes disagree with each other
// or with its length is refused before anything is read outside it or written. The blob belongs to the caller;
// no pointer into it is kept.
#include <cstdint>
#include <span>
#include <string_view>

struct __control_config_t;

// The bytes of the tag after its 8-byte tag header.
using icc_private_blob = std::span<const uint8_t>;

// The header at byte 0, as read.
struct icc_blob_header_t {
    int16_t size;   // of the whole blob in bytes
    int8_t version; // 0 to 3
    uint8_t type;   // not read by the library
    int16_t mode_count;
    int16_t mode_size; // 84
    int16_t data_set_count;
    int16_t data_set_size;
};
static_assert(sizeof(icc_blob_header_t) == 12);

constexpr int32_t kIccHeaderSize = 12;
constexpr int32_t kIccTrailerSize = 256;
constexpr int32_t kIccModeRecordSize = 84;
constexpr int32_t kIccNameSize = 80; // names in the blob, at most 79 characters when NUL-terminated
constexpr int32_t kIccVersionCount = 4;
constexpr int32_t kIccModeInfoCapacity = 5;

// Mode record fields (byte offsets within the record).
constexpr int32_t kIccModeNameOffset = 0;
constexpr int32_t kIccModeDataSetOffset = 80; // u16
constexpr int32_t kIccModeFlagsOffset = 82;   // u8
constexpr uint8_t kIccModeFlagAmbient = 0x01; // the data set's ambient settings apply (version 3)

// Picture-mode entry sizes.
constexpr int32_t kIccPictureModeSizeV0 = 108;
constexpr int32_t kIccPictureModeSize = 236; // versions 1 to 3

// One picture mode as the mode information lists it.
struct icc_picture_mode_info_t {
    char name[kIccNameSize];
    float peak;    // cd/m2
    float minimum; // cd/m2
    float primaries[8];
    float scale; // always 1.0
};

// The picture-mode list of one mode record, copied out of the blob.
struct icc_mode_info_t {
    char name[kIccNameSize];
    uint16_t data_set_index;
    int32_t picture_mode_count; // at most kIccModeInfoCapacity
    icc_picture_mode_info_t picture_modes[kIccModeInfoCapacity];
};

// Applies picture mode p of mode record m (m past the last record selects the last) to the configuration.
// Returns 0 when applied, 1 otherwise; a refused blob or mode writes nothing.
uint32_t icc_profile_apply_blob(__control_config_t* config, icc_private_blob blob, int32_t p, int32_t m);

// Copies the name, data-set index and picture modes (at most five) of mode record m. Returns 0; a blob that is
// refused or of an unknown version leaves the picture-mode count and list as they were.
int32_t icc_profile_get_mode_info(icc_private_blob blob, icc_mode_info_t* info, int32_t m);

// The picture-mode entry p of mode record m inside the blob, or null. The entry begins with its name.
const uint8_t* icc_profile_get_picture_mode(icc_private_blob blob, int32_t p, int32_t m);

// The name at the start of a mode record or picture-mode entry: up to its NUL, and never past its 80 bytes.
std::string_view icc_entry_name(const uint8_t* entry);

// Version readers. data_set is one data set of the blob; each reader refuses a data set shorter than its
// version's layout and picture-mode list.
uint32_t icc_profile_apply_v0(__control_config_t* config, std::span<const uint8_t> data_set, int32_t p);
uint32_t icc_profile_apply_v1(__control_config_t* config, std::span<const uint8_t> data_set, int32_t p);
uint32_t icc_profile_apply_v2(__control_config_t* config, std::span<const uint8_t> data_set, int32_t p);
uint32_t icc_profile_apply_v3(__control_config_t* config, std::span<const uint8_t> data_set, int32_t p, uint8_t flags);
int32_t icc_profile_mode_info_v0(icc_mode_info_t* info, std::span<const uint8_t> data_set);
int32_t icc_profile_mode_info_v1(icc_mode_info_t* info, std::span<const uint8_t> data_set);
int32_t icc_profile_mode_info_v2(icc_mode_info_t* info, std::span<const uint8_t> data_set);
int32_t icc_profile_mode_info_v3(icc_mode_info_t* info, std::span<const uint8_t> data_set);
const uint8_t* icc_profile_picture_mode_v0(std::span<const uint8_t> data_set, int32_t p);
const uint8_t* icc_profile_picture_mode_v1(std::span<const uint8_t> data_set, int32_t p);
const uint8_t* icc_profile_picture_mode_v2(std::span<const uint8_t> data_set, int32_t p);
const uint8_t* icc_profile_picture_mode_v3(std::span<const uint8_t> data_set, int32_t p);
