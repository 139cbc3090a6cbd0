#pragma once

// The built plug-in driven as the video pipeline drives it: loaded through its exports, given a display, types
// and (or not) a device manager, and fed frames of flat patches with their RPUs from time 0. The machine is
// described only through the platform's machine header.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <d3d11.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mftransform.h>
#include <wrl/client.h>

#include "tests/support/picture_vectors.h"
#include "tests/support/plugin_fixture.h"
#include "tests/support/wait.h"

namespace system_test {

using Microsoft::WRL::ComPtr;
using Colour = std::array<float, 3>;

// The effect's output types in its offer order, by the names the vectors give them.
struct OutputKind {
    const char* name;
    DXGI_FORMAT format;
};
constexpr OutputKind kOutputKinds[] = {
    {"sdr10", DXGI_FORMAT_R10G10B10A2_UNORM},          {"half", DXGI_FORMAT_R16G16B16A16_FLOAT},
    {"pq10", DXGI_FORMAT_R10G10B10A2_UNORM},           {"sdr8", DXGI_FORMAT_B8G8R8A8_UNORM},
    {"half-relative", DXGI_FORMAT_R16G16B16A16_FLOAT},
};
constexpr DWORD kPqOutput = 2;
// The offer index of the kind; -1 for a name that is none of them.
int OutputIndex(const std::string& name);

const std::vector<picture_vectors::Scene>& Scenes();
const picture_vectors::Scene& FindScene(const std::string& name);

// Each patch fills a square of this many pixels, so that chroma, which covers two by two pixels, is flat over
// its inner part; the outer kPatchEdge pixels are left out of every comparison.
constexpr UINT kPatchSide = 16, kPatchesPerRow = 32, kPatchEdge = 4;
constexpr LONGLONG kFrameDuration = 416'666; // 24 frames a second, in 100 ns

// A 4:2:0 frame: the luma plane, then the interleaved chroma plane, rows packed.
struct Image {
    GUID subtype = MFVideoFormat_P010;
    UINT width = 0, height = 0;
    std::vector<uint8_t> bytes;
};
// The patches in rows of kPatchesPerRow; in NV12 each code is the 10-bit code divided by 4.
Image PatchImage(const std::vector<picture_vectors::Patch>& patches, const GUID& subtype);

// A drawn output frame as colours with 1.0 as full scale, rows top down.
struct Picture {
    UINT width = 0, height = 0;
    std::vector<Colour> pixels;
    bool empty() const { return pixels.empty(); }
    const Colour& at(UINT x, UINT y) const { return pixels[size_t{y} * width + x]; }
};

// Every pixel of each patch's inner part against the expected colour, within the vectors' tolerance; one
// message per patch that strays.
std::vector<std::string> PatchMismatches(const Picture& picture, const std::vector<picture_vectors::Patch>& patches,
                                         bool halfFloat);
// Largest channel difference between two pictures of the same size.
float LargestDifference(const Picture& a, const Picture& b);

// The patches of a scene that an 8-bit source carries exactly: every code a multiple of 4.
std::vector<picture_vectors::Patch> EightBitPatches(const std::vector<picture_vectors::Patch>& patches);

// An RPU from the scene's payload, as the pipeline attaches it to a sample.
struct AttachedRpu {
    LONGLONG pts;
    std::vector<uint8_t> rpu; // from rpu_type on
};

// One transform as the pipeline drives it.
class Pipeline {
public:
    explicit Pipeline(ComPtr<IMFTransform> transform) : m_transform(std::move(transform)) {}

    IMFTransform* transform() const { return m_transform.Get(); }
    HRESULT SetTypes(const GUID& inputSubtype, DWORD outputIndex, UINT width, UINT height);
    // The display information of the internal panel, kept for as long as the transform plays to it.
    HRESULT HandOverDisplay();
    // A device manager over a new device of the machine.
    HRESULT HandOverManager();
    // The device behind the manager is replaced, as when the old one was lost.
    void ReplaceDevice();
    ID3D11Device* device() const { return m_device.Get(); }

    struct Result {
        HRESULT input = E_FAIL, output = E_FAIL;
        LONGLONG time = -1;
        Picture picture;
    };
    // One frame through both methods: a texture of the manager's device and an output sample from the
    // transform's allocator while a manager is held; plain memory buffers in and out otherwise.
    Result Frame(LONGLONG pts, const Image& image, const std::vector<AttachedRpu>& rpus,
                 LONGLONG duration = kFrameDuration);
    // The frame of the image with the RPU attached at its own time.
    Result Frame(LONGLONG pts, const Image& image, const std::vector<uint8_t>& rpu,
                 LONGLONG duration = kFrameDuration) {
        return Frame(pts, image, std::vector<AttachedRpu>{{pts, rpu}}, duration);
    }

private:
    ComPtr<IMFMediaBuffer> InputBuffer(const Image& image);
    Picture ReadTexture(IMFMediaBuffer* buffer) const;
    Picture ReadMemory(IMFMediaBuffer* buffer) const;

    ComPtr<IMFTransform> m_transform;
    ComPtr<IUnknown> m_display;
    ComPtr<IMFDXGIDeviceManager> m_manager;
    ComPtr<ID3D11Device> m_device;
    UINT m_token = 0;
    UINT m_width = 0, m_height = 0;
    DXGI_FORMAT m_outputFormat = DXGI_FORMAT_UNKNOWN;
};

// The plug-in on the CPU driver for a scene's display: internal panel of the scene's colour information, no
// colour profile, no light sensor; each test keeps its files under a home of its own.
class SystemTest : public plugin_test::PluginTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The display of the scene as the runtime reports it.
    static void DescribeDisplay(const picture_vectors::Scene& scene);
    // A transform that plays the scene's output kind over textures of the subtype, from display to device
    // manager, for frames of the scene's patches or of the given image.
    Pipeline Start(const picture_vectors::Scene& scene, bool withManager = true,
                   const GUID& subtype = MFVideoFormat_P010, const Image* frames = nullptr);
    Pipeline NewPipeline() { return Pipeline(Activate()); }
    // Hands the display over and returns once its colour profile has been read.
    HRESULT HandOverDisplay(Pipeline& pipeline);
    static constexpr char kProfileReadDone[] = "GetColorProfileAsync callback Leave";
    static constexpr std::chrono::seconds kPanelIdentityWait{10};

    // Waits until the log holds the text at least `times` times.
    ::testing::AssertionResult WaitForLog(const std::string& text, size_t times = 1) const;
};

} // namespace system_test
