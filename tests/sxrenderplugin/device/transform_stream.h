#pragma once

// One transform driven as the pipeline drives it, with plain buffers on both sides so that a stream on the
// pipeline's device and one on the transform's own WARP device give the same bytes. Each frame carries a
// scene RPU at its own time, so every frame whose engine saw its input is drawn.
#include <cstdint>
#include <string>
#include <vector>

#include <d3d11.h>
#include <mfapi.h>
#include <mftransform.h>
#include <wrl/client.h>

namespace device_test {

using Microsoft::WRL::ComPtr;

constexpr UINT kWidth = 64, kHeight = 36;
constexpr LONGLONG kFrame = 416'666; // 24 frames a second, in 100 ns

// The effect's output types, in its offer order.
enum OutputKind : DWORD { kSdr10 = 0, kHalf = 1, kPq10 = 2, kSdr8 = 3 };

// A 10-bit P010 picture of four vertical bands, each flat, in codes of 10 bits.
struct Band {
    uint16_t y, u, v;
};
inline constexpr Band kBands[4] = {{64, 900, 1000}, {96, 1000, 1000}, {128, 850, 950}, {48, 1000, 950}};
// A device of the machine as it is described when the call is made.
ComPtr<ID3D11Device> MakeDevice();
ComPtr<IMFDXGIDeviceManager> MakeManager(ID3D11Device* device, UINT* token = nullptr);

// An identity composer with display-management metadata of a bright scene.
std::vector<uint8_t> SceneRpu();

class TransformStream {
public:
    TransformStream();
    ~TransformStream();
    TransformStream(const TransformStream&) = delete;
    TransformStream& operator=(const TransformStream&) = delete;

    // P010 in, the output kind out, 24 frames a second. secure marks the output type protected.
    HRESULT SetTypes(OutputKind output, bool secure = false);
    HRESULT SetOutput(OutputKind output, bool secure = false);
    HRESULT SetManager(IUnknown* manager);
    HRESULT Message(MFT_MESSAGE_TYPE message);

    // The next frame's input call: a plain buffer, or a texture of the device (protected when asked). A frame
    // without its RPU has no metadata of its own.
    HRESULT Input(bool rpu = true);
    HRESULT InputTexture(ID3D11Device* device, bool hardwareProtected);
    // The output call into a plain buffer of the output's size; the bytes written, or empty on a failure.
    struct Output {
        HRESULT status = E_FAIL;
        std::vector<uint8_t> bytes;
    };
    Output TakeOutput();
    // The output call without a sample of the caller's, as a pipeline that leaves the samples to the transform's
    // allocator makes it; the device of the texture that the sample came in, or none on a failure.
    struct AllocatedOutput {
        HRESULT status = E_FAIL;
        ComPtr<ID3D11Device> device;
    };
    AllocatedOutput TakeAllocatedOutput();
    // The output call into a 10-bit texture of the device (protected when asked); its status.
    HRESULT TakeOutputTexture(ID3D11Device* device, bool hardwareProtected);
    // Both calls; the output, or the input call's failure.
    Output Frame();
    // An output call for a sample that is still held, so that the next frame is a frame of its own.
    void Drain();

private:
    ComPtr<IMFSample> Sample(IMFMediaBuffer* buffer, bool rpu = true);

    ComPtr<IMFTransform> m_transform;
    LONGLONG m_pts = 0;
};

// A pixel of a frame in a 10-bit output format, as its three codes.
struct Pixel {
    int r, g, b;
};
Pixel Pixel10At(const std::vector<uint8_t>& bytes, size_t pixel);
bool AllZero(const std::vector<uint8_t>& bytes);

// The log lines since the debugger was attached that contain the text.
size_t Logged(const std::string& text);

} // namespace device_test
