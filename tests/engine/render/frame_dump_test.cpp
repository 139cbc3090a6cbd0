/*
 * Writes frames to disk through DumpFrame and checks the bytes that land there. Each test uploads
 * known pixels into an output texture, which WithOutput has set as the processor's current output,
 * so the dump can be compared with values worked out from those pixels. The name passed to
 * DumpFrame decides the coding, so the tests vary it. Every dump is deleted before the call and
 * after the read, so a stale file cannot satisfy a check.
 */
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/engine/render/frame_test_support.h"

namespace spx_test {
namespace {

constexpr UINT kWidth = 4, kHeight = 2;

std::vector<uint8_t> ReadFile(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Joins two bytes with the low one first: 0x40, 0x01 gives 0x0140. The index counts 16-bit values
// and is not range-checked, so the tests assert the size of the file before they call this.
uint16_t Value16(const std::vector<uint8_t>& bytes, size_t index) {
    return uint16_t(bytes[2 * index] | bytes[2 * index + 1] << 8);
}

class FrameDumpTest : public FrameTest {
protected:
    // A processor whose current output is the given texture, filled with pixels.
    std::unique_ptr<spx::FrameProcessorD3D11> WithOutput(ID3D11Texture2D* output, const void* pixels, UINT pitch) {
        auto processor = MakeProcessor();
        auto input = MakeFrame(DXGI_FORMAT_P010, kWidth, kHeight, {64, 512, 512}, {64, 512, 512}, 0);
        processor->SetFrame(input.Get(), 0, output, 0);
        // The upload follows SetFrame and the tests never call Process, so the texture still holds
        // exactly these pixels when it is dumped.
        context->UpdateSubresource(output, 0, nullptr, pixels, pitch, 0);
        return processor;
    }
    std::string Path(const char* name) const { return testing::TempDir() + name; }
};

TEST_F(FrameDumpTest, TenBitFramesAreWrittenAtTheDepthTheirNameAsksFor) {
    uint32_t words[kWidth * kHeight];
    // Each channel gets its own value, so swapped channels would show: pixel 2 holds 200, 201 and
    // 1021. The largest, 701 and 1023, still fit in 10 bits, and the alpha bits stay 0.
    for (UINT i = 0; i < kWidth * kHeight; ++i) words[i] = (i * 100) | (i * 100 + 1) << 10 | (1023u - i) << 20;
    auto output = MakeOutput(DXGI_FORMAT_R10G10B10A2_UNORM, kWidth, kHeight);
    auto processor = WithOutput(output.Get(), words, kWidth * 4);
    struct Case {
        const char* name;
        int shift; // from 10 bits, positive to the left
    };
    const Case cases[] = {{"frame_10b.raw", 0}, {"frame_16b.raw", 6}, {"frame_8b.raw", -2}, {"frame.raw", 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = Path(c.name);
        std::remove(name.c_str());
        processor->DumpFrame(name.c_str());
        const std::vector<uint8_t> bytes = ReadFile(name);
        std::remove(name.c_str());
        // Three 16-bit values per pixel make 48 bytes, for the 8-bit name too.
        ASSERT_EQ(bytes.size(), size_t(kWidth) * kHeight * 3 * 2);
        for (UINT i = 0; i < kWidth * kHeight; ++i)
            for (UINT channel = 0; channel < 3; ++channel) {
                const uint32_t field = (words[i] >> (10 * channel)) & 0x3FF;
                // A field of 201 is expected as 201 at 10 bits, 12864 at 16 bits and 50 at 8 bits.
                // A name without a depth is expected to match the 16-bit one.
                const uint32_t want = c.shift >= 0 ? field << c.shift : field >> -c.shift;
                EXPECT_EQ(Value16(bytes, i * 3 + channel), want) << "pixel " << i << " channel " << channel;
            }
    }
}

TEST_F(FrameDumpTest, HalfFloatFramesBecomePqCodedBt2020WithTheSizeInTheName) {
    // 1.0 is 80 cd/m2: 1.25 is 100 cd/m2, PQ 0.50808 (SMPTE ST 2084); white keeps its luminance in BT.2020.
    const uint16_t white = dm_half::FromFloat(1.25f), zero = 0, nan = 0x7E00, huge = dm_half::FromFloat(60000.f);
    uint16_t pixels[kWidth * kHeight * 4];
    for (UINT i = 0; i < kWidth * kHeight; ++i) {
        const uint16_t value = i == 1 ? zero : i == 2 ? nan : i == 3 ? huge : white;
        for (UINT c = 0; c < 3; ++c) pixels[i * 4 + c] = value;
        pixels[i * 4 + 3] = dm_half::FromFloat(1.0f);
    }
    auto output = MakeOutput(DXGI_FORMAT_R16G16B16A16_FLOAT, kWidth, kHeight);
    auto processor = WithOutput(output.Get(), pixels, kWidth * 8);
    const std::string prefix = Path("half");
    const std::string name = prefix + "_4x2_I444_16b.rgb";
    std::remove(name.c_str());
    processor->DumpFrame(prefix.c_str());
    const std::vector<uint8_t> bytes = ReadFile(name);
    std::remove(name.c_str());
    ASSERT_EQ(bytes.size(), size_t(kWidth) * kHeight * 3 * 2);
    // White is 0.50808 * 65535 = 33297. NaN is expected to be written as 0, and 60000, far above
    // the 10000 cd/m2 where PQ ends, as the highest code.
    const uint16_t want[] = {33297, 0, 0, 65535};
    for (UINT i = 0; i < 4; ++i)
        for (UINT c = 0; c < 3; ++c) EXPECT_NEAR(Value16(bytes, i * 3 + c), want[i], 3) << "pixel " << i;
}

} // namespace
} // namespace spx_test
