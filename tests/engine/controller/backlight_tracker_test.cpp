#include "engine/controller/backlight_tracker.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using spx::BacklightTracker;
using Entries = std::map<int64_t, float>;

struct SendRow {
    int32_t kind;
    int64_t pts;
    float value;
};

TEST(BacklightTracker, RecordsPairsByKindAndTime) {
    struct Row {
        const char* name;
        std::vector<SendRow> sends;
        Entries kind0, kind1;
    };
    const Row rows[] = {
        {"time going back starts afresh", {{1, 200, 2}, {1, 300, 3}, {1, 100, 1}}, {}, {{100, 1}}},
        {"a time already recorded keeps its first value", {{0, 100, 1}, {0, 100, 2}}, {{100, 1}}, {}},
        {"the earliest time again is no step back", {{0, 100, 1}, {0, 200, 2}, {0, 100, 3}}, {{100, 1}, {200, 2}}, {}},
        {"a time between recorded ones is kept",
         {{0, 100, 1}, {0, 300, 3}, {0, 200, 2}},
         {{100, 1}, {200, 2}, {300, 3}},
         {}},
        {"kinds other than 0 and 1 are ignored", {{2, 100, 1}, {-1, 100, 1}}, {}, {}},
        {"each kind keeps its own times", {{0, 500, 5}, {1, 100, 1}}, {{500, 5}}, {{100, 1}}},
    };
    for (const Row& row : rows) {
        BacklightTracker tracker;
        for (const SendRow& send : row.sends) tracker.Send(send.kind, {send.pts, send.value});
        EXPECT_EQ(tracker.Entries(0), row.kind0) << row.name;
        EXPECT_EQ(tracker.Entries(1), row.kind1) << row.name;
    }
}

TEST(BacklightTracker, SeventeenthTimeOfAKindDropsTheEarliest) {
    for (int32_t kind : {0, 1}) {
        BacklightTracker tracker;
        for (int64_t pts = 1; pts <= 17; ++pts) tracker.Send(kind, {pts * 1000, static_cast<float>(pts)});
        const Entries entries = tracker.Entries(kind);
        ASSERT_EQ(entries.size(), BacklightTracker::kCapacity);
        EXPECT_EQ(entries.begin()->first, 2000) << "kind " << kind;
        EXPECT_EQ(entries.rbegin()->first, 17000) << "kind " << kind;
        EXPECT_TRUE(tracker.Entries(1 - kind).empty());
    }
}

TEST(BacklightTracker, ResetEmptiesBothKindsAlsoThroughTheSharedState) {
    spx::DmLutGenShared shared;
    shared.Tracker().Send(0, {1, 1.0f});
    shared.Tracker().Send(1, {1, 1.0f});
    shared.Reset();
    EXPECT_TRUE(shared.Tracker().Entries(0).empty());
    EXPECT_TRUE(shared.Tracker().Entries(1).empty());
}

TEST(BacklightTracker, ColleaguesJoinForTheirLifetimeAndSendThroughIt) {
    BacklightTracker tracker;
    {
        spx::Colleague<spx::PtsValue> first(&tracker);
        spx::Colleague<spx::PtsValue> second(&tracker);
        EXPECT_EQ(tracker.ColleagueCount(), 2u);
        first.Send(0, {400, 0.5f});
        second.Send(1, {800, 0.25f});
    }
    EXPECT_EQ(tracker.ColleagueCount(), 0u);
    EXPECT_EQ(tracker.Entries(0), (Entries{{400, 0.5f}}));
    EXPECT_EQ(tracker.Entries(1), (Entries{{800, 0.25f}}));
}

TEST(BacklightTracker, ColleaguesOnSeveralThreadsShareItSafely) {
    BacklightTracker tracker;
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&tracker, t] {
            spx::Colleague<spx::PtsValue> colleague(&tracker);
            for (int64_t pts = 0; pts < 100; ++pts) colleague.Send(t % 2, {pts * 4 + t, 1.0f});
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_LE(tracker.Entries(0).size(), BacklightTracker::kCapacity);
    EXPECT_LE(tracker.Entries(1).size(), BacklightTracker::kCapacity);
    EXPECT_EQ(tracker.ColleagueCount(), 0u);
}

} // namespace
