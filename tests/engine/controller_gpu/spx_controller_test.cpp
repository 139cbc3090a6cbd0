#include <windows.h>

#include <atomic>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

#include "engine/controller/spx_controller.h"
#include "engine/controller/spx_controller_1d3d.h"
#include "tests/engine/controller_gpu/controller_fixture.h"
#include "tests/support/wait.h"

namespace controller_test {
namespace {

using spx::D3DTextureResourceType;
using spx::MetadataProcessor;

class SpxController : public ControllerTest {
protected:
    // The combined table of one frame, read and unlocked as the host does it.
    std::vector<uint8_t> Frame(spx::SpxControllerBase& controller, int64_t pts,
                               D3DTextureResourceType** item = nullptr) {
        D3DTextureResourceType* table = nullptr;
        controller.AcquireComboLut(pts, &table);
        std::vector<uint8_t> bytes = table ? Read(table) : std::vector<uint8_t>{};
        if (item) *item = table;
        controller.UnlockOutputLut(pts);
        return bytes;
    }
    void Queue(MetadataProcessor& metadata, int64_t pts, const Scene& scene) {
        ASSERT_TRUE(metadata.QueueMetadata(pts, producer.Decode(scene.rpu)));
    }

    DecodingProducer producer;
};

TEST_F(SpxController, FrameTablesAreAcquiredUnlockedAndReturned) {
    const Scene& scene = FindScene("within-range");
    MetadataProcessor metadata(&producer);
    auto controller = MakeController(metadata, scene);
    Queue(metadata, 1000, scene);

    int64_t pts = 1000;
    D3DTextureResourceType* table = nullptr;
    controller->AcquireComboLut(pts, &table);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->resource, nullptr);
    EXPECT_EQ(pts, 1000);
    EXPECT_EQ(controller->LastShownPts(), 1000);
    uint32_t offsets[4] = {};
    EXPECT_FALSE(controller->GetActiveAreaOffsets(pts, offsets)) << "the scene has no active-area block";
    EXPECT_EQ(offsets[0], 0xFFFFFFFFu);
    float luma = -1.0f, level = -1.0f;
    EXPECT_EQ(controller->GetLumaOffset(pts, &luma), 0);
    EXPECT_EQ(controller->GetBacklightLevel(pts, &level), 0);
    const std::vector<uint8_t> first = Read(table);
    EXPECT_FALSE(first.empty());
    controller->UnlockOutputLut(pts);
    EXPECT_EQ(controller->GetLumaOffset(pts, &luma), -1) << "the generators went back";
    EXPECT_EQ(controller->GetBacklightLevel(pts, &level), -1);

    // A frame whose RPU never came uses the latest earlier metadata, under that metadata's time; with one
    // generator per kind it is served only because the first frame's generators came back.
    pts = 2000;
    controller->AcquireComboLut(pts, &table);
    EXPECT_EQ(pts, 1000);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Read(table), first);
    controller->UnlockOutputLut(pts);

    // Nothing at or before the time: no table, and the frame can still be unlocked.
    pts = 500;
    controller->AcquireComboLut(pts, &table);
    EXPECT_EQ(table, nullptr);
    controller->UnlockOutputLut(pts);

    controller->Stop();
    EXPECT_EQ(producer.OnLoan(), 0u);
    EXPECT_EQ(controller->LastShownPts(), -1);
}

TEST_F(SpxController, ACommitThatChangesNothingKeepsTheCachedTables) {
    const Scene& scene = FindScene("within-range");
    MetadataProcessor metadata(&producer);
    auto controller = MakeController(metadata, scene);
    Queue(metadata, 1000, scene);
    D3DTextureResourceType* before = nullptr;
    const std::vector<uint8_t> original = Frame(*controller, 1000, &before);

    controller->UpdateConfig();
    Queue(metadata, 2000, scene);
    D3DTextureResourceType* after = nullptr;
    EXPECT_EQ(Frame(*controller, 2000, &after), original);
    EXPECT_EQ(after, before) << "the same cached table serves the next frame of the same metadata";
    controller->Stop();
}

// A commit after the first frame, against a controller that starts with the new values. Values given as before
// are part of both controllers' start.
using Values = std::vector<std::pair<dm_param_key, std::vector<float>>>;
struct ChangeCase {
    const char* name;
    Values values;
    Values before = {};
};
void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}
float Raw(uint32_t value) {
    return dm_config_raw_param(value);
}
// The nodes of a table. The video processor's layout has 33 x 33 rows of 64 entries, of which a table of fewer
// nodes a side writes the first ones; the rest are never written and hold whatever the memory held.
std::vector<uint8_t> Nodes(const std::vector<uint8_t>& table, size_t x = 33, size_t y = 33, size_t z = 33) {
    constexpr size_t kEntryBytes = 8, kRowEntries = 64, kRows = 33;
    if (table.size() != kRowEntries * kRows * kRows * kEntryBytes) return table;
    std::vector<uint8_t> nodes;
    for (size_t i = 0; i < x; ++i)
        for (size_t j = 0; j < y; ++j) {
            const auto begin = table.begin() + static_cast<std::ptrdiff_t>((i * kRows + j) * kRowEntries * kEntryBytes);
            nodes.insert(nodes.end(), begin, begin + static_cast<std::ptrdiff_t>(z * kEntryBytes));
        }
    return nodes;
}

class SpxControllerCommit : public SpxController, public ::testing::WithParamInterface<ChangeCase> {
protected:
    static void Stage(spx::SpxControllerBase& controller, const Values& values) {
        for (const auto& [key, floats] : values) {
            float in[kDmParamMaxFloats] = {};
            std::copy(floats.begin(), floats.end(), in);
            controller.SetConfigParam(key, in);
        }
    }
    // The nodes of the combined table, and of the composer and DM tables that it was made from.
    struct Tables {
        std::vector<uint8_t> composer, dm, combined;
        bool operator==(const Tables&) const = default;
    };
    Tables AllTables(spx::SpxControllerBase& controller, int64_t pts) {
        Tables tables;
        tables.combined = Nodes(Frame(controller, pts));
        D3DTextureResourceType* composer = nullptr;
        D3DTextureResourceType* dm = nullptr;
        controller.AcquireOutputLut(pts, &composer, &dm);
        if (composer && dm) {
            tables.composer = Nodes(Read(composer));
            tables.dm = Nodes(Read(dm));
        }
        controller.UnlockOutputLut(pts);
        return tables;
    }
    // The host's set-up for the scene with the values staged on top, committed before the caches are made.
    std::unique_ptr<spx::SpxControllerD3D11> Start(MetadataProcessor& metadata, const Scene& scene,
                                                   std::initializer_list<const Values*> values) {
        auto controller =
            std::make_unique<spx::SpxControllerD3D11>(device.Get(), context.Get(), &metadata, nullptr, 0, 0, true);
        Configure(*controller, scene, false);
        for (const Values* staged : values) Stage(*controller, *staged);
        controller->UpdateConfig();
        controller->CreateLutGenerators();
        return controller;
    }
};

// The rule for every cached table: after a commit it is the table that an empty cache gives for that frame and
// configuration, also when the commit changes the tables' sizes, format or kind after the caches exist.
TEST_P(SpxControllerCommit, TablesAfterTheCommitAreThoseOfAColdStartWithTheNewValues) {
    const ChangeCase& change = GetParam();
    const Scene& scene = FindScene("within-range");
    MetadataProcessor metadata(&producer);
    auto controller = Start(metadata, scene, {&change.before});
    Queue(metadata, 1000, scene);
    const Tables original = AllTables(*controller, 1000);

    Stage(*controller, change.values);
    controller->UpdateConfig();
    Queue(metadata, 2000, scene);
    const Tables changed = AllTables(*controller, 2000);
    EXPECT_NE(changed, original);

    DecodingProducer coldProducer;
    MetadataProcessor coldMetadata(&coldProducer);
    auto cold = Start(coldMetadata, scene, {&change.before, &change.values});
    ASSERT_TRUE(coldMetadata.QueueMetadata(2000, coldProducer.Decode(scene.rpu)));
    const Tables expected = AllTables(*cold, 2000);
    EXPECT_EQ(changed.composer, expected.composer);
    EXPECT_EQ(changed.dm, expected.dm);
    EXPECT_EQ(changed.combined, expected.combined);

    cold->Stop();
    controller->Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SpxControllerCommit,
    ::testing::Values(
        ChangeCase{"PanelPrimaries", {{dm_key::pclp, {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.329f}}}},
        ChangeCase{"RgbEqualisation",
                   {{dm_key::rgbe, {1.1f, 0.0f, 0.0f, 0.0f, 0.9f, 0.0f, 0.0f, 0.0f, 1.0f}}, {dm_key::drgb, {1.0f}}}},
        ChangeCase{"MinimumLuminance", {{dm_key::pmnl, {0.05f}}}},
        // The sizes start at 33 for the composer and 47 for display management.
        ChangeCase{"ComposerXUp", {{dm_key::sxsy, {65.0f}}}}, ChangeCase{"ComposerXDown", {{dm_key::sxsy, {17.0f}}}},
        ChangeCase{"ComposerYUp", {{dm_key::sxsu, {65.0f}}}}, ChangeCase{"ComposerYDown", {{dm_key::sxsu, {17.0f}}}},
        ChangeCase{"ComposerZUp", {{dm_key::sxsv, {65.0f}}}}, ChangeCase{"ComposerZDown", {{dm_key::sxsv, {17.0f}}}},
        ChangeCase{"ComposerAll47To33",
                   {{dm_key::sxsy, {33.0f}}, {dm_key::sxsu, {33.0f}}, {dm_key::sxsv, {33.0f}}},
                   {{dm_key::sxsy, {47.0f}}, {dm_key::sxsu, {47.0f}}, {dm_key::sxsv, {47.0f}}}},
        ChangeCase{"DmXUp", {{dm_key::dmsy, {65.0f}}}}, ChangeCase{"DmXDown", {{dm_key::dmsy, {33.0f}}}},
        ChangeCase{"DmYUp", {{dm_key::dmsu, {65.0f}}}}, ChangeCase{"DmYDown", {{dm_key::dmsu, {33.0f}}}},
        ChangeCase{"DmZUp", {{dm_key::dmsv, {65.0f}}}}, ChangeCase{"DmZDown", {{dm_key::dmsv, {33.0f}}}},
        ChangeCase{"DmAll33To65",
                   {{dm_key::dmsy, {65.0f}}, {dm_key::dmsu, {65.0f}}, {dm_key::dmsv, {65.0f}}},
                   {{dm_key::dmsy, {33.0f}}, {dm_key::dmsu, {33.0f}}, {dm_key::dmsv, {33.0f}}}},
        // Textures become the video processor's buffers, with the DM sizes of its layout, and back.
        ChangeCase{
            "HardwareLayoutOn",
            {{dm_key::e1d3, {Raw(1)}}, {dm_key::dmsy, {33.0f}}, {dm_key::dmsu, {33.0f}}, {dm_key::dmsv, {33.0f}}}},
        ChangeCase{
            "HardwareLayoutOff",
            {{dm_key::e1d3, {Raw(0)}}},
            {{dm_key::e1d3, {Raw(1)}}, {dm_key::dmsy, {33.0f}}, {dm_key::dmsu, {33.0f}}, {dm_key::dmsv, {33.0f}}}},
        // The output format starts as 16-bit unsigned.
        ChangeCase{"FormatUnsignedToByte", {{dm_key::dopf, {Raw(DM_PIXEL_UBYTE)}}}},
        ChangeCase{"FormatUnsignedToSigned", {{dm_key::dopf, {Raw(DM_PIXEL_SSHORT)}}}},
        ChangeCase{"FormatUnsignedToFloat", {{dm_key::dopf, {Raw(DM_PIXEL_FLOAT)}}}},
        ChangeCase{
            "FormatFloatToUnsigned", {{dm_key::dopf, {Raw(DM_PIXEL_USHORT)}}}, {{dm_key::dopf, {Raw(DM_PIXEL_FLOAT)}}}},
        ChangeCase{"FormatSignedToUnsigned",
                   {{dm_key::dopf, {Raw(DM_PIXEL_USHORT)}}},
                   {{dm_key::dopf, {Raw(DM_PIXEL_SSHORT)}}}}),
    [](const ::testing::TestParamInfo<ChangeCase>& row) { return row.param.name; });

TEST_F(SpxController, StagedParametersReachNothingBeforeTheCommit) {
    const Scene& scene = FindScene("within-range");
    MetadataProcessor metadata(&producer);
    auto controller = MakeController(metadata, scene);
    float peak[kDmParamMaxFloats] = {};
    SetFloats(*controller, dm_key::pmxl, {250.0f});
    controller->GetConfigParam(dm_key::pmxl, peak);
    EXPECT_EQ(peak[0], scene.peak);
    controller->UpdateConfig();
    controller->GetConfigParam(dm_key::pmxl, peak);
    EXPECT_EQ(peak[0], 250.0f);
    controller->UpdateConfig();
    controller->GetConfigParam(dm_key::pmxl, peak);
    EXPECT_EQ(peak[0], 250.0f) << "a second commit without staging keeps the committed state";
}

TEST_F(SpxController, FlushAndStopFromAnotherThreadWaitForTheFrameHoldingItsTables) {
    const Scene& scene = FindScene("within-range");
    MetadataProcessor metadata(&producer);
    auto controller = MakeController(metadata, scene);
    Queue(metadata, 1000, scene);
    Queue(metadata, 2000, scene);

    int64_t pts = 1000;
    D3DTextureResourceType* table = nullptr;
    controller->AcquireComboLut(pts, &table);
    ASSERT_NE(table, nullptr);
    std::atomic<bool> flushed{false}, stopped{false};
    std::thread host([&] {
        controller->Flush();
        flushed = true;
        controller->Stop();
        stopped = true;
    });
    const std::vector<uint8_t> bytes = Read(table);
    EXPECT_FALSE(bytes.empty());
    EXPECT_FALSE(flushed.load()) << "the flush waits until the frame is unlocked";
    controller->UnlockOutputLut(pts);
    host.join();
    EXPECT_TRUE(stopped.load());
    EXPECT_EQ(producer.OnLoan(), 0u);
    EXPECT_EQ(metadata.QueuedCount() + metadata.KeptCount(), 0u);
    controller->Flush();

    // The generators are all free again.
    Queue(metadata, 3000, scene);
    EXPECT_EQ(Frame(*controller, 3000), bytes);
    controller->Stop();
}

TEST_F(SpxController, AFrameFindingNoFreeGeneratorGetsNoTableUntilTheFlush) {
    const Scene& scene = FindScene("within-range");
    MetadataProcessor metadata(&producer);
    auto controller = MakeController(metadata, scene);
    Queue(metadata, 1000, scene);

    // Unlocked under the time it asked for rather than the one it was served under, the frame keeps its
    // generators, the only ones of their kinds.
    int64_t pts = 1500;
    D3DTextureResourceType* table = nullptr;
    controller->AcquireComboLut(pts, &table);
    ASSERT_EQ(pts, 1000);
    ASSERT_NE(table, nullptr);
    controller->UnlockOutputLut(1500);

    Queue(metadata, 2000, scene);
    pts = 2000;
    controller->AcquireComboLut(pts, &table);
    EXPECT_EQ(table, nullptr);
    controller->UnlockOutputLut(pts);

    controller->Flush();
    Queue(metadata, 3000, scene);
    EXPECT_FALSE(Frame(*controller, 3000).empty());
    controller->Stop();
    EXPECT_EQ(producer.OnLoan(), 0u);
}

TEST_F(SpxController, SeparateTablesComeFromTheSameGenerationAndNeedMetadata) {
    const Scene& scene = FindScene("within-range");
    MetadataProcessor metadata(&producer);
    auto controller = MakeController(metadata, scene);
    int64_t pts = 1000;
    D3DTextureResourceType *composer = nullptr, *dm = nullptr;
    controller->AcquireOutputLut(pts, &composer, &dm);
    EXPECT_EQ(composer, nullptr) << "no metadata yet: no tables rather than a wait";
    EXPECT_EQ(dm, nullptr);
    controller->UnlockOutputLut(pts);

    Queue(metadata, 1000, scene);
    controller->AcquireOutputLut(pts, &composer, &dm);
    ASSERT_NE(composer, nullptr);
    ASSERT_NE(dm, nullptr);
    EXPECT_NE(composer, dm);
    controller->UnlockOutputLut(pts);
    controller->Stop();
}

TEST_F(SpxController, PreGenerationWithACountOfZeroEndsAtOnce) {
    const Scene& scene = FindScene("within-range");
    MetadataProcessor metadata(&producer);
    auto controller = MakeController(metadata, scene);
    controller->RunPreGeneration();
    EXPECT_FALSE(controller->PreGenerationRunning());
    controller->Stop();
}

struct PreGenerationCase {
    const char* name;
    bool withCombined; // the base body, which makes the combined table too
};

class SpxControllerPreGeneration : public SpxController, public ::testing::WithParamInterface<PreGenerationCase> {};

TEST_P(SpxControllerPreGeneration, TablesMadeAheadEqualThoseMadeOnDemandAndStopEndsTheBody) {
    const Scene& scene = FindScene("within-range");
    DecodingProducer coldProducer;
    MetadataProcessor coldMetadata(&coldProducer);
    auto cold = MakeController(coldMetadata, scene);
    ASSERT_TRUE(coldMetadata.QueueMetadata(1000, coldProducer.Decode(scene.rpu)));
    const std::vector<uint8_t> expected = Frame(*cold, 1000);

    MetadataProcessor metadata(&producer);
    auto controller = MakeController(metadata, scene, 1);
    Queue(metadata, 1000, scene);
    Queue(metadata, 2000, scene);
    std::thread body([&] {
        if (GetParam().withCombined) {
            controller->SpxControllerBase::RunPreGeneration();
        } else {
            controller->RunPreGeneration();
        }
    });
    // The body starts on the earliest queued metadata without a wake.
    ASSERT_TRUE(test_wait::WaitFor(
        "the metadata processor keeps one frame's metadata", [&] { return metadata.KeptCount() == 1; },
        test_wait::Yield));
    EXPECT_EQ(Frame(*controller, 1000), expected);

    // The next metadata after a wake. The composer and DM body leaves the frame's own composer and DM
    // generators registered under 1000 beside its own, so it waits for free ones until a later frame is done.
    controller->WakePreGeneration();
    if (GetParam().withCombined) {
        ASSERT_TRUE(test_wait::WaitFor(
            "the metadata processor keeps two frames' metadata", [&] { return metadata.KeptCount() == 2; },
            test_wait::Yield));
    }
    int64_t pts = 2000;
    D3DTextureResourceType* table = nullptr;
    controller->AcquireComboLut(pts, &table);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Read(table), expected);
    controller->UnlockOutputLut(pts);

    // A flush does not wait for the body, which keeps running until the stop.
    controller->Flush();
    EXPECT_EQ(producer.OnLoan(), 0u);
    controller->Stop();
    body.join();
    EXPECT_FALSE(controller->PreGenerationRunning());
    cold->Stop();
}

INSTANTIATE_TEST_SUITE_P(Bodies, SpxControllerPreGeneration,
                         ::testing::Values(PreGenerationCase{"ComposerAndDm", false},
                                           PreGenerationCase{"AllThreeKinds", true}),
                         [](const ::testing::TestParamInfo<PreGenerationCase>& row) { return row.param.name; });

// A commit of new sizes while a table made ahead is lent out: that table stays as it was made, and the next
// frame gets tables of the new sizes from caches that every generator of the kind shares again.
TEST_F(SpxController, NewSizesWhileATableMadeAheadIsLentOutReachTheNextFrame) {
    const Scene& scene = FindScene("within-range");
    DecodingProducer coldProducer;
    MetadataProcessor coldMetadata(&coldProducer);
    auto before = MakeController(coldMetadata, scene);
    ASSERT_TRUE(coldMetadata.QueueMetadata(1000, coldProducer.Decode(scene.rpu)));
    const std::vector<uint8_t> made = Frame(*before, 1000);
    before->Stop();
    auto after =
        std::make_unique<spx::SpxControllerD3D11>(device.Get(), context.Get(), &coldMetadata, nullptr, 0, 0, true);
    Configure(*after, scene, false);
    SetFloats(*after, dm_key::sxsy, {17.0f});
    after->UpdateConfig();
    after->CreateLutGenerators();
    ASSERT_TRUE(coldMetadata.QueueMetadata(2000, coldProducer.Decode(scene.rpu)));
    const std::vector<uint8_t> resized = Frame(*after, 2000);
    after->Stop();

    MetadataProcessor metadata(&producer);
    auto controller = MakeController(metadata, scene, 1);
    Queue(metadata, 1000, scene);
    std::thread body([&] { controller->SpxControllerBase::RunPreGeneration(); });
    ASSERT_TRUE(test_wait::WaitFor(
        "the metadata processor keeps one frame's metadata", [&] { return metadata.KeptCount() == 1; },
        test_wait::Yield));
    SetFloats(*controller, dm_key::sxsy, {17.0f});
    controller->UpdateConfig();
    EXPECT_EQ(Frame(*controller, 1000), made);
    Queue(metadata, 2000, scene);
    EXPECT_EQ(Frame(*controller, 2000), resized);
    EXPECT_EQ(Frame(*controller, 3000), resized) << "the frame's own metadata is gone; the latest serves it";

    controller->Stop();
    body.join();
    EXPECT_EQ(producer.OnLoan(), 0u);
}

TEST_F(SpxController, StopEndsABodyWaitingForAFreeGenerator) {
    const Scene& scene = FindScene("within-range");
    MetadataProcessor metadata(&producer);
    auto controller = MakeController(metadata, scene, 1);
    Queue(metadata, 1000, scene);
    std::thread body([&] { controller->SpxControllerBase::RunPreGeneration(); });
    // After the first pass the body holds one generator of each kind under 1000 and waits for a second free one.
    ASSERT_TRUE(test_wait::WaitFor(
        "the metadata processor keeps one frame's metadata", [&] { return metadata.KeptCount() == 1; },
        test_wait::Yield));
    controller->Stop();
    body.join();
    EXPECT_FALSE(controller->PreGenerationRunning());
    EXPECT_EQ(producer.OnLoan(), 0u);

    // A body started after the stop ends at once too, so that the host's join never waits for ever.
    controller->SpxControllerBase::RunPreGeneration();
    EXPECT_FALSE(controller->PreGenerationRunning());
}

// ---- The one-dimensional controller ---------------------------------------------------------------------------------

class SpxController1D3D : public SpxController {
protected:
    std::unique_ptr<spx::SpxControllerD3D11_1D3D> Make1D3D(MetadataProcessor& metadata, const Scene& scene,
                                                           uint32_t mode = 1) {
        auto controller =
            std::make_unique<spx::SpxControllerD3D11_1D3D>(device.Get(), context.Get(), &metadata, nullptr, 0, 0, true);
        Configure(*controller, scene, false);
        SetFloats(*controller, dm_key::e1d3, {dm_config_raw_param(mode)});
        SetFloats(*controller, dm_key::a131, {static_cast<float>(kDmDefaultHw1dLutSize)});
        controller->UpdateConfig();
        controller->CreateLutGenerators();
        return controller;
    }
    static uint32_t Mode(const spx::SpxControllerD3D11_1D3D& controller, bool threeDimensional) {
        float value[kDmParamMaxFloats] = {};
        if (threeDimensional) {
            controller.Get3DConfigParam(dm_key::e1d3, value);
        } else {
            controller.GetConfigParam(dm_key::e1d3, value);
        }
        return dm_config_param_bits(value[0]);
    }
};

struct ModeCase {
    const char* name;
    uint32_t mode; // "e1d3" as committed
    // "e1d3" after a frame on each path: in the current configuration, and after a three-dimensional frame in
    // the three-dimensional configuration
    uint32_t plainCurrent, mmrCurrent, mmr3D;
};

class SpxController1D3DModes : public SpxController1D3D, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SpxController1D3DModes, FramesAlternateBetweenPathsWithTheirComposerMapping) {
    const ModeCase& row = GetParam();
    const Scene& plain = FindScene("within-range");
    const Scene& mmr = FindScene("mmr-and-trims");
    MetadataProcessor metadata(&producer);
    auto controller = Make1D3D(metadata, plain, row.mode);

    int64_t pts = 1000;
    for (const Scene* scene : {&plain, &mmr, &plain, &mmr}) {
        SCOPED_TRACE(scene->name);
        const bool threeDimensional = scene == &mmr;
        Queue(metadata, pts, *scene);
        int64_t at = pts;
        D3DTextureResourceType *first = nullptr, *second = nullptr;
        controller->AcquireOutputLut(at, &first, &second);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(controller->ThreeDimensionalPath(), threeDimensional);
        EXPECT_EQ(Mode(*controller, false), threeDimensional ? row.mmrCurrent : row.plainCurrent);
        if (threeDimensional) {
            EXPECT_EQ(Mode(*controller, true), row.mmr3D);
        }
        float level = 0;
        EXPECT_EQ(controller->GetBacklightLevel(at - 999, &level), 0) << "answers for the latest frame";
        controller->UnlockOutputLut(at);
        pts += 1000;
    }
    controller->Stop();
    EXPECT_EQ(producer.OnLoan(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, SpxController1D3DModes,
                         ::testing::Values(ModeCase{"PerFrame", 1, 1, 2, 0}, ModeCase{"Forced", 3, 3, 2, 3}),
                         [](const ::testing::TestParamInfo<ModeCase>& row) { return row.param.name; });

TEST_F(SpxController1D3D, FlushReturnsTheGeneratorsOfAllFiveCollectors) {
    const Scene& mmr = FindScene("mmr-and-trims");
    MetadataProcessor metadata(&producer);
    auto controller = Make1D3D(metadata, mmr);
    Queue(metadata, 1000, mmr);

    // The frame is registered under the metadata's time but unlocked under its own, so nothing comes back.
    int64_t pts = 1500;
    D3DTextureResourceType *first = nullptr, *second = nullptr;
    controller->AcquireOutputLut(pts, &first, &second);
    ASSERT_EQ(pts, 1000);
    ASSERT_NE(first, nullptr);
    controller->UnlockOutputLut(1500);

    controller->Flush();
    Queue(metadata, 2000, mmr);
    pts = 2000;
    controller->AcquireOutputLut(pts, &first, &second);
    EXPECT_NE(first, nullptr) << "the 1D composer generator came back";
    EXPECT_NE(second, nullptr) << "the DM generator of the 3D path came back";
    controller->UnlockOutputLut(pts);
    controller->Stop();
    EXPECT_EQ(producer.OnLoan(), 0u);
}

// A commit of new table shapes after the first frame, on either path of the video processor's controller, against
// a controller that starts with the new values. The sizes stay within the processor's 33 nodes a side.
struct Commit1D3DCase {
    const char* name;
    const char* scene; // "mmr-and-trims" takes the three-dimensional path
    Values values;
};
void PrintTo(const Commit1D3DCase& c, std::ostream* os) {
    *os << c.name;
}

class SpxController1D3DCommit : public SpxController1D3D, public ::testing::WithParamInterface<Commit1D3DCase> {
protected:
    // The host's set-up of the processor's path with the values staged on top.
    std::unique_ptr<spx::SpxControllerD3D11_1D3D> Start(MetadataProcessor& metadata, const Scene& scene,
                                                        const Values& values) {
        auto controller =
            std::make_unique<spx::SpxControllerD3D11_1D3D>(device.Get(), context.Get(), &metadata, nullptr, 0, 0, true);
        Configure(*controller, scene, false);
        SetFloats(*controller, dm_key::e1d3, {Raw(1)});
        SetFloats(*controller, dm_key::a131, {static_cast<float>(kDmDefaultHw1dLutSize)});
        for (dm_param_key key : {dm_key::dmsy, dm_key::dmsu, dm_key::dmsv}) SetFloats(*controller, key, {33.0f});
        for (const auto& [key, floats] : values) {
            float in[kDmParamMaxFloats] = {};
            std::copy(floats.begin(), floats.end(), in);
            controller->SetConfigParam(key, in);
        }
        controller->UpdateConfig();
        controller->CreateLutGenerators();
        return controller;
    }
    // The one-dimensional table and the nodes of the three-dimensional one: the DM table's on the plain path,
    // the combined table's, of the composer's size, on the other.
    std::vector<std::vector<uint8_t>> Tables(spx::SpxControllerD3D11_1D3D& controller, int64_t pts) {
        D3DTextureResourceType *first = nullptr, *second = nullptr;
        controller.AcquireOutputLut(pts, &first, &second);
        std::vector<std::vector<uint8_t>> tables;
        if (first && second) {
            const bool combined = controller.ThreeDimensionalPath();
            auto size = [&](dm_param_key dm, dm_param_key composer) {
                float value[kDmParamMaxFloats] = {};
                controller.GetConfigParam(combined ? composer : dm, value);
                return static_cast<size_t>(value[0]);
            };
            tables = {Read(first), Nodes(Read(second), size(dm_key::dmsy, dm_key::sxsy),
                                         size(dm_key::dmsu, dm_key::sxsu), size(dm_key::dmsv, dm_key::sxsv))};
        }
        controller.UnlockOutputLut(pts);
        return tables;
    }
};

TEST_P(SpxController1D3DCommit, TablesAfterTheCommitAreThoseOfAColdStartWithTheNewValues) {
    const Commit1D3DCase& change = GetParam();
    const Scene& scene = FindScene(change.scene);
    MetadataProcessor metadata(&producer);
    auto controller = Start(metadata, scene, {});
    Queue(metadata, 1000, scene);
    const auto original = Tables(*controller, 1000);
    ASSERT_EQ(original.size(), 2u);

    for (const auto& [key, floats] : change.values) {
        float in[kDmParamMaxFloats] = {};
        std::copy(floats.begin(), floats.end(), in);
        controller->SetConfigParam(key, in);
    }
    controller->UpdateConfig();
    Queue(metadata, 2000, scene);
    const auto changed = Tables(*controller, 2000);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_NE(changed, original);

    DecodingProducer coldProducer;
    MetadataProcessor coldMetadata(&coldProducer);
    auto cold = Start(coldMetadata, scene, change.values);
    ASSERT_TRUE(coldMetadata.QueueMetadata(2000, coldProducer.Decode(scene.rpu)));
    const auto expected = Tables(*cold, 2000);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(changed[0], expected[0]) << "the one-dimensional table";
    EXPECT_EQ(changed[1], expected[1]) << "the three-dimensional table";

    cold->Stop();
    controller->Stop();
    EXPECT_EQ(producer.OnLoan(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SpxController1D3DCommit,
    ::testing::Values(
        Commit1D3DCase{"OneDimensionalSizeDown", "within-range", {{dm_key::a131, {256.0f}}}},
        Commit1D3DCase{"OneDimensionalSizeDownOnTheOtherPath", "mmr-and-trims", {{dm_key::a131, {256.0f}}}},
        Commit1D3DCase{
            "DmSizesDown", "within-range", {{dm_key::dmsy, {17.0f}}, {dm_key::dmsu, {17.0f}}, {dm_key::dmsv, {17.0f}}}},
        Commit1D3DCase{"DmSizesDownOnTheOtherPath",
                       "mmr-and-trims",
                       {{dm_key::dmsy, {17.0f}}, {dm_key::dmsu, {21.0f}}, {dm_key::dmsv, {9.0f}}}},
        Commit1D3DCase{"ComposerSizesDownOnTheOtherPath",
                       "mmr-and-trims",
                       {{dm_key::sxsy, {17.0f}}, {dm_key::sxsu, {9.0f}}, {dm_key::sxsv, {25.0f}}}}),
    [](const ::testing::TestParamInfo<Commit1D3DCase>& row) { return row.param.name; });

} // namespace
} // namespace controller_test
