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

// A sample with the frame in a texture of device, or in a plain buffer when device is null. The texture is
// made at the first frame and written again for each later one, as a decoder reuses its surfaces: the device
// orders the write after the commands that read the earlier frame. The RPU rides along as the pipeline
// attaches it: a collection of samples, each holding a three-byte header and the RPU.
Microsoft::WRL::ComPtr<IMFSample> MakeInputSample(ID3D11Device* device, const InputFrame& frame,
                                                  Microsoft::WRL::ComPtr<ID3D11Texture2D>& texture);

// A sample with a plain buffer for one output frame, for the effect to fill.
Microsoft::WRL::ComPtr<IMFSample> MakeOutputSample(const OutputFormat& format, uint32_t width, uint32_t height);

// The frame of an output sample in its format, rows packed, into out; from a texture through a staging copy,
// which is made at the first read and kept. Both keep their storage from frame to frame.
void ReadOutputSample(IMFSample* sample, const OutputFormat& format, uint32_t width, uint32_t height,
                      Microsoft::WRL::ComPtr<ID3D11Texture2D>& staging, std::vector<uint8_t>& out);

} // namespace player
