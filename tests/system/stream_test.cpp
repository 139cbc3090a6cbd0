// What happens to a stream while it plays: a flush with a seek, a lost device, a letterboxed picture and the
// logo's window after content starts.
#include <filesystem>
#include <fstream>

#include "platform/machine.h"
#include "player/authoring/icc_profile_writer.h"
#include "player/authoring/rpu_writer.h"
#include "tests/system/system_fixture.h"

namespace system_test {
namespace {

using picture_vectors::Scene;

void ExpectVectorPicture(const Pipeline::Result& frame, const Scene& scene) {
    ASSERT_EQ(frame.output, S_OK);
    const bool halfFloat = kOutputKinds[OutputIndex(scene.output)].format == DXGI_FORMAT_R16G16B16A16_FLOAT;
    for (const std::string& fault : PatchMismatches(frame.picture, scene.patches, halfFloat)) ADD_FAILURE() << fault;
}

// After a flush the stream goes on at other times, later or earlier than the last frame shown.
TEST_F(SystemTest, AfterAFlushFramesAtNewTimesShowTheirOwnMetadata) {
    const Scene& scene = FindScene("mmr-and-trims");
    const Scene& other = FindScene("within-range");
    ASSERT_EQ(scene.output, other.output) << "both scenes play to the same output";
    constexpr LONGLONG kSeconds = 10'000'000;
    const LONGLONG seeks[] = {30 * kSeconds, 2 * kSeconds};
    Pipeline pipeline = Start(scene);
    const Image image = PatchImage(scene.patches, MFVideoFormat_P010);
    LONGLONG pts = 0;
    for (int frame = 0; frame < 3; ++frame, pts += kFrameDuration) pipeline.Frame(pts, image, other.rpu);
    for (LONGLONG seek : seeks) {
        SCOPED_TRACE(::testing::Message() << "seek to " << seek);
        // A sample waits while the pipeline flushes: it goes, and so does the metadata queued before.
        ComPtr<IMFSample> waiting;
        ASSERT_EQ(MFCreateSample(&waiting), S_OK);
        ASSERT_EQ(pipeline.transform()->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0), S_OK);
        DWORD status = 0;
        ASSERT_EQ(pipeline.transform()->GetInputStatus(0, &status), S_OK);
        EXPECT_EQ(status, DWORD{MFT_INPUT_STATUS_ACCEPT_DATA});
        for (int frame = 0; frame < 2; ++frame) {
            const Pipeline::Result shown = pipeline.Frame(seek + frame * kFrameDuration, image, scene.rpu);
            ASSERT_EQ(shown.input, S_OK);
            EXPECT_EQ(shown.time, seek + frame * kFrameDuration);
            ExpectVectorPicture(shown, scene);
        }
        pipeline.Frame(seek + 2 * kFrameDuration, image, other.rpu);
    }
}

// A new device behind the pipeline's manager: everything is rebuilt on it and the picture is right again.
TEST_F(SystemTest, ANewDeviceRebuildsTheEngineAndThePictureIsRightAgain) {
    const Scene& scene = FindScene("bright-to-sdr");
    Pipeline pipeline = Start(scene);
    const Image image = PatchImage(scene.patches, MFVideoFormat_P010);
    ExpectVectorPicture(pipeline.Frame(0, image, scene.rpu), scene);
    pipeline.ReplaceDevice();
    // The frame that meets the new device was queued on the engine that went with the old one.
    const Pipeline::Result meeting = pipeline.Frame(kFrameDuration, image, scene.rpu);
    EXPECT_EQ(meeting.output, S_OK);
    for (LONGLONG pts = 2 * kFrameDuration; pts < 4 * kFrameDuration; pts += kFrameDuration) {
        const Pipeline::Result frame = pipeline.Frame(pts, image, scene.rpu);
        ExpectVectorPicture(frame, scene);
    }
}

// A flat grey picture in a PQ stream, with or without an active area in its metadata.
std::vector<uint8_t> GreyRpu(bool letterbox, uint32_t top, uint32_t bottom) {
    rpu_writer::Rpu rpu = rpu_writer::IdentityRpu();
    rpu_writer::DmPayload dm;
    if (letterbox) dm.blocks = {{5, {0, 0, top, bottom}}};
    rpu.dm = dm;
    return rpu_writer::Write(rpu);
}

bool Black(const Colour& c) {
    return c[0] == 0 && c[1] == 0 && c[2] == 0;
}

// The metadata's active area leaves black bars; the picture inside is the picture without them.
TEST_F(SystemTest, ActiveAreaInTheMetadataBlacksOutTheBarsOnly) {
    const Scene& scene = FindScene("within-range");
    constexpr uint32_t kBar = 8;
    std::vector<picture_vectors::Patch> grey(kPatchesPerRow * 2, {502, 512, 512, {}});
    const Image image = PatchImage(grey, MFVideoFormat_P010);
    ASSERT_EQ(image.height, 4 * kBar);

    Picture plain, boxed;
    for (bool letterbox : {false, true}) {
        Pipeline pipeline = Start(scene, true, MFVideoFormat_P010, &image);
        const std::vector<uint8_t> rpu = GreyRpu(letterbox, kBar, kBar);
        // The bars follow the size of the frame before, so the second frame is the first to show them.
        pipeline.Frame(0, image, rpu);
        const Pipeline::Result second = pipeline.Frame(kFrameDuration, image, rpu);
        ASSERT_EQ(second.output, S_OK);
        (letterbox ? boxed : plain) = second.picture;
    }
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(boxed.empty());
    int barPixels = 0, pictureDiffers = 0;
    for (UINT y = 0; y < image.height; ++y)
        for (UINT x = 0; x < image.width; ++x) {
            EXPECT_FALSE(Black(plain.at(x, y)));
            if (y < kBar || y >= image.height - kBar) {
                barPixels += Black(boxed.at(x, y));
            } else {
                pictureDiffers += boxed.at(x, y) != plain.at(x, y);
            }
        }
    EXPECT_EQ(barPixels, int(2 * kBar * image.width));
    EXPECT_EQ(pictureDiffers, 0);
}

// A panel profile that fits the described device, so that PQ output may show the logo.
void InstallPanelProfile() {
    icc_writer::Blob blob;
    blob.records = {{"Norvale*Spectrane Reference Tablet"}, {"Norvale(PQ)"}};
    const std::vector<uint8_t> bytes = icc_writer::WriteProfileWithBlob(icc_writer::WriteBlob(blob));
    const std::filesystem::path path =
        platform::machine::LinuxPath("C:\\Windows\\System32\\spool\\drivers\\color\\panel.icm");
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    platform::machine::DisplayColour colour = platform::machine::InternalDisplayColour();
    colour.profileFile = "panel.icm";
    platform::machine::SetInternalDisplayColour(colour);
}

// The logo shows from one second after content starts until six seconds after, counted in frame time.
TEST_F(SystemTest, LogoShowsForAWhileAfterContentStartsAndThenGoes) {
    const Scene& scene = FindScene("within-range");
    constexpr LONGLONG kQuarterSecond = 2'500'000;
    // Each frame counts its own duration before it is drawn: frame n (from 0) is drawn at n + 1 quarter seconds.
    constexpr int kFirstShown = 3, kFirstGone = 23, kFrames = 26;
    std::vector<picture_vectors::Patch> grey(kPatchesPerRow * 16, {502, 512, 512, {}});
    const Image image = PatchImage(grey, MFVideoFormat_P010);
    const std::vector<uint8_t> rpu = GreyRpu(false, 0, 0);

    DescribeDisplay(scene);
    InstallPanelProfile();
    Pipeline pipeline = NewPipeline();
    ASSERT_EQ(HandOverDisplay(pipeline), S_OK);
    ASSERT_EQ(pipeline.SetTypes(MFVideoFormat_P010, kPqOutput, image.width, image.height), S_OK);
    ASSERT_EQ(pipeline.HandOverManager(), S_OK);
    ASSERT_GE(Logged("start logo internal modelMatch type"), 1u);

    std::vector<bool> shown;
    Picture plain;
    for (int n = 0; n < kFrames; ++n) {
        const Pipeline::Result frame = pipeline.Frame(n * kQuarterSecond, image, rpu, kQuarterSecond);
        ASSERT_EQ(frame.output, S_OK);
        if (n == 0) plain = frame.picture;
        shown.push_back(LargestDifference(frame.picture, plain) > 0);
    }
    for (int n = 1; n < kFrames; ++n) EXPECT_EQ(shown[n], n >= kFirstShown && n < kFirstGone) << "frame " << n;
}

} // namespace
} // namespace system_test
