#include "engine/controller/metadata_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace {

using spx::MetadataHandle;
using spx::MetadataProcessor;

// Hands out handles with made-up addresses, never read, and records what comes back.
class FakeProducer : public spx::MetadataProducer {
public:
    bool Reserved() override { return false; }
    bool ReleaseMetadata(const MetadataHandle& handle) override {
        std::lock_guard lock(m_lock);
        ++m_released[Id(handle)];
        m_order.push_back(Id(handle));
        return true;
    }

    static MetadataHandle Handle(int id) {
        return {reinterpret_cast<rpu_ext_config_fixpt_main_s*>(uintptr_t(0x1000) * id),
                reinterpret_cast<dm_metadata_image_t*>(uintptr_t(0x1000) * id + 8)};
    }
    static int Id(const MetadataHandle& handle) { return int(reinterpret_cast<uintptr_t>(handle.composer) / 0x1000); }

    int Released(int id) const {
        std::lock_guard lock(m_lock);
        auto entry = m_released.find(id);
        return entry == m_released.end() ? 0 : entry->second;
    }
    size_t ReleaseCount() const {
        std::lock_guard lock(m_lock);
        return m_order.size();
    }
    std::vector<int> Order() const {
        std::lock_guard lock(m_lock);
        return m_order;
    }

private:
    std::map<int, int> m_released;
    std::vector<int> m_order;
    mutable std::mutex m_lock;
};

// A handle id per pts, so that rows can name what they expect; positive also for the times before zero.
int IdOf(int64_t pts, bool second = false) {
    constexpr int kBias = 1'000'000;
    return int(pts) + kBias + (second ? 5000 : 0);
}

struct FindCase {
    const char* name;
    std::vector<int64_t> kept;   // queued, then found, before the queue below
    std::vector<int64_t> queued; // queued afterwards; ids of a pts already kept are the second ones
    int64_t request;
    bool found;
    int64_t pts; // what the caller's pts holds afterwards
    int handle;
    size_t queuedAfter, keptAfter;
};

class MetadataFind : public ::testing::TestWithParam<FindCase> {};

TEST_P(MetadataFind, FindsTheTimeOrTheLatestBeforeItAndMovesQueuedEntriesToKept) {
    const FindCase& row = GetParam();
    FakeProducer producer;
    MetadataProcessor processor(&producer);
    for (int64_t pts : row.kept) {
        ASSERT_TRUE(processor.QueueMetadata(pts, FakeProducer::Handle(IdOf(pts))));
        int64_t at = pts;
        MetadataHandle handle{};
        ASSERT_TRUE(processor.FindMetadata(at, handle, true));
    }
    for (int64_t pts : row.queued) {
        const bool again = std::find(row.kept.begin(), row.kept.end(), pts) != row.kept.end();
        ASSERT_TRUE(processor.QueueMetadata(pts, FakeProducer::Handle(IdOf(pts, again))));
    }

    int64_t pts = row.request;
    MetadataHandle handle{};
    EXPECT_EQ(processor.FindMetadata(pts, handle), row.found);
    EXPECT_EQ(pts, row.pts);
    if (row.found) {
        EXPECT_EQ(FakeProducer::Id(handle), row.handle);
    }
    EXPECT_EQ(processor.QueuedCount(), row.queuedAfter);
    EXPECT_EQ(processor.KeptCount(), row.keptAfter);
    EXPECT_EQ(producer.ReleaseCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MetadataFind,
    ::testing::Values(FindCase{"EarlierQueued", {}, {100, 200, 300}, 250, true, 200, IdOf(200), 2, 1},
                      FindCase{"ExactQueued", {}, {100, 200}, 200, true, 200, IdOf(200), 1, 1},
                      FindCase{"ExactKept", {200}, {}, 200, true, 200, IdOf(200), 0, 1},
                      FindCase{"LaterKeptBeatsEarlierQueued", {190}, {180}, 250, true, 190, IdOf(190), 1, 1},
                      FindCase{"QueuedWinsATie", {190}, {190}, 250, true, 190, IdOf(190, true), 0, 2},
                      FindCase{"NothingBefore", {}, {100, 200}, 50, false, 50, 0, 2, 0},
                      // Times before zero, as a stream may start there: none of them stands for "none".
                      FindCase{"EarlierKeptBeforeZero", {-333'667}, {667'334}, 0, true, -333'667, IdOf(-333'667), 1, 1},
                      FindCase{"EarlierQueuedBeforeZero", {}, {-416'666}, 0, true, -416'666, IdOf(-416'666), 0, 1},
                      FindCase{"MinusOneIsATime", {-1}, {}, 5, true, -1, IdOf(-1), 0, 1},
                      FindCase{"NothingBeforeANegativeTime", {-100}, {-50}, -200, false, -200, 0, 1, 1}),
    [](const ::testing::TestParamInfo<FindCase>& row) { return row.param.name; });

TEST(MetadataProcessor, ExactLookupTakesOnlyAQueuedEntryOfThatTime) {
    FakeProducer producer;
    MetadataProcessor processor(&producer);
    processor.QueueMetadata(100, FakeProducer::Handle(1));
    int64_t pts = 150;
    MetadataHandle handle{};
    EXPECT_FALSE(processor.FindMetadata(pts, handle, true));
    EXPECT_EQ(pts, 150);
    pts = 100;
    EXPECT_TRUE(processor.FindMetadata(pts, handle, true));
    EXPECT_FALSE(processor.FindMetadata(pts, handle, true)) << "kept entries are not exact matches";
}

TEST(MetadataProcessor, DuplicateTimeGivesTheNewHandleBackAndKeepsTheQueuedOne) {
    FakeProducer producer;
    MetadataProcessor processor(&producer);
    EXPECT_TRUE(processor.QueueMetadata(100, FakeProducer::Handle(1)));
    EXPECT_FALSE(processor.QueueMetadata(100, FakeProducer::Handle(2)));
    EXPECT_EQ(producer.Order(), std::vector<int>{2});

    int64_t pts = 100;
    MetadataHandle handle{};
    ASSERT_TRUE(processor.FindMetadata(pts, handle));
    EXPECT_EQ(FakeProducer::Id(handle), 1);
}

TEST(MetadataProcessor, NextMetadataIsTheEarliestQueued) {
    FakeProducer producer;
    MetadataProcessor processor(&producer);
    int64_t pts = -1;
    MetadataHandle handle{};
    EXPECT_FALSE(processor.GetNextMetadata(pts, handle));
    processor.QueueMetadata(300, FakeProducer::Handle(3));
    processor.QueueMetadata(100, FakeProducer::Handle(1));
    ASSERT_TRUE(processor.GetNextMetadata(pts, handle));
    EXPECT_EQ(pts, 100);
    EXPECT_EQ(FakeProducer::Id(handle), 1);
    EXPECT_EQ(processor.QueuedCount(), 1u);
    EXPECT_EQ(processor.KeptCount(), 1u);
}

TEST(MetadataProcessor, RetiringKeepsTheLastSixteenFramesAndGivesBackOnePerCall) {
    FakeProducer producer;
    MetadataProcessor processor(&producer);
    for (int frame = 1; frame <= 17; ++frame) {
        processor.QueueMetadata(frame, FakeProducer::Handle(frame));
        int64_t pts = frame;
        MetadataHandle handle{};
        ASSERT_TRUE(processor.FindMetadata(pts, handle));
        processor.RetireMetadata(frame);
        if (frame < 17) {
            EXPECT_EQ(producer.ReleaseCount(), 0u) << frame;
        }
    }
    EXPECT_EQ(producer.Order(), std::vector<int>{1});
    EXPECT_EQ(processor.KeptCount(), 16u);
}

TEST(MetadataProcessor, RetiringMovesAQueuedEntryOfThatTimeToKept) {
    FakeProducer producer;
    MetadataProcessor processor(&producer);
    processor.QueueMetadata(100, FakeProducer::Handle(1));
    EXPECT_FALSE(processor.RetireMetadata(200));
    EXPECT_TRUE(processor.RetireMetadata(100));
    EXPECT_EQ(processor.KeptCount(), 1u);
    EXPECT_EQ(processor.QueuedCount(), 0u);
}

TEST(MetadataProcessor, QueuedEntriesThatPlaybackPassedGoBackWhenKeptIsTrimmed) {
    // Every frame's RPU arrives, and so does one at an odd time in between that no frame asks for.
    FakeProducer producer;
    MetadataProcessor processor(&producer);
    constexpr int kFrames = 40;
    for (int frame = 1; frame <= kFrames; ++frame) {
        processor.QueueMetadata(frame * 10, FakeProducer::Handle(frame * 10));
        processor.QueueMetadata(frame * 10 + 5, FakeProducer::Handle(frame * 10 + 5));
    }
    for (int frame = 1; frame <= kFrames; ++frame) {
        int64_t pts = frame * 10;
        MetadataHandle handle{};
        ASSERT_TRUE(processor.FindMetadata(pts, handle));
        ASSERT_EQ(FakeProducer::Id(handle), frame * 10);
        processor.RetireMetadata(frame * 10);
    }
    // Kept holds frames 25 to 40 (times 250 to 400); of the unasked entries only those after 250 remain.
    EXPECT_EQ(processor.KeptCount(), 16u);
    EXPECT_EQ(processor.QueuedCount(), 16u);
    for (int frame = 1; frame <= 24; ++frame) EXPECT_EQ(producer.Released(frame * 10 + 5), 1) << frame;
    EXPECT_EQ(producer.Released(255), 0);

    EXPECT_EQ(processor.Flush(), 32);
    for (int frame = 1; frame <= kFrames; ++frame) {
        EXPECT_EQ(producer.Released(frame * 10), 1) << frame;
        EXPECT_EQ(producer.Released(frame * 10 + 5), 1) << frame;
    }
}

TEST(MetadataProcessor, ATimeQueuedAgainKeepsBothHandlesUntilEachGoesBackOnce) {
    FakeProducer producer;
    MetadataProcessor processor(&producer);
    MetadataHandle handle{};
    int64_t pts = 100;
    processor.QueueMetadata(100, FakeProducer::Handle(1));
    ASSERT_TRUE(processor.FindMetadata(pts, handle));
    ASSERT_TRUE(processor.QueueMetadata(100, FakeProducer::Handle(2)));
    ASSERT_TRUE(processor.FindMetadata(pts, handle));
    EXPECT_EQ(FakeProducer::Id(handle), 2);
    EXPECT_TRUE(processor.FindMetadata(pts, handle)) << "kept answers with the later entry";
    EXPECT_EQ(FakeProducer::Id(handle), 2);
    EXPECT_EQ(producer.ReleaseCount(), 0u) << "the first handle may still be in a generator";

    // Sixteen later frames push both out, the earlier first.
    for (int frame = 1; frame <= 16; ++frame) {
        processor.QueueMetadata(100 + frame, FakeProducer::Handle(10 + frame));
        pts = 100 + frame;
        processor.FindMetadata(pts, handle);
        processor.RetireMetadata(pts);
    }
    EXPECT_EQ(producer.Order(), (std::vector<int>{1, 2}));
    processor.Flush();
    for (int id : {1, 2, 11, 26}) EXPECT_EQ(producer.Released(id), 1) << id;
}

TEST(MetadataProcessor, FlushGivesBackQueuedThenKeptAndCountsThem) {
    FakeProducer producer;
    {
        MetadataProcessor processor(&producer);
        MetadataHandle handle{};
        for (int64_t pts : {10, 20, 30, 40, 50}) {
            processor.QueueMetadata(pts, FakeProducer::Handle(int(pts)));
            processor.FindMetadata(pts, handle);
        }
        for (int64_t pts : {70, 60, 80}) processor.QueueMetadata(pts, FakeProducer::Handle(int(pts)));
        EXPECT_EQ(processor.Flush(), 8);
        EXPECT_EQ(producer.Order(), (std::vector<int>{60, 70, 80, 10, 20, 30, 40, 50}));
        EXPECT_EQ(processor.Flush(), 0);
        processor.QueueMetadata(90, FakeProducer::Handle(90));
    }
    EXPECT_EQ(producer.Released(90), 1) << "destruction flushes";
}

} // namespace
