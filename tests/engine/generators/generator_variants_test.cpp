// The generators' other forms and modes: the uncached and CPU variants against the cached tables, the 1D and
// buffer outputs, the debug dump of the input table, and generators on two devices.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "dmlib/colour/transfer_functions.h"
#include "dmlib/debug/dm_dump.h"
#include "engine/generators/config_values.h"
#include "tests/engine/generators/generator_fixture.h"

namespace generator_test {
namespace {

std::vector<char> FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class GeneratorVariantsTest : public GeneratorTest {
protected:
    void SetUp() override {
        GeneratorTest::SetUp();
        for (const Scene& scene : LoadScenes())
            if (auto frame = decoder.Decode(scene.rpu)) frames.push_back(std::move(frame));
        ASSERT_FALSE(frames.empty());
    }
    std::vector<Rgba> Read(spx::D3DTextureResourceType* table) {
        return ReadTable(device.Get(), context.Get(), table->resource.Get());
    }

    RpuDecoder decoder;
    std::vector<std::unique_ptr<Frame>> frames;
};

// The black level of a BT.1886 display follows the filtered minimum, which the library's key record leaves out.
TEST_F(GeneratorVariantsTest, OutputTransferKeyFollowsTheFilteredMinimum) {
    Display display;
    display.teotf = BT1886;
    auto config = MakeConfig(display);
    spx::DmOeotfLutGen oeotf(true, config.get());
    oeotf.CreateResources();
    oeotf.CreateCache(12, "DmOeotf");
    dm_cvm_state_t state{};
    state.filtered_peak = 300.0f;
    for (float minimum : {0.005f, 0.5f}) {
        state.filtered_min = minimum;
        oeotf.SetInput(&state);
        oeotf.Process();
        auto cold = std::make_unique<__dm_oeotf_params_t>();
        dm_build_oeotf_params(config.get(), cold.get(), state.filtered_peak, minimum);
        EXPECT_EQ(oeotf.GetOutput()->gamma_param_Tb, cold->gamma_param_Tb) << minimum;
        EXPECT_EQ(oeotf.GetOutput()->gamma_param_Ta, cold->gamma_param_Ta) << minimum;
        oeotf.ReleaseOutput();
    }
    EXPECT_EQ(oeotf.GetCache()->EntryCount(), 2u);
}

// The two CPU stages without their caches compute the library's records straight into their own; frame by
// frame they equal the cached stages, whose second pass over the frames is served from the caches. The
// tone-curve state carries over between frames in both.
TEST_F(GeneratorVariantsTest, UncachedCpuStagesGiveTheCachedRecords) {
    auto config = MakeConfig();
    spx::BacklightTracker tracker;
    spx::DmCvm cachedCurve(true, &tracker, config.get()), plainCurve(false, &tracker, config.get());
    spx::DmOeotfLutGen cachedTransfer(true, config.get()), plainTransfer(false, config.get());
    for (auto* stage : std::initializer_list<spx::SpxLutGenBase<__dm_cvm_vectors_t*>*>{&cachedCurve, &plainCurve})
        stage->CreateResources();
    cachedTransfer.CreateResources();
    plainTransfer.CreateResources();
    cachedCurve.CreateCache(12, "DmCVM");
    cachedTransfer.CreateCache(12, "DmOeotf");

    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << " frame " << i);
            dm_source_params_t source{};
            dm_parse_l32_metadata(*frames[i]->image, *config, source);
            for (spx::DmCvm* curve : {&cachedCurve, &plainCurve}) {
                curve->SetInput(frames[i]->image.get(), source);
                curve->Process();
            }
            cachedTransfer.SetInput(cachedCurve.GetCvmState());
            plainTransfer.SetInput(plainCurve.GetCvmState());
            cachedTransfer.Process();
            plainTransfer.Process();
            ASSERT_NE(plainCurve.GetOutput(), cachedCurve.GetOutput());
            // Every record of both stages comes zero-filled from its allocator and is written by the same library
            // call, so their padding is equal too.
            // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
            EXPECT_EQ(std::memcmp(plainCurve.GetOutput(), cachedCurve.GetOutput(), sizeof(__dm_cvm_vectors_t)), 0);
            EXPECT_EQ(plainCurve.BacklightLevel(), cachedCurve.BacklightLevel());
            // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
            EXPECT_EQ(std::memcmp(plainTransfer.GetOutput(), cachedTransfer.GetOutput(), sizeof(__dm_oeotf_params_t)),
                      0);
            for (auto* stage :
                 std::initializer_list<spx::SpxLutGenBase<__dm_cvm_vectors_t*>*>{&cachedCurve, &plainCurve})
                stage->ReleaseOutput();
            cachedTransfer.ReleaseOutput();
            plainTransfer.ReleaseOutput();
        }
    }
    EXPECT_LE(cachedCurve.GetCache()->EntryCount(), frames.size());
}

// The uncached GPU variant dispatches the same program: the same table. The CPU variant is the library's
// fill, within what the shader's table sampling allows.
TEST_F(GeneratorVariantsTest, UncachedVariantsGiveTheCachedTable) {
    Display display;
    display.teotf = BT1886;
    display.peak = 300.0f;
    display.dopf = DM_PIXEL_FLOAT;
    display.pcls = DM_SPACE_RGB;
    auto config = MakeConfig(display);
    Pipeline pipeline(device.Get(), context.Get(), config.get());
    pipeline.Run(*frames[0]);
    spx::DmLutGenD3D11GPU& dm = pipeline.dm;
    const std::vector<Rgba> cached = Read(dm.GetOutput());

    spx::DmOutputCSCLutGenBaseD3D11GPUSm5General gpu(device.Get(), context.Get(), config.get());
    spx::DmOutputCSCLutGenBaseD3D11 cpu(device.Get(), context.Get(), config.get());
    for (spx::DmOutputCSCLutGenBase* variant : std::initializer_list<spx::DmOutputCSCLutGenBase*>{&gpu, &cpu}) {
        variant->CreateResources();
        variant->SetInput(dm.InputCsc()->GetIcscParams(), dm.ToneCurve()->GetOutput(), dm.InputCsc()->GetOutput(),
                          dm.Oeotf()->GetOutput());
        variant->Process();
    }
    EXPECT_EQ(Read(gpu.GetOutput()), cached);
    const std::vector<Rgba> fill = Read(cpu.GetOutput());
    ASSERT_EQ(fill.size(), cached.size());
    float largest = 0.0f;
    for (size_t i = 0; i < fill.size(); ++i)
        for (int c = 0; c < 3; ++c) largest = std::max(largest, std::fabs(fill[i][c] - cached[i][c]));
    EXPECT_LT(largest, 2.0f / 1023);
    pipeline.Release();
}

// A generator without a cache keeps a table of its own. A commit of larger table sizes must give it a table of
// those sizes, the one a generator made with that configuration from the start gives; a commit whose table
// cannot be made must leave none behind.
TEST_F(GeneratorVariantsTest, UncachedTablesFollowACommitOfNewSizes) {
    auto before = MakeConfig();
    auto after = MakeConfig();
    for (dm_param_key key : {dm_key::sxsy, dm_key::sxsu, dm_key::sxsv}) SetFloats(after.get(), key, {41.0f});
    for (dm_param_key key : {dm_key::dmsy, dm_key::dmsu, dm_key::dmsv}) SetFloats(after.get(), key, {51.0f});
    const Frame& frame = *frames[0];
    // The inputs of the later stages, made with the new sizes.
    Pipeline inputs(device.Get(), context.Get(), after.get());
    inputs.Run(frame);
    spx::DmLutGenD3D11GPU& dm = inputs.dm;
    dm_source_params_t source{};
    dm_parse_l32_metadata(*frame.image, *after, source);

    using Table = spx::SpxLutGenBase<spx::D3DTextureResourceType*>;
    struct Variant {
        const char* name;
        std::function<std::unique_ptr<Table>(const __control_config_t*)> make;
        std::function<void(Table&)> feed;
    };
    const Variant variants[] = {
        {"composer",
         [&](auto* c) { return std::make_unique<spx::CompLutGenBaseD3D11>(device.Get(), context.Get(), c); },
         [&](Table& t) {
             auto& composer = static_cast<spx::CompLutGenBaseD3D11&>(t);
             composer.SetInput(frame.composer.get());
             composer.SetMetadataImage(frame.image.get());
         }},
        {"input conversion",
         [&](auto* c) { return std::make_unique<spx::DmInputCSCLutGenBaseD3D11>(device.Get(), context.Get(), c); },
         [&](Table& t) { static_cast<spx::DmInputCSCLutGenBaseD3D11&>(t).SetInput(frame.image.get(), source); }},
        {"output conversion on the GPU",
         [&](auto* c) {
             return std::make_unique<spx::DmOutputCSCLutGenBaseD3D11GPUSm5General>(device.Get(), context.Get(), c);
         },
         [&](Table& t) {
             static_cast<spx::DmOutputCSCLutGenBase&>(t).SetInput(dm.InputCsc()->GetIcscParams(),
                                                                  dm.ToneCurve()->GetOutput(),
                                                                  dm.InputCsc()->GetOutput(), dm.Oeotf()->GetOutput());
         }},
        {"output conversion on the CPU",
         [&](auto* c) { return std::make_unique<spx::DmOutputCSCLutGenBaseD3D11>(device.Get(), context.Get(), c); },
         [&](Table& t) {
             static_cast<spx::DmOutputCSCLutGenBase&>(t).SetInput(dm.InputCsc()->GetIcscParams(),
                                                                  dm.ToneCurve()->GetOutput(),
                                                                  dm.InputCsc()->GetOutput(), dm.Oeotf()->GetOutput());
         }},
        {"combined",
         [&](auto* c) { return std::make_unique<spx::ComboLutGenBaseD3D11Sm5>(device.Get(), context.Get(), c); },
         [&](Table& t) { static_cast<spx::ComboLutGenBaseD3D11Sm5&>(t).SetInput(&inputs.composer, &inputs.dm); }},
    };
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.name);
        std::unique_ptr<Table> committed = variant.make(before.get());
        committed->CreateResources();
        committed->ApplyConfig(after.get());
        std::unique_ptr<Table> fresh = variant.make(after.get());
        fresh->CreateResources();
        for (Table* generator : {committed.get(), fresh.get()}) {
            variant.feed(*generator);
            generator->Process();
        }
        const std::vector<Rgba> expected = Read(fresh->GetOutput());
        EXPECT_EQ(Read(committed->GetOutput()), expected);

        // A commit back whose new table cannot be made throws, and leaves nothing to be freed twice.
        platform::machine::ResetGraphicsCalls();
        platform::machine::FailGraphicsCall(platform::machine::GraphicsCall::CreateTexture, 1, E_OUTOFMEMORY);
        EXPECT_ANY_THROW(committed->ApplyConfig(before.get()));
        platform::machine::ResetGraphicsCalls();
        committed->DestroyResources();
        fresh->DestroyResources();
    }
    inputs.Release();
}

TEST_F(GeneratorVariantsTest, OneDimensionalComposerTableHasTheVideoProcessorSize) {
    auto config = MakeConfig();
    spx::Comp1DLutGenD3D11 composer(device.Get(), context.Get(), config.get());
    composer.CreateResources();
    composer.CreateCache(12, "Composer1DLut");
    uint32_t row = 0, slice = 0;
    composer.GetPitches(&row, &slice);
    EXPECT_EQ(row, 8192u);
    EXPECT_EQ(slice, 8192u);
    for (int i = 0; i < 2; ++i) {
        composer.SetInput(frames[0]->composer.get());
        composer.SetMetadataImage(frames[0]->image.get());
        composer.Process();
        ComPtr<ID3D11Texture3D> texture;
        ASSERT_EQ(composer.GetOutput()->resource.As(&texture), S_OK);
        D3D11_TEXTURE3D_DESC desc{};
        texture->GetDesc(&desc);
        EXPECT_EQ(desc.Width, 1024u);
        EXPECT_EQ(desc.Height * desc.Depth, 1u);
        EXPECT_EQ(desc.Format, DXGI_FORMAT_R16G16B16A16_UNORM);
        composer.ReleaseOutput();
    }
    EXPECT_EQ(composer.GetCache()->EntryCount(), 1u);
}

// In the 1D/3D mode both the display and the combined tables are buffers in the video processor's layout,
// written through the second read-write slot.
TEST_F(GeneratorVariantsTest, HardwareLayoutModeWritesBuffers) {
    auto config = MakeConfig();
    SetRaw(config.get(), dm_key::e1d3, 2);
    // The video processor's 33-node table, as the host sets it up for that path.
    for (dm_param_key key : {dm_key::dmsy, dm_key::dmsu, dm_key::dmsv}) SetFloats(config.get(), key, {33.0f});
    Pipeline pipeline(device.Get(), context.Get(), config.get());
    spx::D3DTextureResourceType* combined = pipeline.Run(*frames[0]);
    const spx::ComboConstants& k = pipeline.combo.Constants();
    EXPECT_EQ(k.Is1D3D, 1u);
    EXPECT_EQ(k.OutputMode, 2u);
    EXPECT_EQ(k.Out1DSize[0], 64u);
    EXPECT_EQ(k.Out1DSize[1], 33u);
    EXPECT_EQ(k.Out1DSize[2], 33u);
    EXPECT_EQ(pipeline.dm.OutputCsc()->Constants().Is1D3D, 1);
    for (spx::D3DTextureResourceType* table : {combined, pipeline.dm.GetOutput()}) {
        ComPtr<ID3D11Buffer> buffer;
        ASSERT_EQ(table->resource.As(&buffer), S_OK);
        D3D11_BUFFER_DESC desc{};
        buffer->GetDesc(&desc);
        EXPECT_EQ(desc.ByteWidth, 557568u);
    }
    // Entry (x, y, z) of the display table lies at 2112 x + 64 y + z: along the grey axis (U = V = 0.5) the
    // output rises.
    const std::vector<Rgba> entries = Read(pipeline.dm.GetOutput());
    const Rgba& grey = entries[2112 * 20 + 64 * 16 + 16];
    EXPECT_LT(entries[2112 * 10 + 64 * 16 + 16][1], grey[1]);
    EXPECT_LT(grey[1], entries[2112 * 30 + 64 * 16 + 16][1]);
    pipeline.Release();
}

TEST_F(GeneratorVariantsTest, InputTableDumpWritesThreeSixteenBitValuesPerNode) {
    auto config = MakeConfig();
    for (dm_param_key key : {dm_key::dmsy, dm_key::dmsu, dm_key::dmsv}) SetFloats(config.get(), key, {17.0f});
    spx::DmInputCSCLutGenD3D11 icsc(device.Get(), context.Get(), config.get());
    icsc.CreateResources();
    icsc.CreateCache(12, "DmInputCSC");
    dm_source_params_t source{};
    dm_parse_l32_metadata(*frames[0]->image, *config, source);
    icsc.SetInput(frames[0]->image.get(), source);
    icsc.Process();
    const std::filesystem::path prefix = std::filesystem::path(testing::TempDir()) / "icsc";
    ASSERT_EQ(icsc.Dump(prefix.string().c_str()), 0);
    const std::filesystem::path file = prefix.string() + "_17x17_I444_16b_n17.rgb";
    EXPECT_EQ(std::filesystem::file_size(file), 17u * 17 * 17 * 3 * 2);
    std::filesystem::remove(file);
    EXPECT_THROW(icsc.Dump("/nonexistent-folder/icsc"), std::runtime_error);
    icsc.ReleaseOutput();
}

// Each device has its own programs, which live while any generator of that device does: the generators of a
// second device keep working after the first device's are gone.
TEST_F(GeneratorVariantsTest, ProgramsBelongToTheirDevice) {
    ComPtr<ID3D11Device> second;
    ComPtr<ID3D11DeviceContext> secondContext;
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, &level, 1, D3D11_SDK_VERSION, &second,
                                nullptr, &secondContext),
              S_OK);
    spx::InitD3DSharedResources(second.Get());
    auto config = MakeConfig();
    std::vector<Rgba> expected;
    {
        Pipeline reference(device.Get(), context.Get(), config.get());
        expected = Read(reference.Run(*frames[0]));
        reference.Release();
    }
    {
        auto first = std::make_unique<Pipeline>(device.Get(), context.Get(), config.get());
        Pipeline other(second.Get(), secondContext.Get(), config.get());
        first->Run(*frames[0]);
        first->Release();
        first.reset();
        spx::D3DTextureResourceType* table = other.Run(*frames[0]);
        EXPECT_EQ(ReadTable(second.Get(), secondContext.Get(), table->resource.Get()), expected);
        other.Release();
    }
    spx::DeInitD3DSharedResources(second.Get());
}

} // namespace
} // namespace generator_test

namespace generator_test {
namespace {

struct FormatRow {
    uint32_t dopf;
    uint32_t displayFormat;
    uint32_t bytesPerEntry;
    uint32_t comboFormat;
};

class OutputFormatTest : public GeneratorTest, public ::testing::WithParamInterface<FormatRow> {};

// A commit of "dopf" sets the display table's format and pitches and the combined table's format.
TEST_P(OutputFormatTest, CommitOfTheSampleFormatSetsTheTableFormats) {
    const FormatRow& row = GetParam();
    auto before = MakeConfig(); // 16-bit unsigned
    auto after = std::make_unique<__control_config_t>(*before);
    SetRaw(after.get(), dm_key::dopf, row.dopf);
    spx::DmOutputCSCLutGenD3D11GPUSm5 display(device.Get(), context.Get(), before.get());
    spx::ComboLutGenD3D11Sm5 combo(device.Get(), context.Get(), before.get());
    display.CreateResources();
    combo.CreateResources();
    display.ApplyConfig(after.get());
    combo.ApplyConfig(after.get());
    EXPECT_EQ(display.TextureFormat(), row.displayFormat);
    uint32_t rowPitch = 0, slicePitch = 0;
    display.GetPitches(&rowPitch, &slicePitch);
    EXPECT_EQ(rowPitch, row.bytesPerEntry * 47);
    EXPECT_EQ(slicePitch, row.bytesPerEntry * 47 * 47);
    EXPECT_EQ(combo.TextureFormat(), row.comboFormat);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, OutputFormatTest,
    ::testing::Values(FormatRow{0, DXGI_FORMAT_R8G8B8A8_UNORM, 4, DXGI_FORMAT_R32G32B32A32_FLOAT},
                      FormatRow{1, DXGI_FORMAT_R16G16B16A16_UNORM, 8, DXGI_FORMAT_R16G16B16A16_UNORM},
                      FormatRow{2, DXGI_FORMAT_R16G16B16A16_UNORM, 4, DXGI_FORMAT_R32G32B32A32_FLOAT},
                      FormatRow{3, DXGI_FORMAT_R32G32B32A32_FLOAT, 16, DXGI_FORMAT_R32G32B32A32_FLOAT},
                      FormatRow{4, DXGI_FORMAT_R16G16B16A16_FLOAT, 8, DXGI_FORMAT_R32G32B32A32_FLOAT},
                      FormatRow{5, DXGI_FORMAT_R16G16B16A16_UNORM, 4, DXGI_FORMAT_R32G32B32A32_FLOAT},
                      FormatRow{6, DXGI_FORMAT_R16G16B16A16_UNORM, 4, DXGI_FORMAT_R32G32B32A32_FLOAT}),
    [](const auto& row) { return "dopf" + std::to_string(row.param.dopf); });

// The combined table holds floats for every output but the 16-bit one, so its dump reads floats whatever the
// output format: the file is the one the library writes from the table read back.
TEST_F(GeneratorVariantsTest, CombinedTableDumpReadsTheFloatsItHolds) {
    for (uint32_t dopf : {uint32_t(DM_PIXEL_UBYTE), uint32_t(DM_PIXEL_HALF)}) {
        SCOPED_TRACE(dopf);
        Display display;
        display.dopf = dopf;
        auto config = MakeConfig(display);
        Pipeline pipeline(device.Get(), context.Get(), config.get());
        const std::vector<Rgba> table = Read(pipeline.Run(*frames[0]));
        const auto x = static_cast<int32_t>(spx::ConfigUnsigned(config.get(), dm_key::sxsy));
        const auto y = static_cast<int32_t>(spx::ConfigUnsigned(config.get(), dm_key::sxsu));
        const auto z = static_cast<int32_t>(spx::ConfigUnsigned(config.get(), dm_key::sxsv));
        ASSERT_EQ(table.size(), size_t(x) * y * z);

        const std::filesystem::path folder = testing::TempDir();
        const std::string made = (folder / "combo-made").string();
        const std::string expected = (folder / "combo-expected").string();
        ASSERT_EQ(pipeline.combo.Dump(made.c_str()), 0);
        const auto* bytes = reinterpret_cast<const uint8_t*>(table.data());
        const int32_t row = x * int32_t(sizeof(Rgba));
        ASSERT_EQ(dm_dump_lut_raw(nullptr, config.get(), {bytes, table.size() * sizeof(Rgba)}, expected.c_str(), x, y,
                                  z, row, row * y, 4, DM_PIXEL_FLOAT, nullptr),
                  0);
        EXPECT_EQ(FileBytes(made), FileBytes(expected));
        std::filesystem::remove(made);
        std::filesystem::remove(expected);
        pipeline.Release();
    }
}

// The combined generator holds one reference on each input view, taken only when the view changes; the
// debug dumps of the three table kinds each write their file.
TEST_F(GeneratorVariantsTest, InputViewsAndDumps) {
    auto config = MakeConfig();
    Pipeline pipeline(device.Get(), context.Get(), config.get());
    pipeline.Run(*frames[0]);
    ID3D11ShaderResourceView* view = pipeline.combo.ComposerView();
    ASSERT_EQ(view, pipeline.composer.GetOutput()->readView.Get());
    const ULONG held = References(view);
    pipeline.combo.SetInput(&pipeline.composer, &pipeline.dm);
    EXPECT_EQ(References(view), held);

    const std::string prefix = (std::filesystem::path(testing::TempDir()) / "tables").string();
    for (spx::SpxLutGenBase<spx::D3DTextureResourceType*>* generator :
         std::initializer_list<spx::SpxLutGenBase<spx::D3DTextureResourceType*>*>{&pipeline.composer, &pipeline.dm,
                                                                                  &pipeline.combo}) {
        std::filesystem::remove(prefix);
        EXPECT_EQ(generator->Dump(prefix.c_str()), 0);
        EXPECT_TRUE(std::filesystem::exists(prefix));
    }
    std::filesystem::remove(prefix);
    pipeline.Release();
}

} // namespace
} // namespace generator_test
