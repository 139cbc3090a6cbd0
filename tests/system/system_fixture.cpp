/*
 * Sends single frames through the plug-in's Media Foundation transform and reads what it draws
 * back as floating-point colours, so that tests can judge pixels whatever the output format. Test
 * images are grids of flat patches, and each frame carries its metadata as an attribute on the
 * input sample. A pipeline takes the display first, then the types, then the device manager.
 * Holding a manager switches both input and output from plain memory to textures. Around each
 * test, the fixture sets up a fresh home directory and resets the machine's display and light
 * sensor.
 */
#include "tests/system/system_fixture.h"

#include "tests/support/test_home.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/machine.h"

namespace system_test {

namespace machine = platform::machine;
using picture_vectors::Patch;
using picture_vectors::Scene;

namespace {

constexpr UINT kTenBitShift = 6; // P010 keeps its ten bits at the top of each 16-bit word
// Ten-bit codes lose their two lowest bits on the way to eight: 500 becomes 125 exactly, and 502
// becomes 125 too. EightBitPatches keeps just the patches that lose nothing.
constexpr UINT kEightBitDivisor = 4;

// IEEE 754 binary16 to binary32.
float HalfToFloat(uint16_t half) {
    const int sign = half >> 15 ? -1 : 1;
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    // Zero and the subnormals have no implied leading bit, so the mantissa counts steps of 2^-24.
    if (exponent == 0) return sign * std::ldexp(float(mantissa), -24);
    if (exponent == 31) return mantissa ? NAN : sign * INFINITY;
    // Adding 1024 restores the implied leading bit; 25 is the exponent bias of 15 plus the ten
    // mantissa bits. For 0x3C00 the exponent is 15 and the mantissa 0, which gives 1024 * 2^-10 =
    // 1.
    return sign * std::ldexp(float(mantissa + 1024), exponent - 25);
}

UINT BytesPerPixel(DXGI_FORMAT format) {
    return format == DXGI_FORMAT_R16G16B16A16_FLOAT ? 8 : 4;
}

Colour Decode(DXGI_FORMAT format, const uint8_t* pixel) {
    switch (format) {
    case DXGI_FORMAT_R10G10B10A2_UNORM: {
        uint32_t word;
        std::memcpy(&word, pixel, sizeof word);
        constexpr float kMax = 1023.0f;
        // Red sits in the lowest ten bits, then green, then blue; the two alpha bits at the top
        // are dropped.
        return {float(word & 0x3FF) / kMax, float((word >> 10) & 0x3FF) / kMax, float((word >> 20) & 0x3FF) / kMax};
    }
    case DXGI_FORMAT_R16G16B16A16_FLOAT: {
        uint16_t halves[4];
        std::memcpy(halves, pixel, sizeof halves);
        return {HalfToFloat(halves[0]), HalfToFloat(halves[1]), HalfToFloat(halves[2])};
    }
    default: // B8G8R8A8
        // Blue comes first in memory, so the indices run backwards to return red, green, blue as
        // the other formats do.
        return {float(pixel[2]) / 255.0f, float(pixel[1]) / 255.0f, float(pixel[0]) / 255.0f};
    }
}

// The pitch is the distance in bytes between row starts. A mapped texture may pad its rows, so it
// can exceed the width times the pixel size.
Picture DecodeRows(DXGI_FORMAT format, UINT width, UINT height, const uint8_t* data, size_t pitch) {
    Picture picture{width, height, {}};
    picture.pixels.reserve(size_t{width} * height);
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x)
            picture.pixels.push_back(Decode(format, data + y * pitch + size_t{x} * BytesPerPixel(format)));
    return picture;
}

ComPtr<IMFMediaBuffer> MemoryBuffer(const std::vector<uint8_t>& bytes) {
    ComPtr<IMFMediaBuffer> buffer;
    EXPECT_EQ(MFCreateMemoryBuffer(static_cast<DWORD>(bytes.size()), &buffer), S_OK);
    BYTE* data = nullptr;
    buffer->Lock(&data, nullptr, nullptr);
    std::memcpy(data, bytes.data(), bytes.size());
    buffer->Unlock();
    // A new memory buffer reports a current length of 0 whatever its capacity; without this call a
    // reader would find it empty.
    buffer->SetCurrentLength(static_cast<DWORD>(bytes.size()));
    return buffer;
}

// Where a sample carries its RPUs, each in a small sample of its own after a three-byte header.
constexpr GUID kRpuAttribute = platform_guid::Parse("424C754C-97C8-48D6-8777-FC41F7B60879");
constexpr uint8_t kRpuHeader[] = {0x00, 0x00, 0x01};

// A failed ASSERT here leaves this function only, so Frame still sends the sample, without the
// attribute. The samples and the collection take their own references, which lets the local
// pointers go at the end of each scope.
void AttachRpus(IMFSample* sample, const std::vector<AttachedRpu>& rpus) {
    ComPtr<IMFCollection> collection;
    ASSERT_EQ(MFCreateCollection(&collection), S_OK);
    for (const AttachedRpu& attached : rpus) {
        std::vector<uint8_t> bytes(std::begin(kRpuHeader), std::end(kRpuHeader));
        bytes.insert(bytes.end(), attached.rpu.begin(), attached.rpu.end());
        ComPtr<IMFSample> element;
        ASSERT_EQ(MFCreateSample(&element), S_OK);
        element->SetSampleTime(attached.pts);
        element->AddBuffer(MemoryBuffer(bytes).Get());
        collection->AddElement(element.Get());
    }
    sample->SetUnknown(kRpuAttribute, collection.Get());
}

ComPtr<ID3D11Device> NewDevice() {
    ComPtr<ID3D11Device> device;
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                                nullptr, nullptr),
              S_OK);
    return device;
}

} // namespace

int OutputIndex(const std::string& name) {
    for (size_t i = 0; i < std::size(kOutputKinds); ++i)
        if (name == kOutputKinds[i].name) return static_cast<int>(i);
    // Start reports a negative index as a failure and goes on with output 0.
    return -1;
}

const std::vector<Scene>& Scenes() {
    // The scenes are loaded once, at the first call. Errors in the data file are therefore
    // reported in the test that happens to ask first, and not again in later tests of the same
    // run.
    static const std::vector<Scene> scenes = [] {
        std::vector<std::string> errors;
        std::vector<Scene> loaded = picture_vectors::Load(std::string(SPX_TEST_DATA_DIR) + "/pictures.txt", &errors);
        for (const std::string& error : errors) ADD_FAILURE() << "pictures.txt: " << error;
        return loaded;
    }();
    return scenes;
}

const Scene& FindScene(const std::string& name) {
    for (const Scene& scene : Scenes())
        if (scene.name == name) return scene;
    ADD_FAILURE() << "no scene " << name;
    // The caller needs a reference that outlives the call, so an unknown name yields a static
    // empty scene; the failure is already recorded.
    static const Scene none;
    return none;
}

// Builds a P010 or NV12 image: a full luma plane, then a half-height plane of interleaved U and V.
// Patches fill the grid left to right, top to bottom. A partly filled last row still gets its full
// height, its unused cells keep code 0, and an empty list gives one row of zeros.
Image PatchImage(const std::vector<Patch>& patches, const GUID& subtype) {
    const bool tenBit = subtype == MFVideoFormat_P010;
    const UINT rows = static_cast<UINT>((patches.size() + kPatchesPerRow - 1) / kPatchesPerRow);
    Image image{subtype, kPatchesPerRow * kPatchSide, std::max(rows, 1u) * kPatchSide, {}};
    const size_t sampleBytes = tenBit ? 2 : 1;
    const size_t luma = size_t{image.width} * image.height;
    // One U and one V sample serve each block of two by two pixels, which adds half as many
    // samples again as the luma plane has.
    image.bytes.assign((luma + luma / 2) * sampleBytes, 0);
    const auto put = [&](size_t index, uint16_t code) {
        if (tenBit) {
            const uint16_t word = static_cast<uint16_t>(code << kTenBitShift);
            std::memcpy(&image.bytes[index * 2], &word, 2);
        } else {
            image.bytes[index] = static_cast<uint8_t>(code / kEightBitDivisor);
        }
    };
    for (size_t i = 0; i < patches.size(); ++i) {
        const UINT left = UINT(i % kPatchesPerRow) * kPatchSide, top = UINT(i / kPatchesPerRow) * kPatchSide;
        for (UINT y = top; y < top + kPatchSide; ++y)
            for (UINT x = left; x < left + kPatchSide; ++x) put(size_t{y} * image.width + x, patches[i].y);
        for (UINT y = top / 2; y < (top + kPatchSide) / 2; ++y)
            for (UINT x = left / 2; x < (left + kPatchSide) / 2; ++x) {
                // A chroma row holds width / 2 pairs, which is again width samples, so it has the
                // same stride as a luma row. The pair for chroma column x starts at 2 * x: column
                // 3 uses samples 6 and 7.
                const size_t at = luma + size_t{y} * image.width + size_t{x} * 2;
                put(at, patches[i].u);
                put(at + 1, patches[i].v);
            }
    }
    return image;
}

// Returns one line for each patch outside its tolerance, naming its codes, the wanted colour and
// the worst pixel found. An empty result means a match, so a missing picture must return a fault
// of its own. The patches must be those, in the same order, that PatchImage laid out.
std::vector<std::string> PatchMismatches(const Picture& picture, const std::vector<Patch>& patches, bool halfFloat) {
    std::vector<std::string> faults;
    if (picture.empty()) return {"no picture"};
    for (size_t i = 0; i < patches.size(); ++i) {
        const UINT left = UINT(i % kPatchesPerRow) * kPatchSide, top = UINT(i / kPatchesPerRow) * kPatchSide;
        const Patch& patch = patches[i];
        float worst = 0;
        Colour worstColour{};
        // The outer kPatchEdge pixels of a patch are left out, so pixels that border on another
        // colour do not count.
        for (UINT y = top + kPatchEdge; y < top + kPatchSide - kPatchEdge; ++y)
            for (UINT x = left + kPatchEdge; x < left + kPatchSide - kPatchEdge; ++x) {
                const Colour& got = picture.at(x, y);
                float apart = 0;
                for (int k = 0; k < 3; ++k) apart = std::max(apart, std::fabs(got[k] - patch.rgb[k]));
                // Equal distances also replace the worst colour, so even a patch that matches
                // exactly records a pixel that was really read.
                if (!(apart < worst)) worst = apart, worstColour = got;
            }
        if (!(worst <= picture_vectors::Tolerance(patch, halfFloat))) {
            std::ostringstream text;
            text << "patch " << patch.y << " " << patch.u << " " << patch.v << ": want " << patch.rgb[0] << " "
                 << patch.rgb[1] << " " << patch.rgb[2] << ", got " << worstColour[0] << " " << worstColour[1] << " "
                 << worstColour[2];
            faults.push_back(text.str());
        }
    }
    return faults;
}

float LargestDifference(const Picture& a, const Picture& b) {
    // Pictures of different sizes count as infinitely far apart, which fails any check for
    // likeness instead of comparing unrelated pixels.
    if (a.width != b.width || a.height != b.height) return INFINITY;
    float worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(a.pixels[i][k] - b.pixels[i][k]));
    return worst;
}

std::vector<Patch> EightBitPatches(const std::vector<Patch>& patches) {
    std::vector<Patch> exact;
    for (const Patch& p : patches)
        if (p.y % kEightBitDivisor == 0 && p.u % kEightBitDivisor == 0 && p.v % kEightBitDivisor == 0)
            exact.push_back(p);
    return exact;
}

// The size and format are kept because Frame sizes its memory output by them and the readers
// decode by them. The input type goes first, since a transform's output types generally depend on
// it. The same index picks the format in kOutputKinds and the type that the transform offers, so
// both lists must keep one order.
HRESULT Pipeline::SetTypes(const GUID& inputSubtype, DWORD outputIndex, UINT width, UINT height) {
    m_width = width;
    m_height = height;
    m_outputFormat = kOutputKinds[outputIndex].format;
    ComPtr<IMFMediaType> input = plugin_test::VideoType(inputSubtype, width, height);
    MFSetAttributeRatio(input.Get(), MF_MT_FRAME_RATE, 24, 1);
    HRESULT hr = m_transform->SetInputType(0, input.Get(), 0);
    if (FAILED(hr)) return hr;
    ComPtr<IMFMediaType> output;
    hr = m_transform->GetOutputAvailableType(0, outputIndex, &output);
    if (FAILED(hr)) return hr;
    return m_transform->SetOutputType(0, output.Get(), 0);
}

HRESULT Pipeline::HandOverDisplay() {
    m_display.Reset();
    // Attach takes over the reference that comes with the new object without adding another;
    // m_display then keeps the display information alive for the pipeline.
    m_display.Attach(machine::NewDisplayInformation());
    ComPtr<IMFVideoProcessorControl3> control;
    HRESULT hr = m_transform.As(&control);
    return SUCCEEDED(hr) ? control->SetOutputDevice(m_display.Get()) : hr;
}

// ResetDevice accepts only the token that came with the manager, so m_token is kept for
// ReplaceDevice. Once m_manager is set, InputBuffer and Frame work with textures.
HRESULT Pipeline::HandOverManager() {
    m_device = NewDevice();
    HRESULT hr = MFCreateDXGIDeviceManager(&m_token, &m_manager);
    if (SUCCEEDED(hr)) hr = m_manager->ResetDevice(m_device.Get(), m_token);
    if (SUCCEEDED(hr))
        hr = m_transform->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER, reinterpret_cast<ULONG_PTR>(m_manager.Get()));
    return hr;
}

// The manager stays the same and the transform gets no message: it has to notice the new device
// through the manager. HandOverManager must have run before. Later input textures are created on
// the new device.
void Pipeline::ReplaceDevice() {
    m_device = NewDevice();
    EXPECT_EQ(m_manager->ResetDevice(m_device.Get(), m_token), S_OK);
}

ComPtr<IMFMediaBuffer> Pipeline::InputBuffer(const Image& image) {
    if (!m_manager) return MemoryBuffer(image.bytes);
    const bool tenBit = image.subtype == MFVideoFormat_P010;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = image.width;
    desc.Height = image.height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = tenBit ? DXGI_FORMAT_P010 : DXGI_FORMAT_NV12;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // The pitch is that of a luma row, two bytes a sample for P010. Direct3D expects the chroma
    // plane straight after the luma plane with the same pitch, just as PatchImage lays it out.
    const D3D11_SUBRESOURCE_DATA initial{image.bytes.data(), image.width * (tenBit ? 2u : 1u), 0};
    ComPtr<ID3D11Texture2D> texture;
    EXPECT_EQ(m_device->CreateTexture2D(&desc, &initial, &texture), S_OK);
    ComPtr<IMFMediaBuffer> buffer;
    EXPECT_EQ(MFCreateDXGISurfaceBuffer(__uuidof(ID3D11Texture2D), texture.Get(), 0, FALSE, &buffer), S_OK);
    return buffer;
}

// Feeds one sample and asks for one output at once. The output is requested even if the input was
// refused, and both results are returned for the test to judge. The time and picture are filled in
// only when an output sample came back with success.
Pipeline::Result Pipeline::Frame(LONGLONG pts, const Image& image, const std::vector<AttachedRpu>& rpus,
                                 LONGLONG duration) {
    Result result;
    ComPtr<IMFSample> sample;
    EXPECT_EQ(MFCreateSample(&sample), S_OK);
    sample->AddBuffer(InputBuffer(image).Get());
    sample->SetSampleTime(pts);
    sample->SetSampleDuration(duration);
    if (!rpus.empty()) AttachRpus(sample.Get(), rpus);
    result.input = m_transform->ProcessInput(0, sample.Get(), 0);

    MFT_OUTPUT_DATA_BUFFER buffer{};
    ComPtr<IMFSample> output;
    // Without a manager the caller must bring the output sample, sized for one tightly packed
    // frame. With one, pSample stays null and the transform supplies a sample.
    if (!m_manager) {
        EXPECT_EQ(MFCreateSample(&output), S_OK);
        const size_t bytes = size_t{m_width} * m_height * BytesPerPixel(m_outputFormat);
        output->AddBuffer(MemoryBuffer(std::vector<uint8_t>(bytes, 0)).Get());
        buffer.pSample = output.Get();
    }
    DWORD status = 0;
    result.output = m_transform->ProcessOutput(0, 1, &buffer, &status);
    if (m_manager) output.Attach(buffer.pSample); // the allocator's sample, now the caller's
    if (FAILED(result.output) || !output) return result;
    output->GetSampleTime(&result.time);
    ComPtr<IMFMediaBuffer> written;
    EXPECT_EQ(output->GetBufferByIndex(0, &written), S_OK);
    if (written) result.picture = m_manager ? ReadTexture(written.Get()) : ReadMemory(written.Get());
    return result;
}

Picture Pipeline::ReadMemory(IMFMediaBuffer* buffer) const {
    BYTE* data = nullptr;
    DWORD length = 0;
    EXPECT_EQ(buffer->Lock(&data, nullptr, &length), S_OK);
    Picture picture;
    // A buffer too short for a whole frame is not decoded; the picture stays empty, and
    // PatchMismatches then reports that there is none.
    if (length >= size_t{m_width} * m_height * BytesPerPixel(m_outputFormat))
        picture = DecodeRows(m_outputFormat, m_width, m_height, data, size_t{m_width} * BytesPerPixel(m_outputFormat));
    buffer->Unlock();
    return picture;
}

// The processor cannot map the output texture directly, so its contents are first copied to a
// staging texture. The copy is made on the device that owns the texture, since both ends of a copy
// must belong to the same device.
Picture Pipeline::ReadTexture(IMFMediaBuffer* buffer) const {
    ComPtr<IMFDXGIBuffer> dxgi;
    ComPtr<ID3D11Texture2D> texture;
    UINT subresource = 0;
    if (FAILED(buffer->QueryInterface(IID_PPV_ARGS(&dxgi))) || FAILED(dxgi->GetResource(IID_PPV_ARGS(&texture))))
        return {};
    dxgi->GetSubresourceIndex(&subresource);
    ComPtr<ID3D11Device> owner;
    texture->GetDevice(&owner);
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    EXPECT_EQ(desc.Format, m_outputFormat);
    // The output may be one slice of a texture array. The staging texture needs a single slice,
    // and the copy takes just the slice named by the subresource index.
    desc.ArraySize = 1;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ComPtr<ID3D11Texture2D> staging;
    EXPECT_EQ(owner->CreateTexture2D(&desc, nullptr, &staging), S_OK);
    ComPtr<ID3D11DeviceContext> context;
    owner->GetImmediateContext(&context);
    context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, texture.Get(), subresource, nullptr);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Map with no flags waits until the copy has finished. The mapped pointer is valid only until
    // Unmap, so the rows are decoded in between.
    EXPECT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    Picture picture =
        DecodeRows(m_outputFormat, m_width, m_height, static_cast<const uint8_t*>(mapped.pData), mapped.RowPitch);
    context->Unmap(staging.Get(), 0);
    return picture;
}

void SystemTest::SetUp() {
    static const std::string base = test_home::Base();
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string own = base + "/" + test->test_suite_name() + "." + test->name();
    // Names of parameterised tests contain slashes, which would make nested directories. They are
    // replaced after the base path only: "Suite/Case.Name/0" becomes "Suite_Case.Name_0".
    std::replace(own.begin() + static_cast<std::ptrdiff_t>(base.size()) + 1, own.end(), '/', '_');
    // Settings and logs left by an earlier run would change what this test sees or counts.
    std::filesystem::remove_all(own);
    std::filesystem::create_directories(own);
    setenv("SPECTRANE_HOME", own.c_str(), 1);
    machine::Os() = {};
    machine::LightSensor none;
    none.present = false;
    machine::SetAmbientLightSensor(none);
    // This comes last, so that whatever the base class starts already finds the new home and the
    // reset machine.
    PluginTest::SetUp();
}

void SystemTest::TearDown() {
    PluginTest::TearDown();
    machine::SetInternalDisplayColour({});
    machine::SetAmbientLightSensor({});
    // A test may end with the clock stopped, and the next test's timed waits would then not run
    // out by themselves.
    if (machine::ClockStopped()) machine::StartClock();
}

// The description is built from defaults and replaces the current one whole, including any profile
// file named in it. A test that adds a profile to the description must do so after this call.
void SystemTest::DescribeDisplay(const Scene& scene) {
    machine::DisplayColour colour;
    colour.maxLuminance = scene.peak;
    colour.minLuminance = scene.minimum;
    std::copy(scene.primaries.begin(), scene.primaries.end(), colour.primaries);
    machine::SetInternalDisplayColour(colour);
}

Pipeline SystemTest::Start(const Scene& scene, bool withManager, const GUID& subtype, const Image* frames) {
    DescribeDisplay(scene);
    Pipeline pipeline = NewPipeline();
    const int output = OutputIndex(scene.output);
    EXPECT_GE(output, 0) << scene.output;
    // The given frames matter only for their size; nothing is played here.
    const Image image = frames ? *frames : PatchImage(scene.patches, subtype);
    EXPECT_EQ(HandOverDisplay(pipeline), S_OK);
    // An unknown output has already failed the test; the clamp keeps -1 from turning into a huge
    // index into kOutputKinds.
    EXPECT_EQ(pipeline.SetTypes(subtype, static_cast<DWORD>(std::max(output, 0)), image.width, image.height), S_OK);
    if (withManager) {
        EXPECT_EQ(pipeline.HandOverManager(), S_OK);
    }
    return pipeline;
}

HRESULT SystemTest::HandOverDisplay(Pipeline& pipeline) {
    // Counted before the hand-over, so that a line from an earlier profile search cannot pass for
    // this one's.
    const size_t before = Logged(kProfileReadDone);
    machine::StopClock();
    // Without the companion's panel identity the profile search waits for it, on the machine's clock, before it
    // tries the fallback files: let that time pass at once. The search may run on this very thread, inside the
    // hand-over, when the profile's operation has finished before its handler is set; so the clock is moved
    // from a thread of its own, which sleeps until the next machine event (a wait begins or ends, a line is
    // logged) between its looks.
    std::thread mover([this, before] {
        test_wait::NextMachineEvent nextEvent;
        (void)test_wait::WaitFor(
            "the colour profile is read", [&] { return Logged(kProfileReadDone) > before; },
            [&] {
                // The clock moves only while something is waiting on it. A wait that began after
                // the move would count from the later time and still have its full length ahead.
                if (machine::BlockedWaits() > 0) machine::AdvanceClock(kPanelIdentityWait);
                nextEvent();
            });
    });
    const HRESULT hr = pipeline.HandOverDisplay();
    // The mover must finish before the clock starts again, or it could still be advancing it. Its
    // own result is dropped, so the count is checked once more below.
    mover.join();
    machine::StartClock();
    EXPECT_GT(Logged(kProfileReadDone), before) << "the colour profile was never read";
    return hr;
}

::testing::AssertionResult SystemTest::WaitForLog(const std::string& text, size_t times) const {
    // The count is a minimum and includes lines logged before the call; to wait for a new line,
    // ask for one more than Logged gives now.
    return test_wait::WaitFor("the log shows \"" + text + "\" " + std::to_string(times) + " times",
                              [&] { return Logged(text) >= times; });
}

} // namespace system_test
