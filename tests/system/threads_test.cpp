// Transforms on threads of their own.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "tests/system/system_fixture.h"

namespace system_test {
namespace {

using picture_vectors::Scene;

// Two streams play at once, each on its own thread and device, to outputs of different kinds; each shows the
// picture of its own scene.
TEST_F(SystemTest, TwoTransformsOnTwoThreadsEachShowTheirOwnPicture) {
    const Scene& pq = FindScene("mmr-and-trims");
    const Scene& half = FindScene("gamma-source");
    // Each is handed the display of its own scene before both play.
    Pipeline first = Start(pq);
    Pipeline second = Start(half, false);

    constexpr int kFrames = 6;
    std::vector<std::string> faults[2];
    const auto play = [](Pipeline* pipeline, const Scene* scene, std::vector<std::string>* found) {
        const Image image = PatchImage(scene->patches, MFVideoFormat_P010);
        const bool halfFloat = kOutputKinds[OutputIndex(scene->output)].format == DXGI_FORMAT_R16G16B16A16_FLOAT;
        for (int n = 0; n < kFrames; ++n) {
            const Pipeline::Result frame = pipeline->Frame(n * kFrameDuration, image, scene->rpu);
            if (frame.output != S_OK) found->push_back("frame " + std::to_string(n) + " not drawn");
            for (const std::string& fault : PatchMismatches(frame.picture, scene->patches, halfFloat))
                found->push_back("frame " + std::to_string(n) + ": " + fault);
        }
    };
    std::thread a(play, &first, &pq, &faults[0]);
    std::thread b(play, &second, &half, &faults[1]);
    a.join();
    b.join();
    for (const auto& found : faults)
        for (const std::string& fault : found) ADD_FAILURE() << fault;
}

} // namespace
} // namespace system_test
