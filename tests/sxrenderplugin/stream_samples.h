#pragma once

// Samples as the pipeline hands them to the transform: plain buffers and textures of a device, with the RPUs
// attached under the sample attribute that carries them. Shared by the tests that stream frames.
#include <cstdint>
#include <vector>

#include <d3d11.h>
#include <mfapi.h>
#include <mfidl.h>
#include <wrl/client.h>

namespace stream_samples {

using Microsoft::WRL::ComPtr;

// Where a sample carries its RPUs, as the pipeline attaches them.
inline constexpr GUID kRpuAttribute = platform_guid::Parse("424C754C-97C8-48D6-8777-FC41F7B60879");

// A plain buffer holding the bytes, its current length set to theirs.
ComPtr<IMFMediaBuffer> MemoryBuffer(const std::vector<uint8_t>& bytes);
// The bytes of a plain buffer up to its current length.
std::vector<uint8_t> ReadMemory(IMFMediaBuffer* buffer);

// An identity composer with display-management metadata of a scene whose brightest pixel is maxPq.
std::vector<uint8_t> SceneRpu(uint32_t maxPq);

struct AttachedRpu {
    LONGLONG pts;
    std::vector<uint8_t> rpu; // from rpu_type on
};
// Attaches the RPUs to the sample, each in a sample of its own behind the buffer's header.
void AttachRpus(IMFSample* sample, const std::vector<AttachedRpu>& rpus);

// A one-level texture of the device wrapped in a buffer, as a decoder or a renderer hands it over. The
// initial content, when given, is rows of `pitch` bytes.
struct TextureShape {
    UINT width, height;
    DXGI_FORMAT format;
    UINT bindFlags;
    UINT miscFlags = 0;
};
ComPtr<IMFMediaBuffer> TextureBuffer(ID3D11Device* device, const TextureShape& shape, const void* initial = nullptr,
                                     UINT pitch = 0);

} // namespace stream_samples
