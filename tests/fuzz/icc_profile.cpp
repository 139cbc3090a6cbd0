// Any bytes as a whole colour profile: the tag search must stay inside the profile and allocate no more than
// it holds, and the panel match and the picture-mode apply must stay inside the blob it finds.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "dmlib/config/dm_config.h"
#include "dmlib/config/icc_blob.h"
#include "sxrenderplugin/display/icc_profile.h"
#include "sxrenderplugin/display/panel_match.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sxdisplay::IccProfileBytes profile({data, size});
    std::vector<uint8_t> blob;
    const sxdisplay::IccTagStatus status = sxdisplay::ReadPrivateTag(profile, blob);
    if (status != sxdisplay::IccTagStatus::Read && !blob.empty()) std::abort();
    if (blob.size() > size) std::abort(); // never more than the profile could hold
    if (status != sxdisplay::IccTagStatus::Read || !sxdisplay::PanelHeaderValid(blob)) return 0;

    const sxdisplay::PanelMatch match = sxdisplay::MatchPanelRecords(blob, L"Norvale*Spectrane Reference Tablet*SRT-1");
    const int32_t records = int32_t(blob[4] | blob[5] << 8);
    if (match.sdr < -1 || match.sdr >= records || match.pq < -1 || match.pq >= records) std::abort();

    static const std::unique_ptr<__control_config_t> config = [] {
        auto made = std::make_unique<__control_config_t>();
        dm_config_init(made.get(), nullptr, nullptr, 0);
        return made;
    }();
    for (int32_t record : {match.sdr, match.pq}) {
        if (record < 0) continue;
        icc_mode_info_t info{};
        icc_profile_get_mode_info(blob, &info, record);
        icc_profile_apply_blob(config.get(), blob, 1, record);
    }
    return 0;
}
