/*
 * Drives a small cache through lookups, inserts, releases and evictions and checks the references,
 * scores and pool counts that result. A lookup either hits and takes a reference, or misses and
 * hands out an item that the caller has to fill and pass to Insert, or give back with Discard.
 * Release drops a reference, and an entry with none left can be evicted to serve a later miss. A
 * table of scripted sequences covers the exact scores; the tests after it cover ties, a lookup
 * that has to wait, abandoned misses and two inserts of one key.
 */
#include "engine/cache/hash_table.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/cache/resource_allocators.h"
#include "tests/support/wait.h"

namespace spx {
namespace {

// The value holds the id of the key the table was filled for, so a hit that returned another key's
// table would show.
struct Table {
    uint32_t value;
};
using Cache = HashTableBase<DmOeotfKey, Table*, MemAllocator<Table>>;

// Only teotf varies; the rest of the key keeps its default state, so equal ids give equal keys.
DmOeotfKey Key(uint32_t id) {
    DmOeotfKey key;
    key.Get().teotf = id;
    return key;
}

// The capacity sets how many items the pool holds, and so how many keys can be recorded before a
// miss has to evict.
std::shared_ptr<Cache> MakeCache(uint64_t capacity) {
    auto allocator = std::make_shared<MemAllocator<Table>>();
    auto cache = std::make_shared<Cache>(capacity, "TestLut", allocator);
    cache->SetAllocator(allocator);
    return cache;
}

// One step of a sequence, then what the entry of `key` holds afterwards (references -1: no entry).
enum class Op { Use, Release, ReleaseAll };
struct Step {
    Op op;
    uint32_t key;
    bool hit; // for Use: whether the lookup hits; a miss is filled and inserted
    int32_t references;
    int32_t score;
};
struct Sequence {
    const char* behaviour;
    uint64_t capacity;
    std::vector<Step> steps;
    std::vector<std::pair<uint32_t, int32_t>> absentOrScore; // after the last step: key, score (-1 absent)
};

// In the second sequence three unreferenced entries stand at scores 1, 2 and 3 when key 4 misses:
// key 1 goes, key 2 drops to 1 and key 3 to 2. Referenced entries are neither evicted nor aged. In
// the fourth, key 1 is still held at score 1, so key 2 goes despite its score of 2 and key 1 keeps
// its 1.
const Sequence kSequences[] = {
    {"a hit raises the score up to the capacity, and extra releases change nothing",
     3,
     {{Op::Use, 1, false, 1, 1},
      {Op::Use, 1, true, 2, 2},
      {Op::Use, 1, true, 3, 3},
      {Op::Use, 1, true, 4, 3},
      {Op::Release, 1, false, 3, 3},
      {Op::Release, 1, false, 2, 3},
      {Op::Release, 1, false, 1, 3},
      {Op::Release, 1, false, 0, 3},
      {Op::Release, 1, false, 0, 3},
      {Op::Use, 1, true, 1, 3}},
     {}},
    {"a miss with nothing free evicts the lowest score and ages the other unreferenced entries",
     3,
     {{Op::Use, 1, false, 1, 1},
      {Op::Release, 1, false, 0, 1},
      {Op::Use, 2, false, 1, 1},
      {Op::Use, 2, true, 2, 2},
      {Op::Release, 2, false, 1, 2},
      {Op::Release, 2, false, 0, 2},
      {Op::Use, 3, false, 1, 1},
      {Op::Use, 3, true, 2, 2},
      {Op::Use, 3, true, 3, 3},
      {Op::Release, 3, false, 2, 3},
      {Op::Release, 3, false, 1, 3},
      {Op::Release, 3, false, 0, 3},
      {Op::Use, 4, false, 1, 1}},
     {{1, -1}, {2, 1}, {3, 2}}},
    {"the key just evicted misses again",
     2,
     {{Op::Use, 1, false, 1, 1},
      {Op::Release, 1, false, 0, 1},
      {Op::Use, 2, false, 1, 1},
      {Op::Use, 2, true, 2, 2},
      {Op::Release, 2, false, 1, 2},
      {Op::Release, 2, false, 0, 2},
      {Op::Use, 3, false, 1, 1},
      {Op::Use, 1, false, 1, 1}},
     {{2, -1}, {3, 1}}},
    {"referenced entries are never evicted, whatever their score",
     2,
     {{Op::Use, 1, false, 1, 1},
      {Op::Use, 2, false, 1, 1},
      {Op::Use, 2, true, 2, 2},
      {Op::Release, 2, false, 1, 2},
      {Op::Release, 2, false, 0, 2},
      {Op::Use, 3, false, 1, 1}},
     {{1, 1}, {2, -1}}},
    {"release-all leaves every entry unreferenced with its score, and releases past zero change nothing",
     3,
     {{Op::Use, 1, false, 1, 1},
      {Op::Use, 1, true, 2, 2},
      {Op::Use, 2, false, 1, 1},
      {Op::ReleaseAll, 1, false, 0, 2},
      {Op::Release, 1, false, 0, 2},
      {Op::Use, 2, true, 1, 2},
      {Op::Release, 2, false, 0, 2}},
     {{1, 2}}},
};

TEST(HashTable, SequencesOfHitsMissesReleasesAndEvictions) {
    for (const Sequence& sequence : kSequences) {
        SCOPED_TRACE(sequence.behaviour);
        auto cache = MakeCache(sequence.capacity);
        // Gathers the distinct item addresses handed out, so that an eviction has to reuse an item
        // rather than create one.
        std::set<Table*> items;
        for (size_t i = 0; i < sequence.steps.size(); ++i) {
            const Step& step = sequence.steps[i];
            SCOPED_TRACE(i);
            const DmOeotfKey key = Key(step.key);
            switch (step.op) {
            case Op::Use: {
                Table* item = nullptr;
                const bool hit = cache->GetItem(key, item);
                EXPECT_EQ(hit, step.hit);
                ASSERT_NE(item, nullptr);
                items.insert(item);
                if (hit) {
                    EXPECT_EQ(item->value, step.key) << "a hit gives the table filled for its key";
                } else {
                    item->value = step.key;
                    // Insert takes the first reference itself: a filled miss stands at one
                    // reference and score 1 without a further lookup.
                    EXPECT_EQ(cache->Insert(key, item), item);
                }
                break;
            }
            case Op::Release: cache->Release(key); break;
            // Acts on all entries; the key of this step only selects the entry examined below.
            case Op::ReleaseAll: cache->ReleaseAll(); break;
            }
            // Peek takes no reference and leaves the score alone, otherwise looking after each
            // step would disturb the counts expected at the next.
            const auto entry = cache->Peek(key);
            if (step.references < 0) {
                EXPECT_FALSE(entry);
            } else {
                ASSERT_TRUE(entry);
                EXPECT_EQ(int32_t(entry->references), step.references);
                EXPECT_EQ(entry->score, step.score);
            }
        }
        for (auto [id, score] : sequence.absentOrScore) {
            const auto entry = cache->Peek(Key(id));
            if (score < 0) {
                EXPECT_FALSE(entry) << "key " << id;
            } else {
                ASSERT_TRUE(entry) << "key " << id;
                EXPECT_EQ(entry->score, score) << "key " << id;
            }
        }
        EXPECT_LE(items.size(), sequence.capacity) << "every item comes from the pool";
        // Counts free items as well as recorded ones: the first sequence uses a single key, yet
        // the count is 3.
        EXPECT_EQ(cache->ItemCount(), sequence.capacity);
    }
}

// Among equal scores the eviction order follows the evictable set, which has no defined order: the test
// names no victim, only that one goes and the survivors age without going below zero.
TEST(HashTable, EqualScoresLoseOneEntryAndAgeTheRestToAFloorOfZero) {
    auto cache = MakeCache(3);
    // Releasing straight after the lookup leaves each entry unreferenced. If the entries stayed
    // held, the fourth key would find nothing to evict and would wait.
    auto use = [&](uint32_t id) {
        Table* item = nullptr;
        if (!cache->GetItem(Key(id), item)) (void)cache->Insert(Key(id), item);
        cache->Release(Key(id));
    };
    for (uint32_t id : {1u, 2u, 3u}) use(id);
    use(4); // evicts one of 1, 2, 3; the two others drop from 1 to 0
    std::vector<uint32_t> survivors;
    for (uint32_t id : {1u, 2u, 3u})
        if (auto entry = cache->Peek(Key(id))) {
            EXPECT_EQ(entry->score, 0);
            survivors.push_back(id);
        }
    ASSERT_EQ(survivors.size(), 2u);

    use(5); // evicts one of the two at 0; the other stays at 0, and 4 drops to 0
    int left = 0;
    for (uint32_t id : survivors)
        if (auto entry = cache->Peek(Key(id))) {
            EXPECT_EQ(entry->score, 0);
            ++left;
        }
    // Key 4 stood at score 1 when key 5 missed, above the two survivors at 0, so the victim had to
    // be one of those.
    EXPECT_EQ(left, 1);
    EXPECT_EQ(cache->Peek(Key(4))->score, 0);
    EXPECT_EQ(cache->Peek(Key(5))->score, 1);
}

TEST(HashTable, AMissWithEveryEntryReferencedWaitsForARelease) {
    constexpr uint64_t kCapacity = 12;
    auto cache = MakeCache(kCapacity);
    std::vector<Table*> held;
    for (uint32_t id = 1; id <= kCapacity; ++id) {
        Table* item = nullptr;
        ASSERT_FALSE(cache->GetItem(Key(id), item));
        held.push_back(cache->Insert(Key(id), item));
    }
    // The waiting call writes here by reference, so the variable is declared before the call and
    // read only once the call has returned.
    Table* thirteenth = nullptr;
    test_wait::BlockingCall miss([&] { EXPECT_FALSE(cache->GetItem(Key(13), thirteenth)); });
    EXPECT_TRUE(miss.StaysBlocked()) << "nothing is free or evictable yet";
    cache->Release(Key(5));
    ASSERT_TRUE(miss.Returns());
    // Ids start at 1 and the vector at 0, so the item of key 5 is held[4].
    EXPECT_EQ(thirteenth, held[4]) << "the only evictable entry gives its item";
    // The eviction happens during the lookup: key 5 is already gone although key 13 has not been
    // inserted.
    EXPECT_FALSE(cache->Peek(Key(5)));
}

TEST(HashTable, DiscardedMissItemsGoBackSoFailuresNeverDrainThePool) {
    auto cache = MakeCache(12);
    // Thirteen attempts against twelve items: if each failure kept its item, the last lookup would
    // find nothing free and no entry to evict, and would wait.
    for (uint32_t attempt = 0; attempt < 13; ++attempt) {
        Table* item = nullptr;
        ASSERT_FALSE(cache->GetItem(Key(100 + attempt), item));
        cache->Discard(item);
    }
    EXPECT_EQ(cache->FreeCount(), 12u);
    EXPECT_EQ(cache->EntryCount(), 0u);
}

TEST(HashTable, ASecondInsertOfAKeyKeepsTheFirstAndReturnsTheSpareItem) {
    auto cache = MakeCache(3);
    Table *first = nullptr, *second = nullptr;
    ASSERT_FALSE(cache->GetItem(Key(7), first));
    // A miss records nothing until Insert, so a second lookup of the same key misses too and
    // receives an item of its own, as with two callers filling one table at once.
    ASSERT_FALSE(cache->GetItem(Key(7), second));
    ASSERT_NE(first, second);
    EXPECT_EQ(cache->Insert(Key(7), first), first);
    // The caller has to go on with the returned pointer, because the item it filled has gone back
    // to the pool.
    EXPECT_EQ(cache->Insert(Key(7), second), first) << "the recorded table is handed out";
    EXPECT_EQ(cache->FreeCount(), 2u) << "the spare item is free again";
    // The second Insert also took a reference on the recorded entry, so each of the two callers
    // owes one Release.
    EXPECT_EQ(cache->Peek(Key(7))->references, 2u);
    cache->Release(Key(7));
    cache->Release(Key(7));
    EXPECT_EQ(cache->Peek(Key(7))->references, 0u);
}

} // namespace
} // namespace spx
