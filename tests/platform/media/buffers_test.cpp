// Buffers and samples: picture buffers honour their pitch and their lock rules, texture buffers name their
// texture and subresource and write through to it, MFCopyImage copies between pitches, and samples carry
// their RPU-style side data as a collection.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <d3d11.h>
#include <mfapi.h>
#include <mferror.h>
#include <wrl/client.h>

#include "tests/platform/media/media_fixture.h"

namespace spx_test {
namespace {

// Checks where picture bytes land in memory, mostly by writing Pattern(x, y) through one view and
// reading it through another, so that a row at the wrong offset shows up as a mismatch. A picture
// buffer offers a two-dimensional view with a pitch and a packed view without padding, and one has
// to be unlocked before the other can be locked. Texture buffers add a check against the texture
// itself. The sample test then nests buffers in samples, samples in a collection, and the
// collection in another sample.
TEST(CopyImage, CopiesRowsBetweenPitchesAndFlipsWithANegativeOne) {
    constexpr DWORD kWidth = 5, kRows = 3;
    const struct {
        const char* name;
        // Bytes from one row to the next. A negative pitch steps backwards through memory, so the
        // picture's first row lies last.
        LONG sourcePitch, destinationPitch;
        bool flipped;
    } kCases[] = {
        {"packed to padded", 5, 8, false},
        {"padded to packed", 9, 5, false},
        {"into a bottom-up picture", 6, -7, true},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        // Source padding is 0xEE and the destination starts as 0x55, so a copy that took whole
        // pitches instead of five bytes a row would leave 0xEE where 0x55 is expected.
        std::vector<BYTE> source(size_t(row.sourcePitch) * kRows, 0xEE);
        for (DWORD y = 0; y < kRows; ++y)
            for (DWORD x = 0; x < kWidth; ++x) source[y * row.sourcePitch + x] = Pattern(x, y);
        const LONG destinationSpan = row.destinationPitch < 0 ? -row.destinationPitch : row.destinationPitch;
        std::vector<BYTE> destination(size_t(destinationSpan) * kRows, 0x55);
        // The copy wants the address of the picture's first row, not of the allocation. With a
        // pitch of -7 and three rows that is offset 14, followed by rows at 7 and 0.
        BYTE* scanline0 = row.flipped ? destination.data() + destinationSpan * (kRows - 1) : destination.data();
        ASSERT_EQ(MFCopyImage(scanline0, row.destinationPitch, source.data(), row.sourcePitch, kWidth, kRows), S_OK);
        for (DWORD y = 0; y < kRows; ++y) {
            const DWORD memoryRow = row.flipped ? kRows - 1 - y : y;
            for (DWORD x = 0; x < kWidth; ++x)
                EXPECT_EQ(destination[memoryRow * destinationSpan + x], Pattern(x, y)) << x << "," << y;
            // Padding beyond the row is not touched.
            for (LONG x = kWidth; x < destinationSpan; ++x)
                EXPECT_EQ(destination[memoryRow * destinationSpan + x], 0x55);
        }
    }
}

TEST(PictureBuffers, PackedLockShowsTheRowsThatLock2DWroteAtItsPitch) {
    constexpr DWORD kWidth = 20, kHeight = 4; // NV12: 20 bytes a row, 6 rows with the chroma plane
    ComPtr<IMFMediaBuffer> buffer;
    ASSERT_EQ(MFCreate2DMediaBuffer(kWidth, kHeight, MAKEFOURCC('N', 'V', '1', '2'), FALSE, &buffer), S_OK);
    ComPtr<IMF2DBuffer2> picture;
    ASSERT_EQ(buffer.As(&picture), S_OK);
    DWORD contiguous = 0;
    EXPECT_EQ(picture->GetContiguousLength(&contiguous), S_OK);
    // 20 * 4 * 3 / 2 is 120 bytes: 80 of luma and 40 of chroma, with no padding counted.
    EXPECT_EQ(contiguous, kWidth * kHeight * 3 / 2);

    BYTE *scanline0 = nullptr, *start = nullptr;
    LONG pitch = 0;
    DWORD length = 0;
    ASSERT_EQ(picture->Lock2DSize(MF2DBuffer_LockFlags_Write, &scanline0, &pitch, &start, &length), S_OK);
    EXPECT_GT(pitch, LONG(kWidth)); // rows are padded, so a caller that ignores the pitch goes wrong
    // In a top-down picture the first row is also the start of the memory; the bottom-up test
    // below shows the other case.
    EXPECT_EQ(start, scanline0);
    EXPECT_GE(length, DWORD(pitch) * 6);
    for (DWORD y = 0; y < 6; ++y)
        for (DWORD x = 0; x < kWidth; ++x) scanline0[y * pitch + x] = Pattern(x, y);
    BYTE* packed = nullptr;
    // Locked as a picture, the buffer refuses a packed lock until it is unlocked.
    EXPECT_EQ(buffer->Lock(&packed, nullptr, nullptr), MF_E_INVALIDREQUEST);
    ASSERT_EQ(picture->Unlock2D(), S_OK);
    // A second unlock has no lock left to release and is refused.
    EXPECT_EQ(picture->Unlock2D(), MF_E_INVALIDREQUEST);

    DWORD maxLength = 0;
    // The packed view puts row y at y * 20 whatever the pitch is, so the padding has been taken
    // out.
    ASSERT_EQ(buffer->Lock(&packed, &maxLength, nullptr), S_OK);
    EXPECT_EQ(maxLength, contiguous);
    // Mismatches are counted and checked once, so a wrong layout gives one failure instead of up
    // to 120.
    int wrong = 0;
    for (DWORD y = 0; y < 6; ++y)
        for (DWORD x = 0; x < kWidth; ++x) wrong += packed[y * kWidth + x] != Pattern(x, y);
    EXPECT_EQ(wrong, 0);
    // The exclusion works in both directions: a packed lock keeps the two-dimensional one out.
    EXPECT_EQ(picture->Lock2D(&scanline0, &pitch), MF_E_INVALIDREQUEST);
    packed[0] = 0xAB; // written through the packed view, kept at unlock
    ASSERT_EQ(buffer->Unlock(), S_OK);
    ASSERT_EQ(picture->Lock2D(&scanline0, &pitch), S_OK);
    EXPECT_EQ(scanline0[0], 0xAB);
    // Row 1 must still sit one pitch further on. Writing the packed bytes back as one block,
    // without spreading the rows out again, would break this.
    EXPECT_EQ(scanline0[pitch], Pattern(0, 1));
    picture->Unlock2D();

    // The capacity is the packed size of 120, so 121 is refused and 120 is the largest length
    // allowed.
    EXPECT_EQ(buffer->SetCurrentLength(contiguous + 1), E_INVALIDARG);
    EXPECT_EQ(buffer->SetCurrentLength(contiguous), S_OK);
}

TEST(PictureBuffers, BottomUpPictureStartsAtItsLastRowInMemory) {
    ComPtr<IMFMediaBuffer> buffer;
    // The format is passed as the first field of the subtype GUID, and TRUE asks for a bottom-up
    // picture.
    ASSERT_EQ(MFCreate2DMediaBuffer(4, 3, MFVideoFormat_ARGB32.Data1, TRUE, &buffer), S_OK);
    ComPtr<IMF2DBuffer2> picture;
    ASSERT_EQ(buffer.As(&picture), S_OK);
    BYTE *scanline0, *start;
    LONG pitch;
    DWORD length;
    ASSERT_EQ(picture->Lock2DSize(MF2DBuffer_LockFlags_ReadWrite, &scanline0, &pitch, &start, &length), S_OK);
    EXPECT_LT(pitch, 0);
    // The pitch is negative, so adding it steps back one row from the end. With a pitch of -16 and
    // a length of 48, the first picture row would be at start + 32.
    EXPECT_EQ(scanline0, start + length + pitch);
    picture->Unlock2D();
    // Planar pictures have no bottom-up form, and 4:2:0 needs even sizes.
    EXPECT_EQ(MFCreate2DMediaBuffer(4, 4, MAKEFOURCC('N', 'V', '1', '2'), TRUE, &buffer), E_INVALIDARG);
    // The width of 5 is odd, which 4:2:0 chroma can't halve.
    EXPECT_EQ(MFCreate2DMediaBuffer(5, 4, MAKEFOURCC('P', '0', '1', '0'), FALSE, &buffer), E_INVALIDARG);
    // A format the buffer has no layout for gets a code of its own, distinct from the bad-argument
    // one for a known format in an impossible shape.
    EXPECT_EQ(MFCreate2DMediaBuffer(4, 4, MAKEFOURCC('Y', 'V', '1', '2'), FALSE, &buffer), MF_E_INVALIDMEDIATYPE);
}

// Adds nothing to the fixture; it gives the texture tests their own suite name.
class TextureBuffers : public MediaDeviceTest {};

TEST_F(TextureBuffers, NameTheirTextureAndSubresourceAndWriteThroughToIt) {
    constexpr UINT kWidth = 16, kHeight = 8;
    const struct {
        DXGI_FORMAT format;
        UINT bytesPerPixel;
    } kFormats[] = {{DXGI_FORMAT_NV12, 1}, {DXGI_FORMAT_P010, 2}};
    for (const auto& row : kFormats) {
        SCOPED_TRACE(int(row.format));
        const auto texture = MakeTexture(kWidth, kHeight, row.format, 2); // two slices: subresources 0 and 1
        ASSERT_TRUE(texture);
        ComPtr<IMFMediaBuffer> buffer;
        // Slice 1 rather than 0, so that a buffer which ignored the index would be noticed.
        ASSERT_EQ(MFCreateDXGISurfaceBuffer(__uuidof(ID3D11Texture2D), texture.Get(), 1, FALSE, &buffer), S_OK);

        ComPtr<IMFDXGIBuffer> dxgi;
        ASSERT_EQ(buffer.As(&dxgi), S_OK);
        ComPtr<ID3D11Texture2D> named;
        ASSERT_EQ(dxgi->GetResource(IID_PPV_ARGS(named.GetAddressOf())), S_OK);
        EXPECT_EQ(named.Get(), texture.Get());
        UINT subresource = 9;
        EXPECT_EQ(dxgi->GetSubresourceIndex(&subresource), S_OK);
        EXPECT_EQ(subresource, 1u);
        ComPtr<ID3D11Device> owner;
        named->GetDevice(&owner);
        EXPECT_EQ(owner.Get(), device.Get());

        // Both planes, written through the buffer, land in slice 1 of the texture.
        const UINT rowBytes = kWidth * row.bytesPerPixel, rows = kHeight * 3 / 2;
        ComPtr<IMF2DBuffer2> picture;
        ASSERT_EQ(buffer.As(&picture), S_OK);
        BYTE *scanline0, *start;
        LONG pitch;
        DWORD length;
        ASSERT_EQ(picture->Lock2DSize(MF2DBuffer_LockFlags_Write, &scanline0, &pitch, &start, &length), S_OK);
        // Fatal, because the loop below steps by the pitch and rows would overlap if it were
        // smaller than a row.
        ASSERT_GE(pitch, LONG(rowBytes));
        EXPECT_GE(length, DWORD(pitch) * rows);
        for (UINT y = 0; y < rows; ++y)
            for (UINT x = 0; x < rowBytes; ++x) scanline0[y * pitch + x] = Pattern(x, y);
        ASSERT_EQ(picture->Unlock2D(), S_OK);
        // Read after the unlock and from the texture itself, so the bytes must have left the
        // buffer's view. For P010 that is 32 bytes by 12 rows, 8 of luma and 4 of chroma.
        const auto back = ReadRows(texture.Get(), 1, rowBytes, rows);
        ASSERT_EQ(back.size(), size_t(rowBytes) * rows);
        int wrong = 0;
        for (UINT y = 0; y < rows; ++y)
            for (UINT x = 0; x < rowBytes; ++x) wrong += back[y * rowBytes + x] != Pattern(x, y);
        EXPECT_EQ(wrong, 0);

        // A packed lock reads the same rows back.
        BYTE* packed;
        DWORD maxLength;
        ASSERT_EQ(buffer->Lock(&packed, &maxLength, nullptr), S_OK);
        EXPECT_EQ(maxLength, rowBytes * rows);
        EXPECT_EQ(std::memcmp(packed, back.data(), back.size()), 0);
        buffer->Unlock();

        // The texture has two slices, so 2 is the first index out of range.
        EXPECT_EQ(MFCreateDXGISurfaceBuffer(__uuidof(ID3D11Texture2D), texture.Get(), 2, FALSE, &buffer), E_INVALIDARG);
    }
    ComPtr<IMFMediaBuffer> buffer;
    const auto texture = MakeTexture(kWidth, kHeight, DXGI_FORMAT_NV12);
    // The interface id must name a texture; the device's id is refused even with a valid texture.
    EXPECT_EQ(MFCreateDXGISurfaceBuffer(__uuidof(ID3D11Device), texture.Get(), 0, FALSE, &buffer), E_INVALIDARG);
}

TEST(Samples, CarryTimesBuffersAndACollectionOfSamples) {
    ComPtr<IMFSample> frame;
    ASSERT_EQ(MFCreateSample(&frame), S_OK);
    LONGLONG time = 0;
    // A missing time has its own error code, since no value could stand for it: -1 is accepted as
    // a real time just below.
    EXPECT_EQ(frame->GetSampleTime(&time), MF_E_NO_SAMPLE_TIMESTAMP);
    EXPECT_EQ(frame->GetSampleDuration(&time), MF_E_NO_SAMPLE_DURATION);
    ASSERT_EQ(frame->SetSampleTime(-1), S_OK);
    EXPECT_EQ(frame->GetSampleTime(&time), S_OK);
    EXPECT_EQ(time, -1);

    // Side data: a collection of small samples, each with one payload buffer.
    const GUID kSideData = platform_guid::Parse("0F0F0F0F-1234-4321-8888-000000000042");
    ComPtr<IMFCollection> side;
    ASSERT_EQ(MFCreateCollection(&side), S_OK);
    // Deliberately unsorted. Index 1 must later give time 0, the second one added; a collection
    // sorted by time would give 400000.
    for (LONGLONG pts : {400000, 0, 800000}) {
        ComPtr<IMFSample> payload;
        ComPtr<IMFMediaBuffer> bytes;
        ASSERT_EQ(MFCreateSample(&payload), S_OK);
        ASSERT_EQ(MFCreateMemoryBuffer(16, &bytes), S_OK);
        bytes->SetCurrentLength(3);
        payload->AddBuffer(bytes.Get());
        payload->SetSampleTime(pts);
        // The local pointers end with each pass, so from here on the collection's own reference
        // keeps the payload alive.
        side->AddElement(payload.Get());
    }
    // A sample is an attribute store as well, which lets the whole collection travel under one
    // key.
    ASSERT_EQ(frame->SetUnknown(kSideData, side.Get()), S_OK);

    ComPtr<IMFCollection> found;
    ASSERT_EQ(frame->GetUnknown(kSideData, IID_PPV_ARGS(found.GetAddressOf())), S_OK);
    DWORD count = 0;
    ASSERT_EQ(found->GetElementCount(&count), S_OK);
    ASSERT_EQ(count, 3u);
    ComPtr<IUnknown> element;
    // Elements come back as plain IUnknown, so the sample interface has to be queried for.
    ASSERT_EQ(found->GetElement(1, &element), S_OK);
    ComPtr<IMFSample> second;
    ASSERT_EQ(element.As(&second), S_OK);
    EXPECT_EQ(second->GetSampleTime(&time), S_OK);
    EXPECT_EQ(time, 0);
    ComPtr<IMFMediaBuffer> payload;
    ASSERT_EQ(second->GetBufferByIndex(0, &payload), S_OK);
    DWORD length = 0;
    EXPECT_EQ(payload->GetCurrentLength(&length), S_OK);
    // The length is the 3 bytes marked as used, not the capacity of 16.
    EXPECT_EQ(length, 3u);
    // A buffer asked for more than it holds refuses the length.
    EXPECT_EQ(payload->SetCurrentLength(17), E_INVALIDARG);
    EXPECT_EQ(second->GetBufferByIndex(1, &payload), E_INVALIDARG);
    // Three elements have indices 0 to 2, so 3 is refused.
    EXPECT_EQ(found->GetElement(3, &element), E_INVALIDARG);
}

} // namespace
} // namespace spx_test
