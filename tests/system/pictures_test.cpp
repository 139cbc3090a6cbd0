// Every patch of the vectors through the built plug-in, from the stream's first frame on: over textures of the
// pipeline's device and over plain memory without a device manager, for 10-bit and 8-bit sources.
#include <algorithm>
#include <ostream>
#include <string>

#include "tests/system/system_fixture.h"

namespace system_test {
namespace {

struct Road {
    const char* name;
    bool withManager;
    GUID subtype;
};
constexpr Road kRoads[] = {
    {"p010_textures", true, MFVideoFormat_P010},
    {"p010_memory", false, MFVideoFormat_P010},
    {"nv12_textures", true, MFVideoFormat_NV12},
    {"nv12_memory", false, MFVideoFormat_NV12},
};

struct PictureCase {
    std::string scene;
    Road road;
};

void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.scene << " " << c.road.name;
}

class ScenePictures : public SystemTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(ScenePictures, FirstFrameShowsEveryPatchAsTheVectorsHaveIt) {
    const Road& road = GetParam().road;
    picture_vectors::Scene scene = FindScene(GetParam().scene);
    // An 8-bit source carries only the codes that are multiples of 4 exactly.
    if (road.subtype == MFVideoFormat_NV12) scene.patches = EightBitPatches(scene.patches);
    ASSERT_FALSE(scene.patches.empty());
    Pipeline pipeline = Start(scene, road.withManager, road.subtype);
    const Image image = PatchImage(scene.patches, road.subtype);
    const bool halfFloat = kOutputKinds[OutputIndex(scene.output)].format == DXGI_FORMAT_R16G16B16A16_FLOAT;

    // The first frame sits at time 0, and so does its RPU.
    Pipeline::Result first = pipeline.Frame(0, image, scene.rpu);
    ASSERT_EQ(first.input, S_OK);
    ASSERT_EQ(first.output, S_OK);
    EXPECT_EQ(first.time, 0);
    for (const std::string& fault : PatchMismatches(first.picture, scene.patches, halfFloat))
        ADD_FAILURE() << "first frame: " << fault;
    // A steady stream keeps the picture.
    Pipeline::Result second = pipeline.Frame(kFrameDuration, image, scene.rpu);
    ASSERT_EQ(second.output, S_OK);
    for (const std::string& fault : PatchMismatches(second.picture, scene.patches, halfFloat))
        ADD_FAILURE() << "second frame: " << fault;
}

std::vector<PictureCase> AllCases() {
    std::vector<PictureCase> cases;
    for (const picture_vectors::Scene& scene : Scenes())
        for (const Road& road : kRoads) cases.push_back({scene.name, road});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Vectors, ScenePictures, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<PictureCase>& row) {
                             std::string name = row.param.scene + "_" + row.param.road.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The pipeline may hand over the display, the types and the device manager in any order; each gives the
// picture of the vectors.
TEST_F(SystemTest, DisplayTypesAndDeviceManagerInEveryOrderGiveTheSamePqPicture) {
    const picture_vectors::Scene& scene = FindScene("within-range");
    ASSERT_EQ(scene.output, "pq10");
    DescribeDisplay(scene);
    const Image image = PatchImage(scene.patches, MFVideoFormat_P010);
    enum Step { kDisplay, kTypes, kManager };
    int order[] = {kDisplay, kTypes, kManager};
    int orders = 0;
    do {
        SCOPED_TRACE(::testing::Message() << "order " << order[0] << order[1] << order[2]);
        Pipeline pipeline = NewPipeline();
        for (int step : order) {
            if (step == kDisplay) {
                ASSERT_EQ(HandOverDisplay(pipeline), S_OK);
            } else if (step == kTypes) {
                ASSERT_EQ(pipeline.SetTypes(MFVideoFormat_P010, kPqOutput, image.width, image.height), S_OK);
            } else {
                ASSERT_EQ(pipeline.HandOverManager(), S_OK);
            }
        }
        const Pipeline::Result frame = pipeline.Frame(0, image, scene.rpu);
        ASSERT_EQ(frame.output, S_OK);
        for (const std::string& fault : PatchMismatches(frame.picture, scene.patches, false)) ADD_FAILURE() << fault;
        ++orders;
    } while (std::next_permutation(std::begin(order), std::end(order)));
    EXPECT_EQ(orders, 6);
}

} // namespace
} // namespace system_test
