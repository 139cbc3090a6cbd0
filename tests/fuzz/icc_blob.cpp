// Any bytes as a panel blob: the readers must stay inside it, and an entry they return must lie inside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dmlib/config/dm_config.h"
#include "dmlib/config/icc_blob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first two bytes choose the picture mode and the mode record; the rest is the blob.
    if (size < 2) return 0;
    const int32_t p = static_cast<int8_t>(data[0]);
    const int32_t m = static_cast<int8_t>(data[1]);
    const icc_private_blob blob(data + 2, size - 2);

    static const std::unique_ptr<__control_config_t> pristine = [] {
        auto config = std::make_unique<__control_config_t>();
        dm_config_init(config.get(), nullptr, nullptr, 0);
        return config;
    }();
    auto config = std::make_unique<__control_config_t>();
    std::memcpy(config.get(), pristine.get(), sizeof(__control_config_t));
    if (icc_profile_apply_blob(config.get(), blob, p, m) != 0 &&
        std::memcmp(config.get(), pristine.get(), sizeof(__control_config_t)) != 0) {
        std::abort(); // a refused apply wrote to the configuration
    }

    icc_mode_info_t info{};
    icc_profile_get_mode_info(blob, &info, m);
    if (info.picture_mode_count < 0 || info.picture_mode_count > kIccModeInfoCapacity) std::abort();
    for (int32_t i = 0; i < info.picture_mode_count; ++i) {
        if (std::memchr(info.picture_modes[i].name, '\0', kIccNameSize) == nullptr) std::abort();
    }
    if (std::memchr(info.name, '\0', kIccNameSize) == nullptr) std::abort();

    if (const uint8_t* entry = icc_profile_get_picture_mode(blob, p, m)) {
        if (entry < blob.data() || entry + kIccPictureModeSizeV0 > blob.data() + blob.size()) std::abort();
        volatile size_t length = icc_entry_name(entry).size();
        (void)length;
    }
    return 0;
}
