// Stream negotiation: the input and output types the transform takes, and what it records from them.
#include <functional>

#include <mferror.h>

#include "tests/support/plugin_fixture.h"

namespace plugin_test {
namespace {

using TypesTest = PluginTest;

// Negotiates types with a transform that has no device manager and checks what it accepts, offers
// and records. The input type comes first: its size and frame rate shape the output offers, and an
// output of another size is refused. A type passed with the test-only flag gets a verdict but is
// not stored. What is stored shows in the stream information and in the current type, which is the
// same object that was set.
TEST_F(TypesTest, InputTypesAreTakenByMajorTypeSubtypeAndFrame) {
    struct Case {
        const char* name;
        GUID subtype;
        UINT32 width, height;
        UINT32 interlace; // 0: none set
        HRESULT expected;
        // P010 takes 3 bytes a pixel over both planes, so 1920 x 1080 x 3 is 6220800; NV12 takes
        // one and a half, giving 3110400. It stays 0 after a refusal, as nothing was recorded.
        DWORD frameBytes; // of the stream information once set
    } cases[] = {
        {"P010 1080p", MFVideoFormat_P010, 1920, 1080, 0, S_OK, 6220800},
        {"NV12 1080p", MFVideoFormat_NV12, 1920, 1080, 0, S_OK, 3110400},
        {"NV12 progressive", MFVideoFormat_NV12, 1280, 720, MFVideoInterlace_Progressive, S_OK, 1382400},
        {"P010 largest texture", MFVideoFormat_P010, 16384, 16384, 0, S_OK, 805306368},
        {"P010 without a size", MFVideoFormat_P010, 0, 0, 0, MF_E_INVALIDMEDIATYPE, 0},
        {"P010 single upper field", MFVideoFormat_P010, 1920, 1080, MFVideoInterlace_FieldSingleUpper,
         MF_E_INVALIDMEDIATYPE, 0},
        {"P010 single lower field", MFVideoFormat_P010, 1920, 1080, MFVideoInterlace_FieldSingleLower,
         MF_E_INVALIDMEDIATYPE, 0},
        {"P010 wider than a texture", MFVideoFormat_P010, 16385, 1080, 0, MF_E_INVALIDMEDIATYPE, 0},
        {"NV12 taller than a texture", MFVideoFormat_NV12, 64, 0x10000000, 0, MF_E_INVALIDMEDIATYPE, 0},
        {"RGB is no input", MFVideoFormat_ARGB32, 1920, 1080, 0, MF_E_INVALIDMEDIATYPE, 0},
    };
    // The NV12 case 64 x 0x10000000 has 2^34 pixels, a product that wraps to 0 in 32 bits, so it
    // has to be refused by its height and not by its computed size.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IMFTransform> transform = Activate();
        ComPtr<IMFMediaType> type = VideoType(c.subtype, c.width, c.height);
        // Zero leaves the attribute off the type altogether, so those cases show that a missing
        // interlace mode is accepted.
        if (c.interlace) type->SetUINT32(MF_MT_INTERLACE_MODE, c.interlace);
        // The test-only call comes first and must give the same answer as the real one after it.
        EXPECT_EQ(transform->SetInputType(0, type.Get(), MFT_SET_TYPE_TEST_ONLY), c.expected);
        EXPECT_EQ(transform->SetInputType(0, type.Get(), 0), c.expected);
        MFT_INPUT_STREAM_INFO info{};
        ASSERT_EQ(transform->GetInputStreamInfo(0, &info), S_OK);
        EXPECT_EQ(info.cbSize, c.frameBytes);
        // The input flags are the same whether or not a type was accepted.
        EXPECT_EQ(info.dwFlags, DWORD{3});
        ComPtr<IMFMediaType> current;
        EXPECT_EQ(transform->GetInputCurrentType(0, &current), c.expected == S_OK ? S_OK : MF_E_TRANSFORM_TYPE_NOT_SET);
        // Compares pointers: the transform hands back the very object it was given, and leaves the
        // pointer null when nothing is set.
        EXPECT_EQ(current.Get(), c.expected == S_OK ? type.Get() : nullptr);
    }
}

// The stream and type methods bracket each call with an enter and a leave line, all but the two status methods.
TEST_F(TypesTest, StreamMethodsTraceTheirCallsExceptTheStatusOnes) {
    ComPtr<IMFTransform> transform = Activate();
    DWORD a = 0, b = 0, c = 0, d = 0;
    MFT_INPUT_STREAM_INFO input{};
    MFT_OUTPUT_STREAM_INFO output{};
    struct Row {
        const char* method; // as the line's function names it
        // The calls are stored and made later in the loop, so that the line count can be taken
        // just before each one. They capture the locals above by reference, so those must outlive
        // the table.
        std::function<HRESULT()> call;
        size_t lines; // enter and leave, or none
    };
    const Row rows[] = {
        {"CRendererEffect::GetStreamLimits: ", [&] { return transform->GetStreamLimits(&a, &b, &c, &d); }, 2},
        {"CRendererEffect::GetStreamCount: ", [&] { return transform->GetStreamCount(&a, &b); }, 2},
        {"CRendererEffect::GetInputStreamInfo: ", [&] { return transform->GetInputStreamInfo(0, &input); }, 2},
        {"CRendererEffect::GetOutputStreamInfo: ", [&] { return transform->GetOutputStreamInfo(0, &output); }, 2},
        {"CRendererEffect::GetInputStatus: ", [&] { return transform->GetInputStatus(0, &a); }, 0},
        {"CRendererEffect::GetOutputStatus: ", [&] { return transform->GetOutputStatus(&a); }, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        // Only the difference counts, because activation or earlier calls may have logged lines
        // under the same name.
        const size_t before = Logged(row.method);
        EXPECT_EQ(row.call(), S_OK);
        EXPECT_EQ(Logged(row.method) - before, row.lines);
    }
}

// The five output types in offer order, and their frame bytes at 3840x2160.
struct OutputEntry {
    const char* name;
    GUID subtype;
    UINT32 primaries, range, transfer;
    // 3840 x 2160 is 8294400 pixels: at 4 bytes each 33177600, at 8 bytes for half float 66355200.
    DWORD frameBytes;
};
constexpr UINT32 kWidth = 3840;
constexpr UINT32 kHeight = 2160;
// The position in this array is the index passed to GetOutputAvailableType, so the order is part
// of what is tested.
const OutputEntry kOutputs[] = {
    {"SDR 10-bit", MFVideoFormat_A2R10G10B10, 2, 1, 7, 33177600},
    {"linear half float", MFVideoFormat_A16B16G16R16F, 2, 1, 1, 66355200},
    {"PQ 10-bit", MFVideoFormat_A2R10G10B10, 9, 1, 15, 33177600},
    {"SDR 8-bit", MFVideoFormat_ARGB32, 2, 1, 7, 33177600},
    {"relative linear half float", MFVideoFormat_A16B16G16R16F, 2, 1, 17, 66355200},
};

// Walks through the offers on one transform, setting each in turn; every new output type replaces
// the last without the input being set again.
TEST_F(TypesTest, EachOutputTypeIsOfferedOverTheInputAndRecordedBeforeAnyDevice) {
    ComPtr<IMFTransform> transform = Activate();
    ComPtr<IMFMediaType> input = VideoType(MFVideoFormat_P010, kWidth, kHeight);
    // A fractional rate, to show that the offers carry the numerator and denominator over exactly.
    MFSetAttributeRatio(input.Get(), MF_MT_FRAME_RATE, 24000, 1001);
    ASSERT_EQ(transform->SetInputType(0, input.Get(), 0), S_OK);

    for (DWORD index = 0; index < std::size(kOutputs); ++index) {
        const OutputEntry& entry = kOutputs[index];
        SCOPED_TRACE(entry.name);
        ComPtr<IMFMediaType> offer;
        ASSERT_EQ(transform->GetOutputAvailableType(0, index, &offer), S_OK);
        GUID subtype{};
        offer->GetGUID(MF_MT_SUBTYPE, &subtype);
        EXPECT_EQ(subtype, entry.subtype);
        // The default of 0 appears in no entry of the table, so a missing attribute fails the
        // comparison instead of passing unseen.
        EXPECT_EQ(MFGetAttributeUINT32(offer.Get(), MF_MT_VIDEO_PRIMARIES, 0), entry.primaries);
        EXPECT_EQ(MFGetAttributeUINT32(offer.Get(), MF_MT_VIDEO_NOMINAL_RANGE, 0), entry.range);
        EXPECT_EQ(MFGetAttributeUINT32(offer.Get(), MF_MT_TRANSFER_FUNCTION, 0), entry.transfer);
        UINT32 width = 0, height = 0, numerator = 0, denominator = 0;
        EXPECT_EQ(MFGetAttributeSize(offer.Get(), MF_MT_FRAME_SIZE, &width, &height), S_OK);
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        MFGetAttributeRatio(offer.Get(), MF_MT_FRAME_RATE, &numerator, &denominator);
        EXPECT_EQ(numerator, 24000u);
        EXPECT_EQ(denominator, 1001u);

        // The pipeline's order: types first, device later. The stream is described at once.
        ASSERT_EQ(transform->SetOutputType(0, offer.Get(), 0), S_OK);
        MFT_OUTPUT_STREAM_INFO info{};
        ASSERT_EQ(transform->GetOutputStreamInfo(0, &info), S_OK);
        EXPECT_EQ(info.cbSize, entry.frameBytes);
        // No manager has been given, so the transform does not claim to provide its own samples.
        EXPECT_EQ(info.dwFlags, DWORD{7});
        ComPtr<IMFMediaType> current;
        ASSERT_EQ(transform->GetOutputCurrentType(0, &current), S_OK);
        EXPECT_EQ(current.Get(), offer.Get());
    }
    ComPtr<IMFMediaType> none;
    // The offers have indexes 0 to 4, so 5 is the first beyond the end; for inputs it is 2. A
    // wrong stream number gives a different error, even with a valid index.
    EXPECT_EQ(transform->GetOutputAvailableType(0, 5, &none), MF_E_NO_MORE_TYPES);
    EXPECT_EQ(transform->GetInputAvailableType(0, 2, &none), MF_E_NO_MORE_TYPES);
    EXPECT_EQ(transform->GetOutputAvailableType(1, 0, &none), MF_E_INVALIDSTREAMNUMBER);
}

// Checks refusals in order: before any input, then on grounds of size, subtype and colour, then
// for bad call arguments.
TEST_F(TypesTest, OutputTypesThatDisagreeWithEveryEntryOrTheInputAreRefused) {
    ComPtr<IMFTransform> transform = Activate();
    ComPtr<IMFMediaType> output = VideoType(MFVideoFormat_A2R10G10B10, 1920, 1080);
    // Before any input only a 0x0 output has the input's size.
    EXPECT_EQ(transform->SetOutputType(0, output.Get(), 0), MF_E_INVALIDMEDIATYPE);
    EXPECT_EQ(Logged("SetOutputType Different size 1920x1080"), 1u);
    // From here on the input is 1920x1080, so the cases of that size are judged on subtype and
    // colour alone.
    ASSERT_EQ(transform->SetInputType(0, VideoType(MFVideoFormat_NV12, 1920, 1080).Get(), 0), S_OK);

    struct Case {
        const char* name;
        GUID subtype;
        UINT32 width, height;
        int primaries, transfer; // -1: not set
        HRESULT expected;
    } cases[] = {
        {"10-bit, nothing stated", MFVideoFormat_A2R10G10B10, 1920, 1080, -1, -1, S_OK},
        {"PQ over BT.2020", MFVideoFormat_A2R10G10B10, 1920, 1080, 9, 15, S_OK},
        {"PQ over BT.709", MFVideoFormat_A2R10G10B10, 1920, 1080, 2, 15, MF_E_INVALIDMEDIATYPE},
        {"8-bit PQ", MFVideoFormat_ARGB32, 1920, 1080, -1, 15, MF_E_INVALIDMEDIATYPE},
        {"another size", MFVideoFormat_ARGB32, 1280, 720, -1, -1, MF_E_INVALIDMEDIATYPE},
        {"YUV out", MFVideoFormat_NV12, 1920, 1080, -1, -1, MF_E_INVALIDMEDIATYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IMFMediaType> type = VideoType(c.subtype, c.width, c.height);
        // An attribute that is not stated is left off the type, which is how the first case shows
        // that silence on colour matches an entry.
        if (c.primaries >= 0) type->SetUINT32(MF_MT_VIDEO_PRIMARIES, static_cast<UINT32>(c.primaries));
        if (c.transfer >= 0) type->SetUINT32(MF_MT_TRANSFER_FUNCTION, static_cast<UINT32>(c.transfer));
        // Test-only, so an accepted case leaves nothing behind to affect the next.
        EXPECT_EQ(transform->SetOutputType(0, type.Get(), MFT_SET_TYPE_TEST_ONLY), c.expected);
    }
    // Three of the four refusals match no entry: PQ over BT.709, 8-bit PQ and YUV. The wrong size
    // is turned away by a separate check, as is the attempt before any input, and neither logs
    // this line.
    EXPECT_EQ(Logged("CheckTypeValid NumValidTypes=5 return false"), 3u);
    // The test-only flag is 1, so 2 is an unknown flag and is an invalid argument, whatever the
    // type.
    EXPECT_EQ(transform->SetOutputType(0, output.Get(), 2), E_INVALIDARG);
    EXPECT_EQ(transform->SetOutputType(1, output.Get(), 0), MF_E_INVALIDSTREAMNUMBER);
    // A test leaves nothing set.
    ComPtr<IMFMediaType> current;
    EXPECT_EQ(transform->GetOutputCurrentType(0, &current), MF_E_TRANSFORM_TYPE_NOT_SET);
}

} // namespace
} // namespace plugin_test
