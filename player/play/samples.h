#pragma once

// Video samples as the pipeline makes them for the effect, and the frames read back from the samples it
// returns.
#include <cstdint>
#include <span>
#include <vector>

#include <d3d11.h>
#include <mfobjects.h>
#include <wrl/client.h>

#include "player/play/options.h"

namespace player {

struct OutputFormat {
    OutputKind kind;
    DXGI_FORMAT format;
    uint32_t bytesPerPixel;
};
const OutputFormat& FormatOf(OutputKind kind);

struct InputFrame {
    uint32_t width, height;
    bool tenBit;                     // P010, else NV12
    std::span<const uint8_t> planes; // luma, then interleaved chroma, rows packed
    LONGLONG time, duration;         // 100 ns
    std::span<const uint8_t> rpu;    // from rpu_type on; empty for none
};

// A sample with the frame in a plain buffer. The RPU rides along as the pipeline attaches it: a collection of
// samples, each holding a three-byte header and the RPU.
Microsoft::WRL::ComPtr<IMFSample> MakeInputSample(const InputFrame& frame);

// A sample with a plain buffer for one output frame, for the effect to fill.
Microsoft::WRL::ComPtr<IMFSample> MakeOutputSample(const OutputFormat& format, uint32_t width, uint32_t height);

// The frame of an output sample with a plain buffer in its format, rows packed.
std::vector<uint8_t> ReadOutputSample(IMFSample* sample, const OutputFormat& format, uint32_t width, uint32_t height);

// Frames on the device. A decoder keeps its surfaces from frame to frame, and so does the player: the input
// texture with the staging texture it is written through, and the staging texture an output is read back
// through. A texture released every frame would instead be destroyed by whichever thread next submits work
// to the device, most often the effect's, and its memory traffic would count as the effect's time.
class FrameTextures {
public:
    explicit FrameTextures(ID3D11Device* device);

    // A sample with the frame in the input texture, the RPU attached as above. The device copies the frame in
    // with the commands that follow.
    Microsoft::WRL::ComPtr<IMFSample> MakeInputSample(const InputFrame& frame);
    // The frame of an output sample in a texture, rows packed, through a staging copy.
    std::vector<uint8_t> ReadOutputSample(IMFSample* sample, const OutputFormat& format, uint32_t width,
                                          uint32_t height);

private:
    Microsoft::WRL::ComPtr<ID3D11Device> m_device;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> m_context;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> m_input, m_upload, m_readback;
};

} // namespace player
