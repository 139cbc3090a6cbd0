/*
 * Allocates lookup-table resources in the shapes listed in kLutKinds, checks their descriptions
 * and views, writes a byte pattern into them and reads it back. MakeAllocator turns a row of the
 * table into a configured allocator; the main test then takes one item through allocation,
 * writing, reading and freeing, and compares the device's reference count with the starting one.
 * The smaller tests cover an unsupported shape, the element counts of buffer views and the
 * hardware-protection query.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cache/resource_allocators.h"
#include "engine/render/d3d11_textures.h"
#include "tests/platform/d3d11/d3d11_fixture.h"

namespace spx {
namespace {

using spx_test::ComPtr;
using spx_test::D3D11Test;

// Release returns the count left after undoing the AddRef, so the pair reads the count without
// changing it.
ULONG References(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// The shifted term keeps blocks of 256 bytes from looking alike: byte 0 gives 5 and byte 256 gives
// 16. Rows or slices copied to the wrong place then show up in the comparison.
uint8_t Pattern(size_t i) {
    return uint8_t(i * 37 + (i >> 8) * 11 + 5);
}

// The tables of each generator kind, in the shapes their allocators are given (small sizes where a kind allows).
struct LutKind {
    const char* name;
    bool output; // the shader-written allocator, else the CPU-written one
    // In this table 3 marks a volume texture and 0 a buffer. The extents are zero for buffers and
    // bufferBytes is zero for volumes, so the test must branch on kind before using either.
    uint32_t kind, width, height, depth;
    DXGI_FORMAT format;
    uint32_t bufferBytes;
    UINT texelBytes;
    // Equals bufferBytes / texelBytes: 557568 / 8 = 69696 for the half format and 557568 / 16 =
    // 34848 for the float one. The same buffer size therefore gives two different view lengths.
    UINT elements; // of a buffer's views
};
constexpr LutKind kLutKinds[] = {
    {"composer 3D", false, 3, 17, 17, 17, DXGI_FORMAT_R16G16B16A16_UNORM, 0, 8, 0},
    {"composer 1D", false, 3, 256, 1, 1, DXGI_FORMAT_R16G16B16A16_UNORM, 0, 8, 0},
    {"DM input conversion", false, 3, 9, 9, 9, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, 0},
    {"combined, 16-bit", true, 3, 17, 17, 17, DXGI_FORMAT_R16G16B16A16_UNORM, 0, 8, 0},
    {"DM output, float", true, 3, 9, 9, 9, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, 0},
    {"video-processor table, half", true, 0, 0, 0, 0, DXGI_FORMAT_R16G16B16A16_FLOAT, 557568, 8, 69696},
    {"video-processor table, float", true, 0, 0, 0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 557568, 16, 34848},
};

std::unique_ptr<D3D11TextureAllocatorBase> MakeAllocator(const LutKind& lut, ID3D11Device* device) {
    std::unique_ptr<D3D11TextureAllocatorBase> allocator;
    if (lut.output)
        allocator = std::make_unique<D3D11TextureOutput3dUAVAllocator>();
    else
        allocator = std::make_unique<D3D11TextureInputAllocator>();
    // Buffer rows skip this call because they have no extents; the fields assigned below describe
    // them instead. Those fields must be set before Allocate is called.
    if (lut.kind == 3) allocator->Set3D(device, lut.width, lut.height, lut.depth, lut.format);
    allocator->format = lut.format;
    allocator->bufferBytes = lut.bufferBytes;
    allocator->device = device;
    return allocator;
}

using LutResources = D3D11Test;

TEST_F(LutResources, ItemsOfEachKindHaveTheirShapeAndViewsAndReadBackWhatWasWritten) {
    // Taken before any allocator exists, so one number serves as the expected count at the end of
    // each pass through the loop.
    const ULONG baseline = References(device.Get());
    for (const LutKind& lut : kLutKinds) {
        SCOPED_TRACE(lut.name);
        auto allocator = MakeAllocator(lut, device.Get());
        D3DTextureResourceType* item = allocator->Allocate();
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->resource && item->readView);
        // The cast yields null for a CPU-written item, and later branches use that to choose
        // between the writable view and the slice views.
        auto* writable = dynamic_cast<D3DTextureResourceTypeUAV*>(item);
        EXPECT_EQ(writable != nullptr, lut.output);
        EXPECT_EQ(ReadWriteViewOf(item) != nullptr, lut.output);

        D3D11_SHADER_RESOURCE_VIEW_DESC read;
        item->readView->GetDesc(&read);
        EXPECT_EQ(read.Format, lut.format);
        size_t bytes = 0;
        UINT rowBytes = 0, rows = 0;
        if (lut.kind == 3) {
            ComPtr<ID3D11Texture3D> texture;
            ASSERT_EQ(item->resource.As(&texture), S_OK);
            D3D11_TEXTURE3D_DESC desc;
            texture->GetDesc(&desc);
            EXPECT_EQ(desc.Width, lut.width);
            EXPECT_EQ(desc.Height, lut.height);
            EXPECT_EQ(desc.Depth, lut.depth);
            EXPECT_EQ(desc.MipLevels, 1u);
            EXPECT_EQ(desc.Format, lut.format);
            EXPECT_EQ(desc.Usage, lut.output ? D3D11_USAGE_DEFAULT : D3D11_USAGE_DYNAMIC);
            EXPECT_EQ(desc.BindFlags,
                      D3D11_BIND_SHADER_RESOURCE | (lut.output ? UINT(D3D11_BIND_UNORDERED_ACCESS) : 0u));
            EXPECT_EQ(desc.CPUAccessFlags, lut.output ? 0u : UINT(D3D11_CPU_ACCESS_WRITE));
            EXPECT_EQ(read.ViewDimension, D3D11_SRV_DIMENSION_TEXTURE3D);
            EXPECT_EQ(read.Texture3D.MipLevels, 1u);
            if (writable) {
                D3D11_UNORDERED_ACCESS_VIEW_DESC write;
                writable->readWriteView->GetDesc(&write);
                EXPECT_EQ(write.ViewDimension, D3D11_UAV_DIMENSION_TEXTURE3D);
                EXPECT_EQ(write.Texture3D.WSize, lut.depth);
            } else {
                // The static cast is unchecked, so it relies on the branch: a volume item without
                // a writable view is taken to be the type that carries one view per depth slice.
                EXPECT_EQ(static_cast<D3DTextureResourceTypeRTV*>(item)->sliceViews.size(), lut.depth);
            }
            // Tightly packed sizes, without pitch padding. The 17-cube at 8 bytes a texel has rows
            // of 136 bytes and 136 * 17 * 17 = 39304 bytes in total. For buffers rowBytes and rows
            // stay 0.
            rowBytes = lut.width * lut.texelBytes;
            rows = lut.height;
            bytes = size_t(rowBytes) * rows * lut.depth;
        } else {
            EXPECT_EQ(read.ViewDimension, D3D11_SRV_DIMENSION_BUFFER);
            EXPECT_EQ(read.Buffer.NumElements, lut.elements);
            D3D11_UNORDERED_ACCESS_VIEW_DESC write;
            writable->readWriteView->GetDesc(&write);
            EXPECT_EQ(write.ViewDimension, D3D11_UAV_DIMENSION_BUFFER);
            EXPECT_EQ(write.Buffer.NumElements, lut.elements);
            bytes = lut.bufferBytes;
        }

        // Written the way its users write it: mapped on the CPU, or (standing in for a shader) updated.
        std::vector<uint8_t> data(bytes);
        for (size_t i = 0; i < bytes; ++i) data[i] = Pattern(i);
        if (lut.output) {
            // A null box updates the whole resource. The zero pitches passed for buffers do no
            // harm, since Direct3D uses pitches only for textures.
            context->UpdateSubresource(item->resource.Get(), 0, nullptr, data.data(), rowBytes, rowBytes * rows);
        } else {
            D3D11_MAPPED_SUBRESOURCE mapped;
            // A dynamic resource can be mapped for writing only with a discard or no-overwrite
            // mode. Discard leaves the old contents undefined, so the loop below has to fill each
            // row.
            ASSERT_EQ(context->Map(item->resource.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
            // Rows are copied one by one because the mapped pitches may be wider than rowBytes,
            // while the source is packed. For the 17-cube, slice 1 row 2 starts at (17 + 2) * 136
            // = 2584 in the source.
            for (UINT z = 0; z < lut.depth; ++z)
                for (UINT y = 0; y < rows; ++y)
                    std::memcpy(static_cast<uint8_t*>(mapped.pData) + size_t(z) * mapped.DepthPitch +
                                    size_t(y) * mapped.RowPitch,
                                data.data() + (size_t(z) * rows + y) * rowBytes, rowBytes);
            context->Unmap(item->resource.Get(), 0);
        }
        const spx_test::ReadBack back = Read(item->resource.Get(), rows, lut.depth);
        // Counts mismatching rows for a volume, but is just 0 or 1 for a buffer, which is compared
        // in one piece.
        int wrong = 0;
        if (lut.kind == 3) {
            for (UINT z = 0; z < lut.depth; ++z)
                for (UINT y = 0; y < rows; ++y)
                    wrong += std::memcmp(back.At(0, y, z, 1), data.data() + (size_t(z) * rows + y) * rowBytes,
                                         rowBytes) != 0;
        } else {
            // The read-back may be longer than the table but must not be shorter, or the
            // comparison below would run past its end.
            ASSERT_GE(back.bytes.size(), bytes);
            wrong = std::memcmp(back.bytes.data(), data.data(), bytes) != 0;
        }
        EXPECT_EQ(wrong, 0);
        // The item goes back to its allocator before the allocator is destroyed, and both must be
        // gone before counting. The texture pointer queried above has already left its scope, so
        // it does not add to the count.
        allocator->Free(item);
        allocator.reset();
        EXPECT_EQ(References(device.Get()), baseline) << "freed items leave nothing on the device";
    }
}

TEST_F(LutResources, TheCpuAllocatorMakesNoItemButVolumes) {
    D3D11TextureInputAllocator allocator;
    allocator.Set2D(device.Get(), 16, 16, DXGI_FORMAT_R16G16B16A16_UNORM);
    EXPECT_EQ(allocator.Allocate(), nullptr);
    // Allocate can return null, as just shown, so handing that result straight back to Free has to
    // work.
    allocator.Free(nullptr);
}

TEST_F(LutResources, BufferViewsCountElementsOfTheirFormat) {
    struct Case {
        DXGI_FORMAT format;
        UINT bytes;
    };
    const Case cases[] = {
        {DXGI_FORMAT_R32G32B32A32_FLOAT, 16}, {DXGI_FORMAT_R8G8B8A8_UNORM, 4},     {DXGI_FORMAT_B8G8R8A8_UNORM, 4},
        {DXGI_FORMAT_R16G16B16A16_FLOAT, 8},  {DXGI_FORMAT_R16G16B16A16_UNORM, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LutBufferElementBytes(c.format), c.bytes) << c.format;
        ComPtr<ID3D11Buffer> buffer;
        ComPtr<ID3D11ShaderResourceView> read;
        ComPtr<ID3D11UnorderedAccessView> write;
        // 4096 divides evenly by each element size in the list, giving 256 elements at 16 bytes,
        // 512 at 8 and 1024 at 4.
        CreateBufferWithViews(4096, c.format, device.Get(), &buffer, &read, &write, nullptr);
        D3D11_SHADER_RESOURCE_VIEW_DESC desc;
        read->GetDesc(&desc);
        EXPECT_EQ(desc.Buffer.NumElements, 4096 / c.bytes);
    }
}

TEST_F(LutResources, TheProtectionTestReadsTheTexturesFlag) {
    // The two textures differ only in the misc flag, so a different answer for them cannot come
    // from size, format or usage.
    auto plain = MakeTexture(16, 16, DXGI_FORMAT_NV12, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE);
    auto guarded = MakeTexture(16, 16, DXGI_FORMAT_NV12, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 1, nullptr,
                               D3D11_RESOURCE_MISC_HW_PROTECTED);
    ASSERT_TRUE(plain && guarded);
    EXPECT_FALSE(IsTextureHardwareProtected(plain.Get()));
    EXPECT_TRUE(IsTextureHardwareProtected(guarded.Get()));
}

} // namespace
} // namespace spx
