#include "engine/controller/lut_gen_collector.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// Records every call the collector makes, in one journal shared by the generators of a test.
struct Journal {
    std::vector<std::string> events;
    std::mutex lock;
    void Add(std::string event) {
        std::lock_guard guard(lock);
        events.push_back(std::move(event));
    }
    std::vector<std::string> Take() {
        std::lock_guard guard(lock);
        return std::exchange(events, {});
    }
};

class FakeGenerator {
public:
    FakeGenerator(Journal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}
    ~FakeGenerator() { m_journal.Add("delete " + m_name); }

    void Invalidate() { m_journal.Add("invalidate " + m_name); }
    void ReleaseOutput() { m_journal.Add("release " + m_name); }
    void DestroyResources() { m_journal.Add("destroy " + m_name); }
    void ApplyConfig(const __control_config_t* config) { configs.push_back(config); }
    void SetConfig(const __control_config_t* config) { dmConfigs.push_back(config); }

    std::vector<const __control_config_t*> configs, dmConfigs;

private:
    Journal& m_journal;
    std::string m_name;
};

using Collector = spx::SpxLutGenCollector<FakeGenerator>;

// A collector over generators a, b, c, ... (the last one is taken first).
struct Fixture {
    explicit Fixture(int count) {
        for (int i = 0; i < count; ++i) {
            generators.push_back(new FakeGenerator(journal, std::string(1, char('a' + i))));
            collector.AddGenerator(generators.back());
        }
    }
    Journal journal;
    std::vector<FakeGenerator*> generators;
    Collector collector;
};

TEST(LutGenCollector, ReleasingATimeReturnsItThenEveryEarlierTimeInOrder) {
    Fixture f(4);
    for (int64_t pts : {10, 20, 30, 40}) ASSERT_NE(f.collector.GetInstantComputeLutGen(pts), nullptr);
    f.journal.Take();

    EXPECT_EQ(f.collector.ReleaseGenerator(30), 0);
    // d served 10, c 20, b 30, a 40.
    EXPECT_EQ(f.journal.Take(), (std::vector<std::string>{"release b", "release d", "release c"}));
    EXPECT_EQ(f.collector.FindInUse(40), f.generators[0]);
    EXPECT_EQ(f.collector.FindInUse(10), nullptr);
    EXPECT_EQ(f.collector.FreeCount(), 3u);

    EXPECT_EQ(f.collector.ReleaseGenerator(30), -1);
    EXPECT_TRUE(f.journal.Take().empty());
}

TEST(LutGenCollector, ATimeRegisteredTwiceIsReturnedFirstEntryFirst) {
    Fixture f(2);
    FakeGenerator* first = f.collector.GetInstantComputeLutGen(10);
    FakeGenerator* second = f.collector.GetInstantComputeLutGen(10);
    EXPECT_EQ(f.collector.FindInUse(10), first);
    ASSERT_EQ(f.collector.ReleaseGenerator(10), 0);
    EXPECT_EQ(f.collector.FindInUse(10), second);
    ASSERT_EQ(f.collector.ReleaseGenerator(20), -1);
    f.collector.ReleaseOlderGenerators(20);
    EXPECT_EQ(f.collector.InUseCount(), 0u);
    EXPECT_EQ(f.collector.FreeCount(), 2u);
}

TEST(LutGenCollector, AnEmptyFreeListGivesNoGenerator) {
    Fixture f(1);
    FakeGenerator* taken = f.collector.GetInstantComputeLutGen(10);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(f.journal.Take(), std::vector<std::string>{"invalidate a"});
    EXPECT_EQ(f.collector.GetInstantComputeLutGen(20), nullptr);
    EXPECT_EQ(f.collector.InUseCount(), 1u);
}

TEST(LutGenCollector, PreGenerationLeavesOneGeneratorFreeAndWaitsForASecond) {
    Fixture f(3);
    FakeGenerator* one = f.collector.TakeForPreGeneration();
    FakeGenerator* two = f.collector.TakeForPreGeneration();
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(f.collector.FreeCount(), 1u);
    EXPECT_EQ(f.collector.ReservedCount(), 2u);
    EXPECT_TRUE(f.journal.Take().empty()) << "a reservation is not a hand-out";

    f.collector.RegisterPreGenerated(one, 100);
    EXPECT_EQ(f.collector.FindInUse(100), one);
    EXPECT_EQ(f.collector.ReservedCount(), 1u);

    // The third reservation waits until a frame returns a generator.
    std::atomic<FakeGenerator*> third{nullptr};
    test_wait::BlockingCall waiter([&] { third = f.collector.TakeForPreGeneration(); });
    EXPECT_TRUE(waiter.StaysBlocked()) << "one generator is free, and one must stay free";
    FakeGenerator* frame = f.collector.GetInstantComputeLutGen(200);
    ASSERT_NE(frame, nullptr);
    f.collector.ReleaseGenerator(100); // returns `one`: two free now
    f.collector.ReleaseGenerator(200);
    ASSERT_TRUE(waiter.Returns());
    EXPECT_NE(third.load(), nullptr);
    EXPECT_EQ(f.collector.FreeCount(), 1u);
}

TEST(LutGenCollector, InterruptEndsAWaitingReservationWithNoGenerator) {
    Fixture f(1);
    FakeGenerator* reserved = &*f.generators[0];
    test_wait::BlockingCall waiter([&] { reserved = f.collector.TakeForPreGeneration(); });
    EXPECT_TRUE(waiter.StaysBlocked()) << "one generator alone is never reserved";
    f.collector.Interrupt();
    ASSERT_TRUE(waiter.Returns());
    EXPECT_EQ(reserved, nullptr);
    EXPECT_EQ(f.collector.FreeCount(), 1u);

    f.collector.Resume();
    Fixture g(2);
    EXPECT_NE(g.collector.TakeForPreGeneration(), nullptr);
}

TEST(LutGenCollector, ReturnAllBringsBackReservedAndInUseGenerators) {
    Fixture f(4);
    FakeGenerator* reserved = f.collector.TakeForPreGeneration();
    f.collector.GetInstantComputeLutGen(10);
    f.collector.GetInstantComputeLutGen(20);
    f.journal.Take();

    f.collector.ReturnInUse();
    EXPECT_EQ(f.journal.Take(), (std::vector<std::string>{"release c", "release b"}));
    EXPECT_EQ(f.collector.ReservedCount(), 1u) << "the pre-generation thread keeps its reservation";

    f.collector.GetInstantComputeLutGen(30);
    f.journal.Take();
    f.collector.ReturnAll();
    EXPECT_EQ(f.journal.Take(), std::vector<std::string>{"release b"}) << "a reservation made nothing to release";
    EXPECT_EQ(f.collector.FreeCount(), 4u);
    EXPECT_EQ(f.collector.ReservedCount(), 0u);
    EXPECT_NE(reserved, nullptr);
}

TEST(LutGenCollector, ConfigurationReachesGeneratorsWhereverTheyAre) {
    Fixture f(3);
    FakeGenerator* reserved = f.collector.TakeForPreGeneration();
    FakeGenerator* inUse = f.collector.GetInstantComputeLutGen(10);
    FakeGenerator* free = f.generators[0];
    __control_config_t* record = reinterpret_cast<__control_config_t*>(&f);
    f.collector.PushConfig(record);
    f.collector.PushDmConfig(record);
    for (FakeGenerator* generator : {reserved, inUse, free}) {
        EXPECT_EQ(generator->configs, std::vector<const __control_config_t*>{record});
        EXPECT_EQ(generator->dmConfigs, std::vector<const __control_config_t*>{record});
    }
}

TEST(LutGenCollector, ClearDestroysEveryGeneratorOnce) {
    Fixture f(3);
    f.collector.TakeForPreGeneration();
    f.collector.GetInstantComputeLutGen(10);
    f.journal.Take();
    f.collector.Clear();
    std::vector<std::string> events = f.journal.Take();
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events,
              (std::vector<std::string>{"delete a", "delete b", "delete c", "destroy a", "destroy b", "destroy c"}));
    EXPECT_EQ(f.collector.FreeCount() + f.collector.InUseCount() + f.collector.ReservedCount(), 0u);
}

} // namespace
