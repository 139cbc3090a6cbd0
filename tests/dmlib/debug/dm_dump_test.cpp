// Every dump written to a file and read back field by field; tables too small and writes that fall short are
// failures.
#include "dmlib/debug/dm_dump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dmlib/colour/colour_math.h"
#include "dmlib/colour/half_float.h"
#include "dmlib/colour/output_writers.h"
#include "dmlib/colour/transfer_functions.h"
#include "dmlib/config/dm_config.h"
#include "dmlib/debug/dm_log.h"
#include "dmlib/lut/dm_lut.h"
#include "dmlib/metadata/byte_order.h"
#include "dmlib/rpu/composer_config.h"
#include "dmlib/rpu/dm_metadata_image.h"
#include "dmlib/tone/cvm_types.h"
#include "tests/support/log_capture.h"

namespace {

// ---- Reading a dump back --------------------------------------------------------------------------------------

class Reader {
public:
    // Loads the whole file at once, so the file can be removed or rewritten while the reader is in
    // use. A file that cannot be opened leaves bytes_ empty, and the first read then reports the
    // failure.
    explicit Reader(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Copies the next value out with memcpy, because fields such as a float after an odd number of
    // u16 values need not be aligned. A read that would pass the end records a non-fatal failure,
    // returns zero and leaves the position alone, so the test runs on and its later expectations
    // still report.
    template <class T>
    T next() {
        T value{};
        if (at_ + sizeof(T) > bytes_.size()) {
            ADD_FAILURE() << "read past the end of the dump at " << at_;
            return value;
        }
        std::memcpy(&value, bytes_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return value;
    }
    int32_t i32() { return next<int32_t>(); }
    float f32() { return next<float>(); }
    uint16_t u16() { return next<uint16_t>(); }
    std::vector<float> f32s(size_t n) {
        std::vector<float> v(n);
        for (float& x : v) x = f32();
        return v;
    }
    // Moves on without a bounds check; a skip past the end shows up at the next read. Tests finish
    // with left() to prove that the dump holds nothing beyond the fields they know.
    void skip(size_t n) { at_ += n; }
    size_t left() const { return bytes_.size() - at_; }
    size_t size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
};

// A shaping slot with a visible effect.
float double_it(float x, const dm_shaping_constants_t&) {
    return 2.0f * x;
}

// Gives each test a freshly initialised configuration, a zeroed metadata image and an empty log,
// and removes the files the test named. Tests change the configuration through config() and then
// read the dump back with Reader. SetUp may be called again within a test: it replaces the
// configuration and image, so references taken before that call must not be used after it.
class DmDump : public ::testing::Test {
protected:
    void SetUp() override {
        config_ = std::make_unique<__control_config_t>();
        dm_config_init(config_.get(), nullptr, nullptr, 0);
        image_ = std::make_unique<dm_metadata_image_t>();
        log_.Clear();
    }
    void TearDown() override {
        for (const std::string& p : paths_) std::remove(p.c_str());
    }

    // Registers the name for TearDown and deletes any file left from an earlier run, so a file
    // found afterwards was written by the call under test. Tests use paths_.back() to reach the
    // path requested last. The string is returned by value and stays valid when paths_ grows.
    std::string path(const char* name) {
        paths_.push_back(::testing::TempDir() + "dm_dump_test_" + name + ".dmp");
        std::remove(paths_.back().c_str());
        return paths_.back();
    }
    // An image whose YCbCr offsets call for the 1/16 input luma offset.
    const dm_metadata_image_t* image_with_luma_offset() {
        // Changes the fixture's own image, which keeps ownership of what is returned. A dump given
        // this image carries 0.0625 as the first of its 20 parameters, and the 1D dump adds the
        // same amount to luma.
        dm_be::Write32(image_->bytes, dm_image::kYccToRgbOffset, 1u << 24);
        return image_.get();
    }
    __control_config_t& config() { return *config_; }

    std::unique_ptr<__control_config_t> config_;
    std::unique_ptr<dm_metadata_image_t> image_;
    std::vector<std::string> paths_;
    test_log::LogCapture log_;
};

// Tests whether the path can be opened for reading, which also holds for a device node such as the
// one used by the short-write cases.
bool file_exists(const std::string& path) {
    return std::ifstream(path).good();
}

// ---- Composer dumps -------------------------------------------------------------------------------------------

TEST_F(DmDump, OneDimensionalLutConvertsThroughTheForwardShaping) {
    // Three entries of four u16 values make a table of 12. Both slots get the same doubling
    // function, so luma and chroma differ in the result only through the offsets applied around
    // it.
    config().hw_1d_lut_size = 3;
    config().shaping_slots[13] = double_it;
    config().shaping_slots[12] = double_it;
    // Entries of (position, Y, U, V).
    const std::vector<uint16_t> table = {1, 16384, 32768, 49152, 2, 40000, 0, 65535, 3, 0, 16384, 32768};
    const std::string file = path("1d");
    ASSERT_EQ(dm_dump_1d_lut(&config(), 0, table, file.c_str(), nullptr, image_with_luma_offset()), 0);

    Reader r(file);
    EXPECT_EQ(r.i32(), 0);
    EXPECT_EQ(r.i32(), 3);
    // The dump holds the table twice: first the entries exactly as given, then a converted copy of
    // the same size in which the position of each entry is unchanged.
    for (uint16_t v : table) EXPECT_EQ(r.u16(), v);
    // Y: 2 y + 1/16, chroma: 2 (c - 0.5) + 0.5, at 16 bits; 1.0 and above is 65535, below 0 is 0.
    const uint16_t converted[] = {1, 36864, 32768, 65535, 2, 65535, 0, 65535, 3, 4096, 0, 32768};
    // In the first entry, Y 16384 is 0.25, giving 2 x 0.25 + 0.0625 = 0.5625, or 36864. V 49152 is
    // 0.75, giving 2 x 0.25 + 0.5 = 1.0, which is held to 65535. In the last entry, U 16384 is
    // 0.25, giving 2 x -0.25 + 0.5 = 0.
    for (uint16_t v : converted) EXPECT_EQ(r.u16(), v);
    EXPECT_EQ(r.left(), 0u);
}

TEST_F(DmDump, OneDimensionalLutWithMmrLeavesTheConvertedHalfZero) {
    config().hw_1d_lut_size = 2;
    const std::vector<uint16_t> table = {9, 9, 9, 9, 8, 8, 8, 8};
    const std::string file = path("1d_mmr");
    ASSERT_EQ(dm_dump_1d_lut(&config(), 1, table, file.c_str(), nullptr, nullptr), 0);
    Reader r(file);
    EXPECT_EQ(r.i32(), 1);
    EXPECT_EQ(r.i32(), 2);
    // Passes over the raw copy: 2 entries x 4 values x 2 bytes. The converted half is still
    // written at full size, so the file length does not depend on the MMR flag.
    r.skip(16);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r.u16(), 0) << i;
    EXPECT_EQ(r.left(), 0u);
    // One entry short of the size is refused without a file.
    EXPECT_EQ(dm_dump_1d_lut(&config(), 1, std::span(table).first(7), path("1d_short").c_str(), nullptr, nullptr), -1);
    EXPECT_FALSE(file_exists(paths_.back()));
}

TEST_F(DmDump, ThreeDimensionalLutFollowsItsPitchesAndBitDepth) {
    // 2 x 3 x 2 nodes of 4 u16, rows padded to 12 u16 and slices to 40.
    config().spxLutSizeY = 2;
    config().spxLutSizeU = 3;
    config().spxLutSizeV = 2;
    // Pitches are in bytes while the table is indexed in u16, hence 24 for 12 values and 80 for
    // 40. Three rows take 36 values, so each slice has padding of its own besides the padding in
    // its rows.
    config().sxRowPitch = 24;
    config().sx_slice_pitch = 80;
    config().spx_lut_index_nm1 = 1;
    config().nospxLutNodesOffset = 1;
    config().shapeOrder = 1.5f;
    config().shapeFlag = kDmShapeComposerLuma; // luma order 1.5, chroma 1
    config().shaping_slots[12] = nullptr;      // identity shaping
    config().shaping_slots[13] = nullptr;
    auto composer = std::make_unique<rpu_ext_config_fixpt_main_s>();
    // The two bit depths serve different fields: nodes are written at the 12 bits of
    // vdr_bit_depth, while the pivot of 64 is divided by 1024, the range of the 10-bit base layer,
    // and becomes the first parameter, 0.0625.
    composer->vdr_bit_depth = 12;
    composer->bl_bit_depth = 10;
    composer->pivot_value[0][0] = 64;

    struct Case {
        int32_t fp16_off;
        uint16_t y, u, v; // stored sample
        uint16_t want[3]; // at 12 bits
    };
    // With fractions, 32768 is 0.5 and becomes 0.5 x 4096 = 2048. With half floats chroma is
    // centred on zero, so U -0.25 gains 0.5 and becomes 0.25 x 4096 = 1024. V 0.5 becomes 1.0 and
    // is written as 4096, not held to 4095.
    const Case cases[] = {
        {1, 32768, 16384, 49152, {2048, 1024, 3072}}, // 16-bit fractions
        {0, dm_half::FromFloat(0.25f), dm_half::FromFloat(-0.25f), dm_half::FromFloat(0.5f), {1024, 1024, 4096}},
    };
    for (const Case& c : cases) {
        config().disable_fp16_composer = c.fp16_off;
        std::vector<uint16_t> table(80, 0xEEEE); // padding that must never be read as a node
        for (int v = 0; v < 2; ++v) {
            for (int u = 0; u < 3; ++u) {
                for (int y = 0; y < 2; ++y) {
                    uint16_t* node = &table[v * 40 + u * 12 + y * 4];
                    node[0] = c.y;
                    node[1] = c.u;
                    node[2] = c.v;
                    // Fills the fourth value of the node, which the dump leaves out: the header
                    // gives three components, and each node is read back as three values. Writing
                    // it by mistake would shift all the values after it.
                    node[3] = static_cast<uint16_t>(y + 2 * u + 6 * v); // marks the node's place
                }
            }
        }
        // Luma and chroma of node 5 differ, to show the order of the nodes.
        table[1 * 40 + 2 * 12 + 0 * 4] = c.fp16_off ? 0 : dm_half::FromFloat(0.0f);
        const std::string file = path("3d");
        ASSERT_EQ(dm_dump_3d_lut(&config(), table, file.c_str(), composer.get(), nullptr), 0);

        Reader r(file);
        // After the leading 0 come the sizes in Y, U and V, the components per node, the bit
        // depth, and the number of parameter floats that follow.
        for (int32_t want : {0, 2, 3, 2, 3, 12, 20}) EXPECT_EQ(r.i32(), want);
        const std::vector<float> params = r.f32s(20);
        EXPECT_FLOAT_EQ(params[0], 64.0f / 1024.0f);
        EXPECT_EQ(params[9], 1.0f);
        EXPECT_EQ(params[10], 1.0f);
        EXPECT_EQ(params[1] + params[8] + params[11] + params[19], 0.0f);
        // Nodes come out without padding, numbered y + 2 u + 6 v. The one node whose luma was
        // changed is at y 0, u 2, v 1, so it must appear as 0 + 4 + 6 = 10; any other nesting of
        // the loops would put it elsewhere.
        for (int node = 0; node < 12; ++node) {
            const uint16_t y = r.u16(), u = r.u16(), v = r.u16();
            EXPECT_EQ(y, node == 10 ? 0 : c.want[0]) << node; // V 1, U 2, Y 0: Y fastest, then U, then V
            EXPECT_EQ(u, c.want[1]) << node;
            EXPECT_EQ(v, c.want[2]) << node;
        }
        EXPECT_EQ(r.f32(), 1.5f);
        EXPECT_EQ(r.f32(), 1.0f);
        EXPECT_EQ(r.left(), 0u);
    }
    // The composer record is required, since the bit depth and pivot come from it; without it the
    // dump fails although the table is large enough.
    EXPECT_EQ(dm_dump_3d_lut(&config(), std::vector<uint16_t>(80), path("3d_none").c_str(), nullptr, nullptr), -1);
    // The last node's three values end at u16 40 + 2 * 12 + 4 + 3.
    EXPECT_EQ(dm_dump_3d_lut(&config(), std::vector<uint16_t>(70), path("3d_short").c_str(), composer.get(), nullptr),
              -1);
    // The size check asks only for what is read: 71 of the full 80 values are enough, because the
    // fourth value of the last node and the padding after it are never used.
    EXPECT_EQ(dm_dump_3d_lut(&config(), std::vector<uint16_t>(71), path("3d_fits").c_str(), composer.get(), nullptr),
              0);
}

// ---- LUTs read back from the GPU ------------------------------------------------------------------------------

TEST_F(DmDump, FloatLutOfSeventeenCubedKeepsItsNodes) {
    // 17 cubed is 4913 nodes, and at four floats each that makes 19652 values or 78608 bytes, the
    // figure in the size check at the end.
    constexpr int kNodes = 17 * 17 * 17;
    std::vector<float> lut(kNodes * 4);
    // Multiples of 0.25 up to this size are exact in a float, so the nodes can be compared for
    // equality, and since no value repeats, a misplaced one is found.
    for (size_t i = 0; i < lut.size(); ++i) lut[i] = static_cast<float>(i) * 0.25f;
    const auto bytes = std::as_bytes(std::span(lut));
    // The dump takes bytes as uint8_t while as_bytes yields std::byte, hence the cast. The view
    // only borrows from lut, which has to outlive the call.
    const std::span<const uint8_t> view(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const std::string file = path("float");
    ASSERT_EQ(dm_dump_lut_raw(nullptr, &config(), view, file.c_str(), 17, 17, 17, 17 * 16, 17 * 17 * 16, 4,
                              DM_PIXEL_FLOAT, nullptr),
              0);
    Reader r(file);
    for (int32_t want : {0, 17, 17, 17, 4, 0, 20}) EXPECT_EQ(r.i32(), want); // 32 bits are written as 0
    r.skip(80);
    const std::vector<float> nodes = r.f32s(lut.size());
    EXPECT_EQ(nodes, lut);
    // The remaining 8 bytes are the luma and chroma shape orders, two floats that close every LUT
    // dump of this kind.
    EXPECT_EQ(r.left(), 8u);
    EXPECT_EQ(r.size(), 28u + 80u + 78608u + 8u);
}

// One source node as raw bytes, and the u16 values expected for it. The components field is passed
// to the dump as the count per node, so want holds as many values.
struct PackedCase {
    const char* name;
    uint32_t format;
    std::vector<uint8_t> node; // one source node
    int32_t components;
    std::vector<uint16_t> want;
};

TEST_F(DmDump, NodeConvertersByFormat) {
    // The fields hold 100, 200 and 300 from the top down, and the two highest bits are set. Those
    // bits must not reach the output: the fourth component is expected to be 0 in both packed
    // formats.
    const uint32_t packed = 100u << 20 | 200u << 10 | 300u | 3u << 30;
    std::vector<uint8_t> word(4);
    std::memcpy(word.data(), &packed, 4);
    // Builds a node of half floats as bytes, low byte first, the same order in which the ushort
    // case stores 0x1234 as 0x34, 0x12.
    const auto halves = [](std::initializer_list<float> values) {
        std::vector<uint8_t> out;
        for (float v : values) {
            const uint16_t h = dm_half::FromFloat(v);
            out.push_back(static_cast<uint8_t>(h));
            out.push_back(static_cast<uint8_t>(h >> 8));
        }
        return out;
    };
    // Integer formats keep their values unscaled, while halves are scaled to 16 bits and clamped:
    // 0.5 becomes 32768, -0.25 becomes 0 and 1.5 becomes 65535. With two components the packed
    // word still decodes as before, but only its first two values are written.
    const PackedCase cases[] = {
        {"ubyte", DM_PIXEL_UBYTE, {1, 2, 255, 7}, 4, {1, 2, 255, 7}},
        {"ushort", DM_PIXEL_USHORT, {0x34, 0x12, 0xFF, 0xFF, 0, 1, 2, 0}, 4, {0x1234, 0xFFFF, 0x100, 2}},
        {"10:10:10 XYZ", DM_PIXEL_2101010_XYZ, word, 4, {100, 200, 300, 0}},
        {"10:10:10 ZYX", DM_PIXEL_2101010_ZYX, word, 4, {300, 200, 100, 0}},
        {"half", DM_PIXEL_HALF, halves({0.5f, -0.25f, 1.5f, 0.25f}), 4, {32768, 0, 65535, 16384}},
        {"unknown format reads bytes", 9, {5, 6, 7, 8}, 4, {5, 6, 7, 8}},
        {"10:10:10 with two components", DM_PIXEL_2101010_XYZ, word, 2, {100, 200}},
    };
    config().dmLutPixelFormat = DM_PIXEL_UBYTE; // half output without offsets
    for (const PackedCase& c : cases) {
        const std::string file = path("node");
        ASSERT_EQ(
            dm_dump_lut_raw(nullptr, &config(), c.node, file.c_str(), 1, 1, 1, 0, 0, c.components, c.format, nullptr),
            0)
            << c.name;
        Reader r(file);
        // Skips the seven header words and the 20 parameter floats to reach the node.
        r.skip(28 + 80);
        for (uint16_t v : c.want) EXPECT_EQ(r.u16(), v) << c.name;
        EXPECT_EQ(r.left(), 8u) << c.name;
    }

    // Half-float output with offsets in use moves centred chroma back by one half.
    config().dmLutPixelFormat = DM_PIXEL_HALF;
    // The format set above, this flag at 0 and the matrix on the next line together put the chroma
    // offset into use.
    config().disable_dm_output_offset = 0;
    dm_rgb_to_ycc_matrix(config().rgb2ycc_norm, 1, 1);
    const std::string file = path("half_offset");
    ASSERT_EQ(dm_dump_lut_raw(nullptr, &config(), halves({0.5f, -0.25f, 0.25f, 0.25f}), file.c_str(), 1, 1, 1, 0, 0, 4,
                              DM_PIXEL_HALF, nullptr),
              0);
    Reader r(file);
    r.skip(28 + 80);
    // Only the second and third values move: -0.25 + 0.5 = 0.25 gives 16384 and 0.25 + 0.5 = 0.75
    // gives 49152. The first and fourth keep 0.5 and 0.25, giving 32768 and 16384.
    for (uint16_t v : {32768, 16384, 49152, 16384}) EXPECT_EQ(r.u16(), v);
}

TEST_F(DmDump, RawHeaderCarriesOffsetsActiveAreaAndFlags) {
    // 2 x 2 x 2 USHORT nodes of 4 components; rows padded to 24 bytes, slices to 64.
    std::vector<uint8_t> lut(64 + 24 + 16, 0);
    config().dm_lut_index_nm1 = 1;
    config().nodmLutNodesOffset = 1;
    config().shapeOrder = 2.0f;
    config().shapeFlag = kDmShapeDmChroma;
    dm_rgb_to_ycc_matrix(config().rgb2ycc_norm, 5, 1); // no offsets

    // An RGB source with an active area.
    dm_metadata_image_t& image = *image_;
    image.bytes[dm_image::kSignalColorSpace] = 1;
    // The block count has to be set as well as the block itself. The block is given level 5, and
    // its payload is four 16-bit values, here 10, 20, 30 and 40.
    image.bytes[dm_image::kNumExtBlocks] = 1;
    const size_t block = dm_image::BlockOffset(0);
    image.bytes[block + dm_image::kBlockLevel] = 5;
    for (int k = 0; k < 4; ++k) dm_be::Write16(image.bytes, block + dm_image::kBlockPayload + 2 * k, 10 * (k + 1));

    // In want, places 0 to 2 are the input offsets and places 4 to 7 the active area, which is -1
    // four times when there is no image. The last two places are flags, both 0 for no image with
    // an unsigned format and both 1 for the RGB image with a signed format.
    struct Case {
        const dm_metadata_image_t* image;
        const float* offsets;
        uint32_t format;
        float want[13];
    };
    const float given[3] = {0.25f, 0.5f, 0.75f};
    const Case cases[] = {
        {nullptr, nullptr, DM_PIXEL_USHORT, {0, 0, 0, 0, -1, -1, -1, -1, 1, 1, 1, 0, 0}},
        {&image, given, DM_PIXEL_SSHORT, {0.25f, 0.5f, 0.75f, 0, 10, 20, 30, 40, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        const std::string file = path("raw");
        ASSERT_EQ(dm_dump_lut_raw(c.image, &config(), lut, file.c_str(), 2, 2, 2, 24, 64, 4, c.format, c.offsets), 0);
        Reader r(file);
        // Signed and unsigned shorts both report 16 bits, so one expected header serves both
        // cases.
        for (int32_t want : {0, 2, 2, 2, 4, 16, 20}) EXPECT_EQ(r.i32(), want);
        const std::vector<float> params = r.f32s(20);
        for (int k = 0; k < 13; ++k) EXPECT_EQ(params[k], c.want[k]) << k;
        // Passes over 8 nodes of four u16 values, 8 bytes each, to reach the shape orders.
        r.skip(8 * 8);
        EXPECT_EQ(r.f32(), 1.0f); // luma order: dmsl is off
        EXPECT_EQ(r.f32(), 2.0f);
        EXPECT_EQ(r.left(), 0u);
    }
    // The last node ends at 64 + 24 + 2 * 8 bytes.
    EXPECT_EQ(dm_dump_lut_raw(nullptr, &config(), std::span(lut).first(lut.size() - 1), path("raw_short").c_str(), 2, 2,
                              2, 24, 64, 4, DM_PIXEL_USHORT, nullptr),
              -1);
    // One byte less than the 104 needed has to be refused without leaving a file behind; path()
    // has already cleared any older one.
    EXPECT_FALSE(file_exists(paths_.back()));
}

// Unlike the raw dump, this one gets sizes, pitches and pixel format from the configuration. Here
// 3 nodes x 4 bytes fill a row of 12, two rows a slice of 24 and two slices the 48 bytes, so with
// no padding the output simply counts from 0 to 47.
TEST_F(DmDump, GpuLutTakesTheConfigurationsLayout) {
    config().dmLutSizeY = 3;
    config().dmLutSizeU = 2;
    config().dmLutSizeV = 2;
    config().dmLutPixelFormat = DM_PIXEL_UBYTE;
    config().dmRowPitch = 12;
    config().dmSlicePitch = 24;
    std::vector<uint8_t> lut(48);
    for (size_t i = 0; i < lut.size(); ++i) lut[i] = static_cast<uint8_t>(i);
    const std::string file = path("gpu");
    ASSERT_EQ(dm_dump_gpu_lut(image_with_luma_offset(), &config(), lut, file.c_str()), 0);
    Reader r(file);
    for (int32_t want : {0, 3, 2, 2, 4, 8, 20}) EXPECT_EQ(r.i32(), want);
    EXPECT_EQ(r.f32(), 0.0625f); // the image's luma offset
    r.skip(76);
    for (int i = 0; i < 48; ++i) EXPECT_EQ(r.u16(), i);
}

// ---- Parameters of the output stage ---------------------------------------------------------------------------

struct ExtRecords {
    // ext refers to the transfer record through a plain pointer, while oeotf below owns it. The
    // pointer is set by fill_ext_records, so the group must be filled before it is dumped and kept
    // alive during the call.
    dm_ext_params_t ext{};
    std::unique_ptr<__dm_icsc_params_t> icsc = std::make_unique<__dm_icsc_params_t>();
    dm_cvm_params_t params{};
    std::unique_ptr<__dm_cvm_vectors_t> vectors = std::make_unique<__dm_cvm_vectors_t>();
    std::unique_ptr<__dm_oeotf_params_t> oeotf = std::make_unique<__dm_oeotf_params_t>();
};

// Puts recognisable values at chosen places, often the last element of an array, so that a wrong
// length or order in the dump moves them. Only the records of the chosen path are filled.
void fill_ext_records(ExtRecords& rec, __control_config_t& config, bool anchor) {
    config.target.max_linear_luminance = 1000.0f;
    config.target.min_linear_luminance = 0.005f;
    config.target.teotf = PQ;
    config.target.gamma = 2.4f;
    config.supports_dm3 = 1;
    config.dmLutSizeY = 3;
    config.dmLutSizeU = 2;
    config.dmLutSizeV = 2;
    config.shapeFlag = kDmShapeMmr | kDmShapeDmLuma;
    // The path is kept both in the parameters and in the vectors, and the two are set together so
    // that they agree.
    rec.params.path_flag = anchor ? 1 : 0;
    rec.vectors->path_flag = rec.params.path_flag;
    // Runs from 0 at index 0 to 1 at index 512, so each entry differs from its neighbours when the
    // whole table is compared.
    for (int i = 0; i < kToneTableSize; ++i) rec.vectors->tmi_lut[i] = i / 512.0f;
    rec.vectors->sms_lut[512] = 7.0f;
    dm_colour_matrix(rec.vectors->ipt2lms, dm_colour_id::kIptToLms);
    rec.vectors->min_luminance = 0.01f;
    rec.vectors->max_luminance = 600.0f;
    rec.vectors->output_max_clamp = 10000.0f;
    if (anchor) {
        rec.vectors->anchor.trim_slope = 0.125f;
        rec.vectors->anchor.SMid = 0.36f;
        rec.vectors->anchor.ITPredOut[2] = 0.5f;
        rec.vectors->anchor.target_mid_contrast = 0.75f;
        rec.params.anchor.target_peak = 600.0f;
        rec.params.anchor.source_primaries[7] = 0.329f;
        rec.params.anchor.ambient.percChangeTmax = 1.25f;
        rec.params.anchor.clamp_offset = 1;
        rec.params.anchor.dm_mode = 2;
    } else {
        rec.vectors->rational.trim_slope = -0.125f;
        rec.params.rational.clamp_offset = 1;
    }
    rec.icsc->from_rgb = 1;
    rec.icsc->icsc_indices_u[1] = 1023.0f;
    rec.icsc->input_matrix[11] = 0.5f;
    rec.oeotf->gamma_param_Ta = 3.0f;
    rec.oeotf->gamma_param_Tb = 4.0f;
    rec.oeotf->lut[256] = 9.0f;
    rec.ext.oeotf = rec.oeotf.get();
}

TEST_F(DmDump, ExtParamsOfBothPaths) {
    for (bool anchor : {true, false}) {
        // The fixture has already been set up once; the second pass needs a new configuration and
        // image so that nothing from the anchor path is left over for the rational one.
        SetUp();
        ExtRecords rec;
        fill_ext_records(rec, config(), anchor);
        const std::string file = path("ext");
        ASSERT_EQ(dm_dump_ext_params(&rec.ext, &config(), rec.icsc.get(), &rec.params, rec.vectors.get(), file.c_str()),
                  0);
        Reader r(file);
        SCOPED_TRACE(anchor ? "anchor" : "rational");
        EXPECT_EQ(r.i32(), 1);
        EXPECT_EQ(r.i32(), 20);
        r.skip(80);
        // Arrays in this dump are preceded by their element count: 12 for a matrix, 513 for a tone
        // table, 257 for the transfer table and 8 for the primaries.
        EXPECT_EQ(r.i32(), 12);
        EXPECT_EQ(r.f32s(12), std::vector<float>(rec.vectors->ipt2lms, rec.vectors->ipt2lms + 12));
        EXPECT_EQ(r.i32(), 12);
        r.skip(48);
        EXPECT_EQ(r.i32(), 12);
        EXPECT_EQ(r.f32s(12), std::vector<float>(config().rgb2ycc_norm, config().rgb2ycc_norm + 12));
        EXPECT_EQ(r.i32(), static_cast<int32_t>(PQ));
        EXPECT_EQ(r.f32(), 2.4f);
        EXPECT_EQ(r.f32(), 3.0f);
        EXPECT_EQ(r.f32(), 4.0f);
        EXPECT_EQ(r.f32(), 0.005f);
        EXPECT_EQ(r.f32(), 1000.0f);
        // Luminances are written both in cd/m2 and PQ-encoded. The encoded ones are computed, so
        // they are compared with a tolerance, while copied values must match exactly.
        EXPECT_NEAR(r.f32(), pq_encode(0.005f), 1e-7f);
        EXPECT_NEAR(r.f32(), 0.75182710f, 1e-6f); // PQ of 1000 cd/m2
        EXPECT_EQ(r.f32(), 0.01f);
        EXPECT_EQ(r.f32(), 600.0f);
        // Passes over the fourth pair of luminances (8 bytes), then three channel offsets and
        // three scales (24 bytes).
        r.skip(8 + 24);
        EXPECT_EQ(r.f32(), 0.0f);                 // minimum clamp
        EXPECT_EQ(r.f32(), 10000.0f);             // maximum clamp
        EXPECT_NEAR(r.f32(), 0.75182710f, 1e-6f); // DM3 peak
        EXPECT_EQ(r.i32(), 513);
        EXPECT_EQ(r.f32s(513), std::vector<float>(rec.vectors->tmi_lut, rec.vectors->tmi_lut + 513));
        // Passes over two whole tables with their counts, then the count and the first 512 entries
        // of the fourth table, and so stops right at the marked last entry.
        r.skip(2 * (4 + 513 * 4) + 4 + 512 * 4);
        EXPECT_EQ(r.f32(), 7.0f); // the last of sms_lut
        EXPECT_EQ(r.i32(), 257);
        EXPECT_EQ(r.f32s(257).back(), 9.0f);
        // The first word tells the paths apart, 0 for anchor and 1 for rational. The trim slope
        // below is given opposite signs, which proves that it was taken from the record of the
        // same path.
        EXPECT_EQ(r.i32(), anchor ? 0 : 1);
        EXPECT_EQ(r.i32(), 1);
        EXPECT_EQ(r.f32(), anchor ? 0.125f : -0.125f);
        r.skip(5 * 4 + 4);
        for (int32_t want : {0, 0, 1, 1, 0}) EXPECT_EQ(r.i32(), want); // sxsl, sxsc, mmrs, dmsl, dmsc
        for (int32_t want : {3, 2, 2}) EXPECT_EQ(r.i32(), want);
        EXPECT_EQ(r.i32(), dm_bits_per_component(config().dmLutPixelFormat));
        r.skip(3 * 4);
        EXPECT_EQ(r.i32(), 1);
        r.skip(8);
        // The input indices are floats in the record but integers in the dump, cut to the LUT
        // sizes: three for Y, two for U and two for V. The 1023 stored at U index 1 is therefore
        // the fifth value, 3 + 1 counted from zero.
        for (int32_t want : {0, 0, 0, 0, 1023, 0, 0}) EXPECT_EQ(r.i32(), want);
        // One matrix with its count takes 4 + 12 x 4 = 52 bytes; input_matrix stands between two
        // others.
        r.skip(52);
        EXPECT_EQ(r.i32(), 12);
        EXPECT_EQ(r.f32s(12)[11], 0.5f);
        r.skip(52);
        if (!anchor) {
            EXPECT_EQ(r.left(), 0u); // the rational path ends after the input matrices
            continue;
        }
        EXPECT_EQ(r.f32(), 600.0f);
        r.skip(12);
        EXPECT_EQ(r.i32(), 8);
        EXPECT_EQ(r.f32s(8)[7], 0.329f);
        // SMid is the second of these 15 floats and the last element of ITPredOut is the final
        // one, so the two checks fix the start and the end of the run.
        const std::vector<float> curve = r.f32s(15);
        EXPECT_EQ(curve[1], 0.36f);
        EXPECT_EQ(curve[14], 0.5f);
        EXPECT_EQ(r.f32(), 0.75f);
        EXPECT_EQ(r.f32s(8)[7], 1.25f);
        EXPECT_EQ(r.i32(), 1);
        EXPECT_EQ(r.i32(), 2);
        EXPECT_EQ(r.left(), 0u);
    }
}

// ---- Failures -------------------------------------------------------------------------------------------------

TEST_F(DmDump, UnopenableOrShortFilesFail) {
    // All sizes are made small enough for the buffers below, so the size checks pass and a failure
    // can come only from opening or writing the file.
    config().hw_1d_lut_size = 1;
    config().spxLutSizeY = config().spxLutSizeU = config().spxLutSizeV = 1;
    const std::vector<uint16_t> table(8, 1);
    const std::vector<uint8_t> bytes(16, 1);
    auto composer = std::make_unique<rpu_ext_config_fixpt_main_s>();
    ExtRecords rec;
    fill_ext_records(rec, config(), true);

    const std::string missing_dir = ::testing::TempDir() + "no_such_directory/dump.dmp";
    // Every write to this device fails for want of space.
    const std::string full = "/dev/full";
    ASSERT_TRUE(file_exists(full)) << "the short-write cases need " << full;

    struct Case {
        const char* name;
        std::function<int32_t(const char*)> dump;
        // The composer dumps log a line when the file cannot be opened; the raw and parameter
        // dumps report it by their return value alone.
        bool logs_open_failure;
    };
    const Case cases[] = {
        {"1d", [&](const char* p) { return dm_dump_1d_lut(&config(), 0, table, p, nullptr, nullptr); }, true},
        {"3d", [&](const char* p) { return dm_dump_3d_lut(&config(), table, p, composer.get(), nullptr); }, true},
        {"raw",
         [&](const char* p) {
             return dm_dump_lut_raw(nullptr, &config(), bytes, p, 1, 1, 1, 0, 0, 4, DM_PIXEL_UBYTE, nullptr);
         },
         false},
        {"ext",
         [&](const char* p) {
             return dm_dump_ext_params(&rec.ext, &config(), rec.icsc.get(), &rec.params, rec.vectors.get(), p);
         },
         false},
    };
    for (const Case& c : cases) {
        log_.Clear();
        EXPECT_EQ(c.dump(missing_dir.c_str()), -1) << c.name;
        if (c.logs_open_failure) {
            ASSERT_EQ(log_.Full().size(), 1u) << c.name;
            EXPECT_EQ(log_.Full()[0], "2 DmDebug Failed to open file for writing " + missing_dir);
        } else {
            EXPECT_TRUE(log_.Full().empty()) << c.name;
        }
        // Here the open succeeds and the writing fails. With buffered output the error may appear
        // only at the flush or close, so a small dump has to notice it there too.
        EXPECT_EQ(c.dump(full.c_str()), -1) << c.name;
    }
    // fill_ext_records left a 3 x 2 x 2 layout behind. At one byte per component, 2 nodes x 4
    // bytes give a row of 8, two rows a slice of 16 and two slices the 32 bytes passed in.
    config().dmLutSizeY = config().dmLutSizeU = config().dmLutSizeV = 2;
    config().dmLutPixelFormat = DM_PIXEL_UBYTE;
    config().dmRowPitch = 8;
    config().dmSlicePitch = 16;
    EXPECT_EQ(dm_dump_gpu_lut(nullptr, &config(), std::vector<uint8_t>(32), full.c_str()), -1);
}

} // namespace
