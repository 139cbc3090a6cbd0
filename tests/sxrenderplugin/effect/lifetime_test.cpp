// The transform may be released at any moment while other threads use its attribute store.
#include <atomic>
#include <thread>

#include "tests/support/plugin_fixture.h"

namespace plugin_test {
namespace {

const GUID kDisplayPath = platform_guid::Parse("39570660-4F1C-45D8-9B0D-0EF674853F3A");

using LifetimeTest = PluginTest;

TEST_F(LifetimeTest, AttributeStoreOutlivesTheTransformWhileAnotherThreadSetsValues) {
    ComPtr<IMFTransform> transform = Activate();
    ComPtr<IMFAttributes> attributes;
    ASSERT_EQ(transform->GetAttributes(&attributes), S_OK);
    ASSERT_EQ(transform->SetInputType(0, VideoType(MFVideoFormat_NV12, 320, 240).Get(), 0), S_OK);

    constexpr int kSets = 200;
    std::atomic<int> sets{0};
    std::thread setter([&] {
        for (int i = 0; i < kSets; ++i) {
            EXPECT_EQ(attributes->SetString(kDisplayPath, i % 2 ? L"\\\\?\\DISPLAY#1" : L""), S_OK);
            EXPECT_EQ(attributes->SetUINT32(MF_SA_MINIMUM_OUTPUT_SAMPLE_COUNT, static_cast<UINT32>(i)), S_OK);
            sets.fetch_add(1, std::memory_order_release);
        }
    });
    // The transform's own calls run alongside; it goes once the setter is under way.
    while (sets.load(std::memory_order_acquire) < kSets / 4) {
        MFT_INPUT_STREAM_INFO info{};
        EXPECT_EQ(transform->GetInputStreamInfo(0, &info), S_OK);
        EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0), S_OK);
    }
    transform.Reset();
    setter.join();

    // The store still answers once its transform has gone.
    EXPECT_EQ(MFGetAttributeUINT32(attributes.Get(), MF_SA_MINIMUM_OUTPUT_SAMPLE_COUNT, 0), UINT32{kSets - 1});
    EXPECT_EQ(attributes->SetString(kDisplayPath, L"\\\\?\\DISPLAY#2"), S_OK);
}

} // namespace
} // namespace plugin_test
