// The built-in scene's metadata describes each frame as drawn, and differs from one frame to the next.
#include <gtest/gtest.h>

#include <vector>

#include "player/play/scene.h"

namespace {

constexpr player::SceneSize kSize{64, 36};
constexpr uint32_t kFrames = 30;

// The sun's core is the brightest pixel: 0.885 in PQ at the first frame, 1/800 more in each of the next twelve,
// then back down (hand arithmetic: round(PQ x 4095); frame 12, at 0.9, falls on a tie). The black bar is the
// darkest.
TEST(Scene, LevelOneGivesTheFramesDarkestBrightestAndAveragePixel) {
    const struct {
        uint32_t index;
        uint16_t maxPq;
    } rows[] = {{0, 3624}, {1, 3629}, {11, 3680}, {13, 3680}, {24, 3624}};
    std::vector<uint8_t> planes;
    for (const auto& row : rows) {
        const player::SceneLevels levels = player::SceneFrame(kSize, row.index, kFrames, planes);
        EXPECT_EQ(levels.maxPq, row.maxPq) << row.index;
        EXPECT_EQ(levels.minPq, 0) << row.index;
        EXPECT_GT(levels.averagePq, levels.minPq);
        EXPECT_LT(levels.averagePq, levels.maxPq);
    }
}

TEST(Scene, MetadataDiffersInEveryFrame) {
    std::vector<uint8_t> planes;
    std::vector<uint8_t> previous;
    for (uint32_t index = 0; index < kFrames; ++index) {
        const std::vector<uint8_t> rpu = player::SceneRpu(index, player::SceneFrame(kSize, index, kFrames, planes));
        EXPECT_NE(rpu, previous) << index;
        previous = rpu;
    }
}

} // namespace
