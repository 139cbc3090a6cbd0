// Decoding and converting a stream of RPUs allocates nothing: the caller owns every byte the decoder uses.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "tests/dmlib/rpu/decoder_fixture.h"

namespace {
// Counts heap allocations across the whole program and checks that the count stands still while a
// decoder works through a prepared stream of RPUs. Depending on the build, the counter is fed by a
// sanitizer's malloc hook or by the replaced operator new. The test first writes its RPUs and
// creates the decoder and both output records, then notes the counter and runs decode, pack and
// convert in a loop. Anything that allocates has to stay ahead of that note.
std::atomic<long> g_allocations{0};
} // namespace

#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define SPX_SANITIZED_ALLOCATOR 1
#endif
#endif

#ifdef SPX_SANITIZED_ALLOCATOR
// A sanitizer owns the allocation functions; it reports every allocation through its hook instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
namespace {
// Initialised for its side effect, installing the hooks; the value itself is not read.
[[maybe_unused]] const int g_hooked = __sanitizer_install_malloc_and_free_hooks(
    [](const volatile void*, size_t) { g_allocations.fetch_add(1, std::memory_order_relaxed); },
    [](const volatile void*) {});
} // namespace
#else
// Counting replacements of the global allocation functions; g++ sees malloc and free meet through them and warns.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for exhaustion here, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    // Goes through the single-object form, so an array is counted once.
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#endif

namespace {

TEST(AllocationTest, DecodeAndConvertAllocateNothing) {
    // Made beforehand: an RPU of every kind the stream below holds.
    rpu_writer::Rpu full = rpu_writer::IdentityRpu();
    full.dm.emplace();
    full.dm->blocks = {{1, {1, 2, 3}}, {6, {1000, 1, 1000, 400}}, {2, {2000, 1, 2, 3, 4, 5, 6}}};
    full.dm->blocks2 = std::vector<rpu_writer::ExtBlock>{{254, {0, 2}}, {8, {1, 2, 3, 4, 5, 6, 7}}};
    rpu_writer::Rpu update = rpu_writer::IdentityRpu();
    update.seq->reserved_zero_3bits = 1;
    update.dm.emplace();
    update.dm->blocks = {{1, {4, 5, 6}}};
    rpu_writer::Rpu reuse;
    reuse.use_prev_vdr_rpu_flag = true;
    std::vector<uint8_t> bad = rpu_writer::Write(full);
    // Half an RPU has to be refused, which puts the error path under the same count.
    bad.resize(bad.size() / 2);
    const std::vector<uint8_t> stream[] = {rpu_writer::Write(full), rpu_writer::Write(update), rpu_writer::Write(reuse),
                                           bad, rpu_writer::Write(full)};
    rpu_test::Decoder decoder;
    decoder.ctx()->warning = nullptr;
    decoder.ctx()->message = nullptr;
    auto config = std::make_unique<rpu_ext_config_fixpt_main_s>();
    auto image = std::make_unique<dm_metadata_image_t>();

    const long before = g_allocations.load();
    int accepted = 0;
    // Later rounds start from the state the earlier ones left in the context.
    for (int round = 0; round < 3; ++round) {
        for (const std::vector<uint8_t>& rpu : stream) {
            // Left unset on purpose: they are read only after a non-negative result.
            rpu_header_t* h;
            rpu_partition_t* p;
            rpu_dm_payload_t* dm;
            int32_t ps, ds;
            if (rpu_decoder_decode(decoder.ctx(), rpu.data(), static_cast<int32_t>(rpu.size()), &h, &p, &ps, &dm, &ds) <
                0)
                continue;
            ++accepted;
            std::memset(config.get(), 0, sizeof *config);
            std::memset(image.get(), 0, sizeof *image);
            rpu_decoder_pack_dm_metadata(dm, image.get());
            rpu_decoder_get_composer_config(h, p, config.get());
        }
    }
    EXPECT_EQ(g_allocations.load() - before, 0);
    // Four of the five RPUs pass in each of three rounds, 4 * 3 = 12. Without this check, a
    // decoder that refused everything would also show zero allocations.
    EXPECT_EQ(accepted, 12);
}

} // namespace
