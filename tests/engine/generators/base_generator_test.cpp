/*
 * Drives a generator base through a small CPU-only generator whose tables depend only on its
 * inputs, so the cache, the ready signal and the reference counts can be checked without a GPU. A
 * frame goes through Invalidate, SetInput and Process; Process builds the key and asks the cache
 * for a table, and GetOutput then hands that table out. ReleaseOutput has to follow before the
 * table can be recycled. Tests share one cache between generators, make generations throw, or
 * replay the same frames against warm and cold caches.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "dmlib/config/dm_config.h"
#include "engine/cache/resource_allocators.h"
#include "engine/generators/hash_table_processor.h"
#include "engine/generators/spx_lut_gen_base.h"
#include "tests/support/wait.h"

namespace spx {
namespace {

// A CPU table made from its inputs alone, so that any two ways of getting it can be compared.
struct Table {
    // Four-byte fields throughout leave no padding, which lets the warm and cold tables be
    // compared with memcmp. A field that introduced padding would make that comparison unreliable.
    uint32_t transfer;
    float gamma;
    uint32_t context;
    float curve[4];
};

struct Input {
    uint32_t transfer = 0;
    float gamma = 0;
    uint32_t context = 0; // an input the key record has no field for
    bool fail = false;    // the generation throws as a failed Direct3D call does
};

void Compute(const Input& input, Table& table) {
    table = {input.transfer, input.gamma, input.context, {}};
    // Transfer 1 with gamma 2.4 gives about 3.4, 5.8, 8.2, 10.6; context 7 raises each value by 7.
    // A table served for the wrong context therefore shows in the curve as well as in the context
    // field.
    for (int i = 0; i < 4; ++i) table.curve[i] = input.gamma * float(i + 1) + float(input.transfer + input.context);
}

using Allocator = MemAllocator<Table>;

class TestGenerator final : public SpxLutGenBase<Table*>,
                            public AllocatorKeeper<Allocator>,
                            public HashTableProcessor<Allocator, DmOeotfKey, __dm_oeotf_key_t, Table*> {
public:
    // Bases are constructed in declaration order, so AllocatorKeeper already exists when
    // HashTableProcessor receives this.
    explicit TestGenerator(const __control_config_t* config) : SpxLutGenBase(config), HashTableProcessor(this) {}

    void CreateAllocator() override { m_allocator = std::make_shared<Allocator>(); }
    void BuildKey() override {
        m_key.Get() = {m_input.transfer, 0, 0, m_input.gamma};
        // Without the context in the key, {1, 2.4} and {1, 2.4, 7} would have equal records and
        // share one table.
        m_key.SetContext(m_input.context);
    }
    void Execute() override {
        ExecuteCached(m_output, [this](Table* table) {
            // Throwing before the table is written or fills is raised means that fills counts
            // completed generations only, not failures or cache hits.
            if (m_input.fail) throw std::runtime_error("MyD3D11Exception");
            Compute(m_input, *table);
            ++fills;
        });
    }
    void ReleaseOutput() override {
        ReleaseHeld();
        // Once the reference is given back the table may be refilled for another key, so the
        // pointer must not outlive it.
        m_output = nullptr;
    }
    void UpdateFromConfig() override { ++updates; }
    void SetInput(const Input& input) { m_input = input; }

    // Runs one frame as the controller does: hand-out, inputs, process.
    Table* Run(const Input& input) {
        Invalidate();
        SetInput(input);
        Process();
        return GetOutput();
    }

    int fills = 0;
    int updates = 0;

private:
    Input m_input;
};

// Both records are zeroed and differ only in address, which is what the configuration test relies
// on.
__control_config_t g_configA{};
__control_config_t g_configB{};

TEST(GeneratorBase, GetOutputWaitsForFinishAndStaysReadyUntilInvalidated) {
    TestGenerator generator(&g_configA);
    generator.CreateCache(2, "TestLut");
    Table* seen = nullptr;
    // The reader runs while this thread goes on to call Process; seen is read only after Returns
    // confirms that the call has ended.
    test_wait::BlockingCall reader([&] { seen = generator.GetOutput(); });
    EXPECT_TRUE(reader.StaysBlocked()) << "never processed: nothing to hand out";
    generator.SetInput({1, 2.4f});
    generator.Process();
    ASSERT_TRUE(reader.Returns());
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->transfer, 1u);
    EXPECT_TRUE(generator.IsReady());
    EXPECT_EQ(generator.GetOutput(), seen) << "ready stays set after Finish";
    generator.Invalidate();
    EXPECT_FALSE(generator.IsReady());
    generator.ReleaseOutput();
}

TEST(GeneratorBase, PlainOperationsStoreAndReportAsDocumented) {
    TestGenerator generator(&g_configA);
    EXPECT_EQ(generator.GetOutputFormat(), kOutputFormatUnset);
    EXPECT_EQ(generator.Dump("unused"), -1);

    generator.SetPitches(64, 33);
    EXPECT_EQ(generator.GetPitchProduct(), 64u * 33u);
    uint32_t row = 1, slice = 2;
    // Either pointer may be null, and the other value is still written. The starting values 1 and
    // 2 differ from the pitches, so a skipped write would be noticed.
    generator.GetPitches(nullptr, &slice);
    EXPECT_EQ(slice, 33u);
    generator.GetPitches(&row, nullptr);
    EXPECT_EQ(row, 64u);

    const dm_cvm_ambient_t ambient{};
    const dm_cvm_state_t state{};
    struct Case {
        int32_t kind;
        const void* record;
        bool accepted;
    };
    const Case cases[] = {
        {kStateAmbient, &ambient, true},
        {kStateCvmResult, &state, false}, // this generator has no result record to write into
        {2, &ambient, false},
        {-1, &ambient, false},
        {kStateAmbient, nullptr, false},
    };
    for (const Case& c : cases) EXPECT_EQ(generator.SetState(c.kind, c.record), c.accepted) << c.kind;
}

TEST(GeneratorBase, AConfigurationPushUpdatesOnlyWhenTheFamilyAsksForIt) {
    TestGenerator generator(&g_configA);
    generator.CreateResources();
    EXPECT_EQ(generator.updates, 1) << "the stored configuration always asks, at creation";
    // This push replaces the stored pointer without an update; pushing the same record again then
    // matches it and raises updates to 2.
    generator.ApplyConfig(&g_configB);
    EXPECT_EQ(generator.updates, 1) << "a new record is not the stored one: nothing to update";
    EXPECT_EQ(generator.Config(), &g_configB);
    generator.ApplyConfig(&g_configB);
    EXPECT_EQ(generator.updates, 2);
}

TEST(GeneratorBase, ThirteenFailedGenerationsInARowLeaveThePoolFullAndWakeReaders) {
    TestGenerator generator(&g_configA);
    generator.CreateCache(12, "TestLut");
    // One attempt more than the 12 tables: if each failure lost a table, the pool would be empty
    // by the last one. Each attempt also has its own key.
    for (uint32_t attempt = 0; attempt < 13; ++attempt) {
        SCOPED_TRACE(attempt);
        generator.Invalidate();
        generator.SetInput({attempt, 1.0f, 0, true});
        EXPECT_THROW(
            try { generator.Process(); } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "MyD3D11Exception");
                // Rethrown so that EXPECT_THROW still sees the exception after its text has been
                // checked.
                throw;
            },
            std::runtime_error);
        // This runs on the test's own thread, so a failure that did not signal completion would
        // hang here.
        EXPECT_EQ(generator.GetOutput(), nullptr) << "a reader is woken with no table";
        generator.ReleaseOutput();
    }
    EXPECT_EQ(generator.GetCache()->FreeCount(), 12u);
    EXPECT_EQ(generator.GetCache()->EntryCount(), 0u);
    EXPECT_FALSE(generator.HoldsReference());

    Table* table = generator.Run({99, 2.2f});
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->transfer, 99u);
    generator.ReleaseOutput();
}

TEST(GeneratorBase, ReleaseOutputReturnsOnlyTheReferenceItsGenerationTook) {
    TestGenerator first(&g_configA), second(&g_configA);
    first.CreateCache(4, "TestLut");
    second.SetCache(first.GetCache());
    const Input shared{1, 2.4f};
    // Looks up the entry by first's current key, which stays at shared because first runs only
    // once.
    auto references = [&] { return first.GetCache()->Peek(first.GetKey())->references; };

    ASSERT_NE(first.Run(shared), nullptr);
    ASSERT_NE(second.Run(shared), nullptr);
    EXPECT_EQ(references(), 2u);
    second.ReleaseOutput();
    second.ReleaseOutput();
    EXPECT_EQ(references(), 1u) << "a second release takes nothing from the other generator";

    EXPECT_THROW(second.Run({2, 1.0f, 0, true}), std::runtime_error);
    second.ReleaseOutput();
    EXPECT_EQ(references(), 1u) << "a failed generation holds nothing to release";

    // A generator run again before its release gives back the earlier reference itself.
    ASSERT_NE(second.Run({3, 1.0f}), nullptr);
    // Running {4} without a release drops the hold on {3}. Four tables are enough for the three
    // keys filled here, so the entry for {3} is still there to be inspected with zero references.
    ASSERT_NE(second.Run({4, 1.0f}), nullptr);
    DmOeotfKey three;
    three.Get() = {3, 0, 0, 1.0f};
    EXPECT_EQ(first.GetCache()->Peek(three)->references, 0u);

    first.ReleaseOutput();
    second.ReleaseOutput();
    EXPECT_EQ(references(), 0u);
}

// The same frames through one long-lived cache and, frame by frame, through a cache made just for it.
TEST(GeneratorBase, AWarmCacheGivesWhatAColdOneGivesForEveryFrame) {
    // Six distinct keys over twelve frames, against a cache of three, so entries have to be
    // recycled while some repeats can still hit.
    const Input frames[] = {
        {1, 2.4f}, {2, 2.2f}, {1, 2.4f}, {1, 2.4f, 7}, {3, 1.0f}, {2, 2.2f},
        {4, 2.6f}, {1, 2.4f}, {5, 2.0f}, {1, 2.4f, 7}, {2, 2.2f}, {1, 2.4f},
    };
    TestGenerator warm(&g_configA);
    warm.CreateCache(3, "TestLut");
    for (size_t i = 0; i < std::size(frames); ++i) {
        SCOPED_TRACE(i);
        TestGenerator cold(&g_configA);
        cold.CreateCache(3, "TestLut");
        const Table* coldTable = cold.Run(frames[i]);
        const Table* warmTable = warm.Run(frames[i]);
        ASSERT_NE(coldTable, nullptr);
        ASSERT_NE(warmTable, nullptr);
        EXPECT_EQ(std::memcmp(coldTable, warmTable, sizeof(Table)), 0);
        cold.ReleaseOutput();
        // Releasing every frame leaves tables free to be recycled; held references would use up
        // the three.
        warm.ReleaseOutput();
    }
    EXPECT_LT(warm.fills, int(std::size(frames))) << "the warm cache served some frames from its entries";
}

} // namespace
} // namespace spx
