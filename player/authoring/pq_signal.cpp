#include "player/authoring/pq_signal.h"

#include <algorithm>
#include <iterator>

namespace rpu_writer {

// The matrices in 2.13 fixed point and the offsets in 4.28 (luma black 1/16 of the range, chroma centre 1/2,
// the same at 8 and at 10 bits).
void DescribePqSignal(DmPayload& dm) {
    constexpr int16_t kYccToRgb[9] = {9575, 0, 13802, 9575, -1540, -5348, 9575, 17610, 0};
    constexpr uint32_t kYccOffsets[3] = {1u << 24, 1u << 27, 1u << 27};
    constexpr int16_t kRgbToLms[9] = {7222, 8771, 390, 2654, 12430, 1300, 0, 422, 15962};
    constexpr uint32_t kMasteringMinPq = 7, kMasteringMaxPq = 3696; // 0.005 and 4,000 cd/m2, 12-bit PQ
    std::copy(std::begin(kYccToRgb), std::end(kYccToRgb), dm.ycc_to_rgb_coef);
    std::copy(std::begin(kYccOffsets), std::end(kYccOffsets), dm.ycc_to_rgb_offset);
    std::copy(std::begin(kRgbToLms), std::end(kRgbToLms), dm.rgb_to_lms_coef);
    dm.source_min_pq = kMasteringMinPq;
    dm.source_max_pq = kMasteringMaxPq;
}

} // namespace rpu_writer
