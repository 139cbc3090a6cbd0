// The generators' caches: a table served from a cache equals the one an empty cache gives for the same frame and
// configuration, commits rebuild exactly what they change, and failures leave the pools whole.
#include <cstring>
#include <functional>
#include <stdexcept>

#include "tests/engine/generators/generator_fixture.h"

namespace generator_test {
namespace {

using platform::machine::FailGraphicsCall;
using platform::machine::GraphicsCall;

class GeneratorCacheTest : public GeneratorTest {
protected:
    void SetUp() override {
        GeneratorTest::SetUp();
        for (const Scene& scene : LoadScenes()) {
            auto frame = decoder.Decode(scene.rpu);
            if (frame) frames.push_back(std::move(frame));
        }
        ASSERT_GE(frames.size(), 3u);
    }

    // The combined table of the frame from generators whose caches are empty.
    std::vector<Rgba> Cold(const __control_config_t* config, const Frame& frame) {
        Pipeline cold(device.Get(), context.Get(), config);
        std::vector<Rgba> table = ReadTable(device.Get(), context.Get(), cold.Run(frame)->resource.Get());
        cold.Release();
        return table;
    }
    std::vector<Rgba> Read(spx::D3DTextureResourceType* table) {
        return ReadTable(device.Get(), context.Get(), table->resource.Get());
    }

    RpuDecoder decoder;
    std::vector<std::unique_ptr<Frame>> frames;
};

TEST_F(GeneratorCacheTest, WarmCacheGivesTheColdTable) {
    auto config = MakeConfig();
    Pipeline warm(device.Get(), context.Get(), config.get());
    // Every frame once, then again in reverse, each second visit a hit.
    std::vector<spx::D3DTextureResourceType*> first;
    for (const auto& frame : frames) {
        first.push_back(warm.Run(*frame));
        warm.Release();
    }
    const size_t entries = warm.combo.GetCache()->EntryCount();
    for (size_t i = frames.size(); i-- > 0;) {
        spx::D3DTextureResourceType* again = warm.Run(*frames[i]);
        EXPECT_EQ(again, first[i]) << "frame " << i << " was computed again";
        EXPECT_EQ(Read(again), Cold(config.get(), *frames[i])) << "frame " << i;
        warm.Release();
    }
    EXPECT_EQ(warm.combo.GetCache()->EntryCount(), entries);
}

TEST_F(GeneratorCacheTest, IdenticalComposerFramesShareOneTexture) {
    auto config = MakeConfig();
    spx::CompLutGenD3D11 composer(device.Get(), context.Get(), config.get());
    composer.CreateResources();
    composer.CreateCache(12, "ComposerLut");
    // A byte-identical copy of the frame's composer configuration.
    auto copy = std::make_unique<rpu_ext_config_fixpt_main_s>(*frames[0]->composer);
    spx::D3DTextureResourceType* tables[2] = {};
    const rpu_ext_config_fixpt_main_s* inputs[2] = {frames[0]->composer.get(), copy.get()};
    for (int i = 0; i < 2; ++i) {
        composer.SetInput(inputs[i]);
        composer.SetMetadataImage(frames[0]->image.get());
        composer.Process();
        tables[i] = composer.GetOutput();
        composer.ReleaseOutput();
    }
    EXPECT_EQ(tables[0], tables[1]);
    EXPECT_EQ(composer.GetCache()->EntryCount(), 1u);
}

// Each row changes one value that decides the tables but that the library's key records hold no field for.
struct Change {
    const char* name;
    std::function<void(__control_config_t*)> apply;
};

class CommitTest : public GeneratorCacheTest, public ::testing::WithParamInterface<Change> {};

TEST_P(CommitTest, CommitGivesTheTablesOfTheNewConfiguration) {
    Display display;
    display.teotf = BT1886; // the black level of its transfer function follows the filtered minimum
    display.peak = 300.0f;
    auto before = MakeConfig(display);
    auto after = std::make_unique<__control_config_t>(*before);
    GetParam().apply(after.get());

    // The tone curve's state carries its luminance filter from frame to frame, so the oracle sees the same
    // frames and commits, with caches emptied before each frame.
    Pipeline pipeline(device.Get(), context.Get(), before.get());
    Pipeline reference(device.Get(), context.Get(), before.get());
    const auto run = [&](Pipeline& p, bool empty) {
        if (empty) p.EmptyCaches();
        std::vector<Rgba> table = Read(p.Run(*frames[1]));
        p.Release();
        return table;
    };
    const std::vector<Rgba> old = run(pipeline, false);
    EXPECT_EQ(run(reference, true), old);

    pipeline.Commit(after.get());
    reference.Commit(after.get());
    const std::vector<Rgba> now = run(pipeline, false);
    EXPECT_NE(now, old);
    EXPECT_EQ(now, run(reference, true));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, CommitTest,
    ::testing::Values(
        Change{"PanelPrimaries",
               [](__control_config_t* c) {
                   SetFloats(c, dm_key::pclp, {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.329f});
               }},
        Change{"RgbEqualisation",
               [](__control_config_t* c) {
                   SetFloats(c, dm_key::rgbe, {0.9f, 0.05f, 0.05f, 0.0f, 1.0f, 0.0f, 0.0f, 0.1f, 0.9f});
                   SetFloats(c, dm_key::drgb, {1.0f});
               }},
        Change{"MinimumLuminance", [](__control_config_t* c) { SetFloats(c, dm_key::pmnl, {0.2f}); }}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(GeneratorCacheTest, CommitThatChangesNothingKeepsTheTables) {
    auto config = MakeConfig();
    auto same = std::make_unique<__control_config_t>(*config);
    Pipeline pipeline(device.Get(), context.Get(), config.get());
    spx::D3DTextureResourceType* first = pipeline.Run(*frames[0]);
    pipeline.Release();
    pipeline.Commit(same.get());
    EXPECT_EQ(pipeline.Run(*frames[0]), first);
    pipeline.Release();
    EXPECT_EQ(pipeline.dm.OutputCsc()->GetCache()->EntryCount(), 1u);
    EXPECT_EQ(pipeline.combo.GetCache()->EntryCount(), 1u);
}

// The controller reads the backlight weight and offset of the tone-curve table in force. A hit hands out a
// cached table and leaves both as the last miss set them: (peak - min) / (max - min) and (1 - weight) x min of
// that miss's luminance range.
TEST_F(GeneratorCacheTest, ToneCurveHitKeepsTheBacklightWeightOfTheLastMiss) {
    auto config = MakeConfig(); // a 1000 cd/m2 panel with a 0.005 cd/m2 black
    spx::BacklightTracker tracker;
    spx::DmCvm curve(true, &tracker, config.get());
    curve.CreateResources();
    curve.CreateCache(12, "DmCVM");
    dm_source_params_t source{};
    dm_parse_l32_metadata(*frames[0]->image, *config, source);
    const auto run = [&](bool override_panel) {
        dm_cvm_state_t& state = *curve.GetCvmState();
        // The generator's own override of the panel range: a 200 cd/m2 peak over a 0.05 cd/m2 black.
        state.override_flag = override_panel ? 1 : 0;
        state.override_peak = 200.0f;
        state.override_min = 0.05f;
        curve.SetInput(frames[0]->image.get(), source);
        curve.Process();
        const std::pair<float, float> weight{curve.BacklightWeight(), curve.BacklightOffset()};
        curve.ReleaseOutput();
        return weight;
    };
    // The panel itself: its own range, so weight 1 and offset 0.
    const auto panel = run(false);
    EXPECT_FLOAT_EQ(panel.first, 1.0f);
    EXPECT_NEAR(panel.second, 0.0f, 1e-6f);
    // The override: (1000 - 0.05) / (200 - 0.05) = 5.0010003 and (1 - 5.0010003) x 0.05 = -0.2000500.
    const auto dimmed = run(true);
    EXPECT_NEAR(dimmed.first, 5.0010003f, 1e-5f);
    EXPECT_NEAR(dimmed.second, -0.2000500f, 1e-5f);
    // The panel's key again: a hit, which keeps the values of the miss before it.
    const size_t entries = curve.GetCache()->EntryCount();
    const auto again = run(false);
    EXPECT_EQ(curve.GetCache()->EntryCount(), entries);
    EXPECT_EQ(again, dimmed);
}

void ExpectD3D11Exception(const std::function<void()>& step) {
    try {
        step();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "MyD3D11Exception");
    }
}

// Thirteen failed generations in a row: every miss item goes back to its pool, so the fourteenth does not
// wait for ever, and the references that the failed frames never took are not returned.
TEST_F(GeneratorCacheTest, FailedGenerationsLeaveThePoolsWhole) {
    auto config = MakeConfig();
    Pipeline pipeline(device.Get(), context.Get(), config.get());
    spx::D3DTextureResourceType* held = pipeline.Run(*frames[0]);
    ASSERT_TRUE(held);
    const spx::ComboKey heldKey = pipeline.combo.GetKey();

    // A second set of generators on the same caches, as a controller with two of each would have.
    Pipeline other(device.Get(), context.Get(), config.get());
    other.composer.SetCache(pipeline.composer.GetCache());
    other.dm.ShareCaches(pipeline.dm);
    other.combo.SetCache(pipeline.combo.GetCache());
    for (int i = 0; i < 13; ++i) {
        // The first map of each frame: the composer table's; then the display table's first tone table.
        FailGraphicsCall(GraphicsCall::Map, i % 2 == 0 ? 1 : 3, E_OUTOFMEMORY);
        ExpectD3D11Exception([&] { other.Run(*frames[1 + i % 2]); });
        other.Release();
        other.Release();
        platform::machine::ResetGraphicsCalls();
    }
    EXPECT_EQ(pipeline.combo.GetCache()->Peek(heldKey)->references, 1u);
    // No item is lost: each is free or holds a table.
    const auto whole = [](const auto& cache) { return cache->FreeCount() + cache->EntryCount() == cache->Capacity(); };
    EXPECT_TRUE(whole(pipeline.composer.GetCache()));
    EXPECT_TRUE(whole(pipeline.dm.InputCsc()->GetCache()));
    EXPECT_TRUE(whole(pipeline.dm.OutputCsc()->GetCache()));
    EXPECT_TRUE(whole(pipeline.combo.GetCache()));

    ASSERT_TRUE(other.Run(*frames[1]));
    other.Release();
    pipeline.Release();
    pipeline.Release();
    EXPECT_EQ(pipeline.combo.GetCache()->Peek(heldKey)->references, 0u);
}

// Every Direct3D creation that the generators make fails in turn; each failure throws, and the next
// construction after it succeeds.
TEST_F(GeneratorCacheTest, EachCreationFailureThrows) {
    auto config = MakeConfig();
    const auto build = [&] {
        Pipeline pipeline(device.Get(), context.Get(), config.get());
        pipeline.Run(*frames[0]);
        pipeline.Release();
    };
    for (GraphicsCall kind : {GraphicsCall::CreateBuffer, GraphicsCall::CreateTexture, GraphicsCall::CreateView,
                              GraphicsCall::CreateShader}) {
        platform::machine::ResetGraphicsCalls();
        build();
        const uint32_t calls = platform::machine::GraphicsCallCount(kind);
        ASSERT_GT(calls, 0u);
        for (uint32_t nth = 1; nth <= calls; ++nth) {
            platform::machine::ResetGraphicsCalls();
            FailGraphicsCall(kind, nth, E_OUTOFMEMORY);
            ExpectD3D11Exception(build);
        }
    }
    platform::machine::ResetGraphicsCalls();
    build();
}

} // namespace
} // namespace generator_test
