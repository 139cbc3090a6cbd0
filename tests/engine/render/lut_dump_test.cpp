/*
 * Dumps lookup tables held in a buffer or a volume texture, then compares both what the callback
 * receives and what lands in the file with the added _raw suffix against the uploaded bytes.
 * Pattern makes those bytes, Keep builds a callback that stores its arguments in the fixture, and
 * ReadFile loads the raw file once the dump has returned. SetUp creates the folder first, since
 * the dumps are written under it.
 */
#include "engine/render/lut_dump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "tests/platform/d3d11/d3d11_fixture.h"

namespace spx {
namespace {

using spx_test::ComPtr;

std::vector<uint8_t> ReadFile(const char* windowsPath) {
    std::ifstream in(platform::machine::LinuxPath(windowsPath), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Multiplying by 13 alone repeats after 256 bytes, so the shifted term is what makes neighbouring
// 512-byte rows differ: byte 0 is 1 and byte 512 is 8.
std::vector<uint8_t> Pattern(size_t bytes) {
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i) data[i] = uint8_t(i * 13 + (i >> 9) * 7 + 1);
    return data;
}

class LutDump : public spx_test::D3D11Test {
protected:
    void SetUp() override {
        D3D11Test::SetUp();
        std::filesystem::create_directories(platform::machine::LinuxPath("C:\\dumps"));
    }

    ComPtr<ID3D11Texture3D> Volume(UINT width, UINT side, const std::vector<uint8_t>& data) {
        D3D11_TEXTURE3D_DESC desc{
            width, side, side, 1, DXGI_FORMAT_R16G16B16A16_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
            0,     0};
        const D3D11_SUBRESOURCE_DATA initial{data.data(), width * 8, width * 8 * side};
        ComPtr<ID3D11Texture3D> volume;
        EXPECT_EQ(device->CreateTexture3D(&desc, &initial, &volume), S_OK);
        return volume;
    }

    // What the callback was handed.
    std::string name;
    std::vector<uint8_t> seen;
    UINT rowPitch = 0, slicePitch = 0;
    // Copies the bytes during the call, so later checks do not depend on how long the pointer
    // stays valid. The size must not exceed what that pointer covers.
    LutDumpCallback Keep(size_t bytes) {
        return [this, bytes](const char* dumped, const void* data, UINT row, UINT slice) {
            name = dumped;
            rowPitch = row;
            slicePitch = slice;
            seen.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
        };
    }
};

TEST_F(LutDump, ABufferTableWritesTheFirstThreeChannelsOfItsNodesAndHandsOverTheCopy) {
    // 33 * 33 rows of 512 bytes make 557568. Nodes fill only the first 33 * 8 = 264 bytes of a
    // row; the rest is padding.
    constexpr UINT kBytes = 557568, kRowPitch = 512;
    const std::vector<uint8_t> data = Pattern(kBytes);
    ComPtr<ID3D11Buffer> buffer =
        MakeBuffer(kBytes, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0, 0, data.data());
    DumpBufferLut(device.Get(), context.Get(), buffer.Get(), "C:\\dumps\\ocsc", Keep(kBytes));

    EXPECT_EQ(name, "C:\\dumps\\ocsc");
    EXPECT_EQ(rowPitch, kRowPitch);
    EXPECT_EQ(slicePitch, 16896u);
    EXPECT_EQ(seen, data);

    const std::vector<uint8_t> raw = ReadFile("C:\\dumps\\ocsc_raw");
    ASSERT_EQ(raw.size(), 2 + 33u * 33 * 33 * 6);
    uint16_t nodes;
    std::memcpy(&nodes, raw.data(), 2);
    EXPECT_EQ(nodes, 33);
    int wrong = 0;
    // The file packs six bytes per node after a two-byte node count, dropping the padding and the
    // fourth channel. Row 1, entry 2 sits at 2 + 35 * 6 = 212 in the file and at 512 + 16 = 528 in
    // the buffer.
    for (UINT row = 0; row < 33 * 33; ++row)
        for (UINT entry = 0; entry < 33; ++entry)
            wrong +=
                std::memcmp(raw.data() + 2 + (row * 33 + entry) * 6, data.data() + row * kRowPitch + entry * 8, 6) != 0;
    EXPECT_EQ(wrong, 0);
}

TEST_F(LutDump, OnlyAOneDimensionalTextureTableGetsARawFile) {
    struct Case {
        const char* name;
        UINT width, side;
        bool raw;
    };
    const Case cases[] = {{"C:\\dumps\\comp1d", 256, 1, true}, {"C:\\dumps\\comp3d", 17, 17, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> data = Pattern(size_t(c.width) * 8 * c.side * c.side);
        const auto volume = Volume(c.width, c.side, data);
        // Only the first row is kept, because the copy's row pitch may exceed width * 8 and later
        // rows would then not line up with the source.
        DumpTextureLut(device.Get(), context.Get(), volume.Get(), c.name, Keep(c.width * 8));
        EXPECT_EQ(name, c.name);
        EXPECT_GE(rowPitch, c.width * 8);
        EXPECT_GE(slicePitch, rowPitch * c.side);
        EXPECT_TRUE(std::equal(seen.begin(), seen.end(), data.begin())) << "the first row of the copy";

        const std::vector<uint8_t> raw = ReadFile((std::string(c.name) + "_raw").c_str());
        if (c.raw) {
            ASSERT_EQ(raw.size(), 2048u);
            EXPECT_TRUE(std::equal(raw.begin(), raw.end(), data.begin()));
        } else {
            // ReadFile gives an empty vector when the file cannot be opened, so a file that was
            // not written passes here.
            EXPECT_TRUE(raw.empty());
        }
    }
}

TEST_F(LutDump, AMissingCallbackIsABadFunctionCall) {
    const auto volume = Volume(17, 17, Pattern(17 * 8 * 17 * 17));
    EXPECT_THROW(DumpTextureLut(device.Get(), context.Get(), volume.Get(), "C:\\dumps\\none", nullptr),
                 std::bad_function_call);
}

} // namespace
} // namespace spx
