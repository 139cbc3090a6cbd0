#include "engine/cache/hash_table.h"
#include "engine/cache/resource_allocators.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

struct Table {
    uint32_t value;
};
using Cache = spx::HashTableBase<spx::ComposerKey, Table*, spx::MemAllocator<Table>>;
constexpr uint64_t kCapacity = 12;

std::shared_ptr<Cache> MakeCache() {
    auto allocator = std::make_shared<spx::MemAllocator<Table>>();
    auto cache = std::make_shared<Cache>(kCapacity, "BenchLut", allocator);
    cache->SetAllocator(allocator);
    return cache;
}

// Composer keys of full length, differing in one byte of their composer configuration.
std::vector<spx::ComposerKey> MakeKeys(size_t count) {
    std::vector<spx::ComposerKey> keys(count);
    for (size_t i = 0; i < count; ++i) {
        keys[i].Get().length = kComposerMmrKeyLength;
        keys[i].Get().composer[100] = uint8_t(i);
    }
    return keys;
}

// A frame whose table is cached: lookup, reference, release. Hashing and comparing the 1,832-byte key dominate.
void BM_CacheHit(benchmark::State& state) {
    auto cache = MakeCache();
    auto keys = MakeKeys(kCapacity);
    for (const auto& key : keys) {
        Table* item = nullptr;
        if (!cache->GetItem(key, item)) (void)cache->Insert(key, item);
        cache->Release(key);
    }
    size_t next = 0;
    for (auto _ : state) {
        const auto& key = keys[next++ % kCapacity];
        Table* item = nullptr;
        benchmark::DoNotOptimize(cache->GetItem(key, item));
        cache->Release(key);
    }
}
BENCHMARK(BM_CacheHit);

// A frame whose table is new while the cache is full: lookup, eviction, insert, release (the table's
// computation itself not included).
void BM_CacheMissWithEviction(benchmark::State& state) {
    auto cache = MakeCache();
    auto keys = MakeKeys(kCapacity + 1);
    size_t next = 0;
    for (auto _ : state) {
        const auto& key = keys[next++ % keys.size()];
        Table* item = nullptr;
        if (!cache->GetItem(key, item)) (void)cache->Insert(key, item);
        cache->Release(key);
    }
}
BENCHMARK(BM_CacheMissWithEviction);

} // namespace
