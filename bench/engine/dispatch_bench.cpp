#include "engine/controller/thread_pool.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

// One dispatch of `count` indices whose work is a single atomic add: what the pool itself costs per
// dispatch (the wake-up, the hand-out of indices and the semaphore) over the caller running the range.
void BM_Dispatch(benchmark::State& state) {
    spx::ThreadPool pool(static_cast<int32_t>(state.range(0)));
    const auto count = static_cast<int32_t>(state.range(1));
    std::atomic<int64_t> done{0};
    const ThreadDispatchBase::Job job = [&done](int32_t, int32_t first, int32_t end) { done += end - first; };
    for (auto _ : state) pool.Dispatch(count, job);
    benchmark::DoNotOptimize(done.load());
    state.SetItemsProcessed(state.iterations() * count);
}

// -1: a pool without workers, which runs the range on the caller.
BENCHMARK(BM_Dispatch)->ArgNames({"workers", "count"})->ArgsProduct({{-1, 4, 8}, {1, 33, 1024}})->UseRealTime();

} // namespace
