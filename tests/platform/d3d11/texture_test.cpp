/*
 * Sends known bytes to D3D11 textures and buffers by mapping, by initial data, by updates and by
 * copies, then reads them back on the CPU and compares. Most tests take both the written and the
 * expected byte from Pattern, so the expectation needs no second copy of the data. The pitches
 * that Map returns are honoured on the writing and on the reading side, since the two may differ.
 * Two tests also take the count of buffers made before and after their work, to show that upload
 * memory is shared or reused. The context is used from the test's own thread; only the last test
 * calls the device from others.
 */
#include <thread>

#include "tests/platform/d3d11/d3d11_fixture.h"

namespace spx_test {
namespace {

// One step of the format sweep. A mapped row holds kWidth * texelBytes bytes of data: 34 for NV12
// and 68 for P010, with 9 rows each.
struct FormatCase {
    DXGI_FORMAT format;
    // It serves the chroma rows too: they hold half as many texels of twice the size, so their
    // byte count is that of a luma row.
    UINT texelBytes; // of the first plane
    UINT rows;       // mapped rows per slice: the chroma rows of a video format follow its luma rows
};

// A byte that differs from its neighbours in every direction, so that a wrong pitch or offset shows.
uint8_t Pattern(UINT x, UINT y, UINT z) {
    // Callers pass x as a byte offset within the row, not as a texel. The sum wraps at 256; as 7
    // is odd, a row repeats only after 256 bytes. Pattern(1, 2, 0) is 7 + 62 + 3 = 72.
    return uint8_t(x * 7 + y * 31 + z * 101 + 3);
}

// Every format that the product makes, 34 texels wide so that no row fills its pitch.
constexpr UINT kWidth = 34, kHeight = 6;
// The 4:2:0 formats need an even width and height, which 34 and 6 are. Their row count is 6 * 3 /
// 2 = 9: six luma rows and three chroma rows.
constexpr FormatCase kFormats[] = {
    {DXGI_FORMAT_R8_UNORM, 1, kHeight},
    {DXGI_FORMAT_R8G8_UNORM, 2, kHeight},
    {DXGI_FORMAT_R16_UNORM, 2, kHeight},
    {DXGI_FORMAT_R16G16_UNORM, 4, kHeight},
    {DXGI_FORMAT_R32_FLOAT, 4, kHeight},
    {DXGI_FORMAT_R8G8B8A8_UNORM, 4, kHeight},
    {DXGI_FORMAT_B8G8R8A8_UNORM, 4, kHeight},
    {DXGI_FORMAT_R10G10B10A2_UNORM, 4, kHeight},
    {DXGI_FORMAT_R16G16B16A16_UNORM, 8, kHeight},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, 8, kHeight},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, 16, kHeight},
    {DXGI_FORMAT_NV12, 1, kHeight * 3 / 2},
    {DXGI_FORMAT_P010, 2, kHeight * 3 / 2},
};

TEST_F(D3D11Test, DynamicUploadReadsBackThroughStagingWithTheDriversPitches) {
    for (const FormatCase& c : kFormats) {
        // Puts the format's number into each failure message, as the same checks run for every
        // entry.
        SCOPED_TRACE(int(c.format));
        auto texture = MakeTexture(kWidth, kHeight, c.format, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE,
                                   D3D11_CPU_ACCESS_WRITE);
        ASSERT_TRUE(texture);
        const UINT rowBytes = kWidth * c.texelBytes;
        D3D11_MAPPED_SUBRESOURCE mapped;
        // Discard leaves the old contents undefined, so the loop below has to write every row.
        ASSERT_EQ(context->Map(texture.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
        // Fatal, because the padding size below is an unsigned subtraction: a pitch under rowBytes
        // would wrap to a huge memset.
        ASSERT_GE(mapped.RowPitch, rowBytes);
        EXPECT_GE(mapped.DepthPitch, mapped.RowPitch * c.rows);
        auto* rows = static_cast<uint8_t*>(mapped.pData);
        for (UINT y = 0; y < c.rows; ++y) {
            for (UINT x = 0; x < rowBytes; ++x) rows[y * mapped.RowPitch + x] = Pattern(x, y, 0);
            // The padding gets a value of its own. Code that took the rows as tightly packed would
            // carry 0xEE bytes into the picture, and the comparison would count them.
            std::memset(rows + y * mapped.RowPitch + rowBytes, 0xEE, mapped.RowPitch - rowBytes);
        }
        context->Unmap(texture.Get(), 0);

        const ReadBack back = Read(texture.Get(), c.rows);
        ASSERT_GE(back.rowPitch, rowBytes);
        // Counting gives one failure per format instead of one per byte, of which the widest
        // format has 34 * 16 * 6 = 3264. The check is not fatal, so the remaining formats still
        // run.
        int wrong = 0;
        for (UINT y = 0; y < c.rows; ++y)
            for (UINT x = 0; x < rowBytes; ++x) wrong += back.At(x, y, 0, 1)[0] != Pattern(x, y, 0);
        EXPECT_EQ(wrong, 0);
    }
}

// Checks the third dimension: a slice starts at z * DepthPitch, which may be more than RowPitch
// times the rows. A row here holds 17 * 8 = 136 bytes of data.
TEST_F(D3D11Test, VolumeUploadKeepsEachSliceAtItsDepthPitch) {
    constexpr UINT kSide = 17, kTexel = 8; // a composer LUT: 16-bit RGBA nodes
    D3D11_TEXTURE3D_DESC desc{kSide,
                              kSide,
                              kSide,
                              1,
                              DXGI_FORMAT_R16G16B16A16_UNORM,
                              D3D11_USAGE_DYNAMIC,
                              D3D11_BIND_SHADER_RESOURCE,
                              D3D11_CPU_ACCESS_WRITE,
                              0};
    ComPtr<ID3D11Texture3D> volume;
    ASSERT_EQ(device->CreateTexture3D(&desc, nullptr, &volume), S_OK);
    D3D11_MAPPED_SUBRESOURCE mapped;
    ASSERT_EQ(context->Map(volume.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    ASSERT_GE(mapped.RowPitch, kSide * kTexel);
    // Both pitches are checked before the loops, which would otherwise let one slice overwrite the
    // start of the next.
    ASSERT_GE(mapped.DepthPitch, mapped.RowPitch * kSide);
    auto* bytes = static_cast<uint8_t*>(mapped.pData);
    for (UINT z = 0; z < kSide; ++z)
        for (UINT y = 0; y < kSide; ++y)
            for (UINT x = 0; x < kSide * kTexel; ++x)
                bytes[z * mapped.DepthPitch + y * mapped.RowPitch + x] = Pattern(x, y, z);
    context->Unmap(volume.Get(), 0);

    const ReadBack back = Read(volume.Get(), kSide, kSide);
    int wrong = 0;
    for (UINT z = 0; z < kSide; ++z)
        for (UINT y = 0; y < kSide; ++y)
            for (UINT x = 0; x < kSide * kTexel; ++x) wrong += back.At(x, y, z, 1)[0] != Pattern(x, y, z);
    EXPECT_EQ(wrong, 0);
}

TEST_F(D3D11Test, CopiesMoveTheGivenRegionAndLeaveTheRestAlone) {
    // Source: a default texture with initial data in the caller's own pitch; target: zeros.
    constexpr UINT kSide = 8, kPitch = kSide * 4 + 12;
    // The pitch is 32 + 12 = 44 bytes and the 12 spare ones stay zero. An upload that assumed 32
    // would start row 1 inside the padding of row 0.
    std::vector<uint8_t> pixels(kPitch * kSide);
    for (UINT y = 0; y < kSide; ++y)
        for (UINT x = 0; x < kSide * 4; ++x) pixels[y * kPitch + x] = Pattern(x, y, 0);
    D3D11_SUBRESOURCE_DATA data{pixels.data(), kPitch, 0};
    auto source = MakeTexture(kSide, kSide, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
                              0, 1, &data);
    auto target =
        MakeTexture(kSide, kSide, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE);

    // Source texels (1..4, 2..5) to (3, 0); then UpdateSubresource writes 2 x 2 texels of 0xAB at (0, 6).
    const D3D11_BOX box{1, 2, 0, 5, 6, 1};
    // A box's right and bottom edges are exclusive, so this one covers 4 x 4 texels. They land at
    // x 3 to 6 and y 0 to 3 of the target.
    context->CopySubresourceRegion(target.Get(), 0, 3, 0, 0, source.Get(), 0, &box);
    const std::vector<uint8_t> patch(2 * 2 * 4, 0xAB);
    const D3D11_BOX patchBox{0, 6, 0, 2, 8, 1};
    // The pitch of 8 bytes describes the patch in memory, not the texture's rows.
    context->UpdateSubresource(target.Get(), 0, &patchBox, patch.data(), 2 * 4, 0);

    const ReadBack back = Read(target.Get(), kSide);
    int wrong = 0;
    for (UINT y = 0; y < kSide; ++y)
        for (UINT x = 0; x < kSide; ++x)
            for (UINT b = 0; b < 4; ++b) {
                // Texels that neither write touches must still be zero.
                uint8_t expected = 0;
                // Maps a target texel back to its source: (3, 0) came from (1, 2), so its first
                // byte is Pattern(4, 2, 0). This region ends above row 4 and the patch starts at
                // row 6, so the two conditions never hold together.
                if (x >= 3 && x < 7 && y < 4) expected = Pattern((x - 3 + 1) * 4 + b, y + 2, 0);
                if (x < 2 && y >= 6) expected = 0xAB;
                wrong += back.At(x, y, 0, 4)[b] != expected;
            }
    EXPECT_EQ(wrong, 0);
}

// A video frame written into the same texture every frame, as the pipeline reuses its surfaces. Two updates
// before the GPU has run the first copy must each reach their own copy; once the frames are waited for, the
// updates take no new memory.
TEST_F(D3D11Test, AFrameUpdatedEveryFrameShowsEachFrameAndSettlesOnItsUploadMemory) {
    constexpr UINT kRows = kHeight * 3 / 2, kRowBytes = kWidth * 2; // P010: luma rows, then chroma rows
    auto frame = MakeTexture(kWidth, kHeight, DXGI_FORMAT_P010, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE);
    ComPtr<ID3D11Texture2D> copies[2];
    for (auto& copy : copies)
        copy = MakeTexture(kWidth, kHeight, DXGI_FORMAT_P010, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
    std::vector<uint8_t> pixels(kRowBytes * kRows);
    // Adds 13 per frame, so every byte differs between any two of the six frames. The cast wraps
    // the int sum as the texture's bytes do: 250 + 5 * 13 = 315 is stored as 59.
    const auto update = [&](int n, ID3D11Texture2D* copy) {
        for (UINT y = 0; y < kRows; ++y)
            for (UINT x = 0; x < kRowBytes; ++x) pixels[y * kRowBytes + x] = uint8_t(Pattern(x, y, 0) + n * 13);
        // A null box replaces the whole subresource, chroma rows included. UpdateSubresource takes
        // the data before it returns, which is why pixels can be refilled for the next frame at
        // once.
        context->UpdateSubresource(frame.Get(), 0, nullptr, pixels.data(), kRowBytes, 0);
        context->CopyResource(copy, frame.Get());
    };
    // Map without the do-not-wait flag blocks until the copy into this texture has finished, so
    // calling this is also how the test waits for a frame. The lambda returns a value, which rules
    // out the fatal ASSERT macros in it.
    const auto wrongIn = [&](int n, ID3D11Texture2D* copy) {
        D3D11_MAPPED_SUBRESOURCE mapped;
        EXPECT_EQ(context->Map(copy, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        int wrong = 0;
        for (UINT y = 0; y < kRows; ++y)
            for (UINT x = 0; x < kRowBytes; ++x)
                wrong += static_cast<const uint8_t*>(mapped.pData)[y * mapped.RowPitch + x] !=
                         uint8_t(Pattern(x, y, 0) + n * 13);
        context->Unmap(copy, 0);
        return wrong;
    };

    // Both frames are queued before the first Map, so nothing here waits between the two updates.
    update(0, copies[0].Get());
    update(1, copies[1].Get());
    EXPECT_EQ(wrongIn(0, copies[0].Get()), 0) << "the second frame overwrote the first before its copy ran";
    EXPECT_EQ(wrongIn(1, copies[1].Get()), 0);

    // Taken only after the two overlapping frames, which may each need upload memory of their own.
    // From here on every frame is waited for before the next update.
    const uint64_t buffers = platform::machine::MadeSoFar(platform::machine::Made::Buffer);
    for (int n = 2; n < 6; ++n) {
        update(n, copies[0].Get());
        EXPECT_EQ(wrongIn(n, copies[0].Get()), 0) << "frame " << n;
    }
    EXPECT_EQ(platform::machine::MadeSoFar(platform::machine::Made::Buffer), buffers);
}

// A pool of tables of which one is written at a time, as the engine keeps its composer tables: each shows what
// was written into it, and together they need the upload memory of one map, not one each.
TEST_F(D3D11Test, DynamicTexturesWrittenInTurnShareTheirUploadMemory) {
    constexpr UINT kSide = 17, kTables = 12, kTexel = 8; // a 17-node table of 16-bit RGBA
    // Taken before the tables exist, so that memory made at their creation would count as well.
    const uint64_t buffers = platform::machine::MadeSoFar(platform::machine::Made::Buffer);
    std::vector<ComPtr<ID3D11Texture3D>> tables(kTables);
    for (auto& table : tables) {
        const D3D11_TEXTURE3D_DESC desc{kSide,
                                        kSide,
                                        kSide,
                                        1,
                                        DXGI_FORMAT_R16G16B16A16_UNORM,
                                        D3D11_USAGE_DYNAMIC,
                                        D3D11_BIND_SHADER_RESOURCE,
                                        D3D11_CPU_ACCESS_WRITE,
                                        0};
        ASSERT_EQ(device->CreateTexture3D(&desc, nullptr, &table), S_OK);
    }
    ComPtr<ID3D11Texture3D> check;
    const D3D11_TEXTURE3D_DESC checkDesc{
        kSide, kSide, kSide, 1, DXGI_FORMAT_R16G16B16A16_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
    ASSERT_EQ(device->CreateTexture3D(&checkDesc, nullptr, &check), S_OK);

    // The second round returns to tables that were already written, so the limit has to hold for
    // 24 maps, not just for the first use of each table.
    for (UINT round = 0; round < 2; ++round)
        for (UINT n = 0; n < kTables; ++n) {
            // Runs from 1 to 24 without a repeat: table 0 gets 1 and then 13. A zero or a value
            // left from an earlier write is therefore noticed.
            const uint8_t mark = uint8_t(round * kTables + n + 1);
            D3D11_MAPPED_SUBRESOURCE mapped;
            ASSERT_EQ(context->Map(tables[n].Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
            std::memset(mapped.pData, mark, size_t(mapped.DepthPitch) * kSide);
            context->Unmap(tables[n].Get(), 0);
            context->CopyResource(check.Get(), tables[n].Get());
            // Waits for the copy, and with it for the upload it depends on, before the next table
            // is mapped. It also refills mapped, so the pitches used below are those of the
            // staging texture.
            ASSERT_EQ(context->Map(check.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
            const auto* bytes = static_cast<const uint8_t*>(mapped.pData);
            // Start of the last row in the last slice. Adding 17 * 8 - 1 = 135 gives the last data
            // byte, so the two checks look at both ends of the volume.
            const size_t last = size_t(kSide - 1) * mapped.DepthPitch + size_t(kSide - 1) * mapped.RowPitch;
            EXPECT_EQ(bytes[0], mark) << "table " << n;
            EXPECT_EQ(bytes[last + kSide * kTexel - 1], mark) << "table " << n;
            context->Unmap(check.Get(), 0);
        }
    // The staging texture's memory, and the memory of one map.
    EXPECT_EQ(platform::machine::MadeSoFar(platform::machine::Made::Buffer) - buffers, 2u);
}

TEST_F(D3D11Test, StagingBufferReadsWhatTheGpuCopiedIntoIt) {
    std::vector<uint32_t> words(64);
    // The product is cut to 32 bits. As the multiplier is odd, all 64 words differ, and a shifted
    // or repeated range would not compare equal.
    for (size_t i = 0; i < words.size(); ++i) words[i] = uint32_t(i * 2654435761u);
    auto source = MakeBuffer(256, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0, 0, words.data());
    const ReadBack back = Read(source.Get(), 1);
    // Fatal, since memcmp reads 256 bytes from the result.
    ASSERT_EQ(back.bytes.size(), 256u);
    EXPECT_EQ(std::memcmp(back.bytes.data(), words.data(), 256), 0);
}

TEST_F(D3D11Test, MapThatMayNotWaitReportsACopyStillRunning) {
    const std::vector<uint8_t> pixels(64 * 64 * 4, 0x5A);
    D3D11_SUBRESOURCE_DATA data{pixels.data(), 64 * 4, 0};
    auto source =
        MakeTexture(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 1, &data);
    auto staging = MakeTexture(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
    context->CopyResource(staging.Get(), source.Get());
    // Nothing has reached the GPU yet, so the copy cannot have finished.
    D3D11_MAPPED_SUBRESOURCE mapped;
    EXPECT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped),
              DXGI_ERROR_WAS_STILL_DRAWING);
    // The refused call mapped nothing, so there is nothing to unmap before this one. Without the
    // flag, Map submits the pending copy and waits for it.
    ASSERT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    // First byte of the texel in the far corner, at row 63 and column 63.
    EXPECT_EQ(static_cast<uint8_t*>(mapped.pData)[63 * mapped.RowPitch + 63 * 4], 0x5A);
    context->Unmap(staging.Get(), 0);
}

TEST_F(D3D11Test, DeviceCreatesOnManyThreadsWhileTheContextCopies) {
    // The device is free-threaded: uploads of new textures from other threads share the GPU with the context.
    constexpr int kThreads = 4, kPerThread = 6;
    constexpr UINT kSide = 16;
    // Sized up front and never resized while the threads run. Each thread writes only its own
    // slots, t * 6 + i, so no lock is needed.
    std::vector<ComPtr<ID3D11Texture2D>> made(kThreads * kPerThread);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    // The index t is captured by value because the loop changes it while earlier threads run.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // The fill is the slot number plus one, 1 to 24, so a texture that got another's
                // pixels or none at all can be told apart.
                std::vector<uint8_t> pixels(kSide * kSide * 4, uint8_t(t * kPerThread + i + 1));
                D3D11_SUBRESOURCE_DATA data{pixels.data(), kSide * 4, 0};
                D3D11_TEXTURE2D_DESC desc{kSide,
                                          kSide,
                                          1,
                                          1,
                                          DXGI_FORMAT_R8G8B8A8_UNORM,
                                          {1, 0},
                                          D3D11_USAGE_DEFAULT,
                                          D3D11_BIND_SHADER_RESOURCE,
                                          0,
                                          0};
                // The result is not checked on this thread; a slot left null is reported after the
                // join.
                device->CreateTexture2D(&desc, &data, &made[t * kPerThread + i]);
            }
        });
    auto scratch = MakeTexture(kSide, kSide, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DYNAMIC,
                               D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_WRITE);
    // Keeps maps, copies and waits going on the context while the other threads may still be
    // creating textures.
    for (int round = 0; round < 8; ++round) {
        D3D11_MAPPED_SUBRESOURCE mapped;
        ASSERT_EQ(context->Map(scratch.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
        std::memset(mapped.pData, round, mapped.RowPitch * kSide);
        context->Unmap(scratch.Get(), 0);
        EXPECT_EQ(Read(scratch.Get(), kSide).bytes[0], round);
    }
    // The join makes the slots written by the threads visible here, so it has to come before the
    // first look at made.
    for (auto& thread : threads) thread.join();
    for (int n = 0; n < kThreads * kPerThread; ++n) {
        ASSERT_TRUE(made[n]) << n;
        const ReadBack back = Read(made[n].Get(), kSide);
        EXPECT_EQ(back.At(kSide - 1, kSide - 1, 0, 4)[3], uint8_t(n + 1)) << n;
    }
}

} // namespace
} // namespace spx_test
