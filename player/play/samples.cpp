/*
 * Wraps frames held in memory as Media Foundation samples and unpacks output samples into tightly
 * packed bytes. On the way in, the presence of a device chooses between a texture and a plain
 * buffer; on the way back, the buffer itself decides. The input texture and the staging texture
 * belong to the caller, who must pass the same pointers each time for them to be reused.
 */
#include "player/play/samples.h"

#include <cstring>

#include <mfapi.h>

#include "player/play/effect_library.h"

namespace player {

namespace {

using Microsoft::WRL::ComPtr;

// Where a sample carries its RPUs.
constexpr GUID kRpuAttribute = platform_guid::Parse("424C754C-97C8-48D6-8777-FC41F7B60879");
constexpr uint8_t kRpuHeader[] = {0x00, 0x00, 0x01};

// FormatOf indexes this table by the value of OutputKind and does not look at kind, so the rows
// must stay in the order of the enumeration.
constexpr OutputFormat kFormats[] = {
    {OutputKind::Sdr10, DXGI_FORMAT_R10G10B10A2_UNORM, 4},
    {OutputKind::Half, DXGI_FORMAT_R16G16B16A16_FLOAT, 8},
    {OutputKind::Pq10, DXGI_FORMAT_R10G10B10A2_UNORM, 4},
    {OutputKind::Sdr8, DXGI_FORMAT_B8G8R8A8_UNORM, 4},
    {OutputKind::HalfRelative, DXGI_FORMAT_R16G16B16A16_FLOAT, 8},
};

ComPtr<IMFMediaBuffer> MemoryBuffer(std::span<const uint8_t> bytes) {
    ComPtr<IMFMediaBuffer> buffer;
    Check(MFCreateMemoryBuffer(static_cast<DWORD>(bytes.size()), &buffer), "MFCreateMemoryBuffer");
    BYTE* data = nullptr;
    Check(buffer->Lock(&data, nullptr, nullptr), "IMFMediaBuffer::Lock");
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    buffer->Unlock();
    // A new memory buffer has a current length of zero whatever its capacity, so without this a
    // reader would find no data.
    Check(buffer->SetCurrentLength(static_cast<DWORD>(bytes.size())), "IMFMediaBuffer::SetCurrentLength");
    return buffer;
}

ComPtr<IMFMediaBuffer> TextureBuffer(ID3D11Device* device, const InputFrame& frame, ComPtr<ID3D11Texture2D>& texture) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = frame.width;
    desc.Height = frame.height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = frame.tenBit ? DXGI_FORMAT_P010 : DXGI_FORMAT_NV12;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // One pitch serves both planes, since a chroma row has half as many pairs of two values. At
    // 1920 wide it is 1920 bytes for NV12 and 3840 for P010.
    const UINT rowPitch = frame.width * (frame.tenBit ? 2u : 1u);
    // An existing texture is not compared with desc, so later frames must keep the first one's
    // size and bit depth.
    if (!texture) {
        const D3D11_SUBRESOURCE_DATA initial{frame.planes.data(), rowPitch, 0};
        Check(device->CreateTexture2D(&desc, &initial, &texture), "ID3D11Device::CreateTexture2D");
    } else {
        ComPtr<ID3D11DeviceContext> context;
        device->GetImmediateContext(&context);
        context->UpdateSubresource(texture.Get(), 0, nullptr, frame.planes.data(), rowPitch, 0);
    }
    ComPtr<IMFMediaBuffer> buffer;
    Check(MFCreateDXGISurfaceBuffer(__uuidof(ID3D11Texture2D), texture.Get(), 0, FALSE, &buffer),
          "MFCreateDXGISurfaceBuffer");
    return buffer;
}

// Builds the nesting from the inside out: bytes, buffer, element sample, collection, attribute.
// Each holder takes a reference of its own, so the local pointers can go at the end. An RPU of 200
// bytes makes a buffer of 203.
void AttachRpu(IMFSample* sample, const InputFrame& frame) {
    std::vector<uint8_t> bytes(std::begin(kRpuHeader), std::end(kRpuHeader));
    bytes.insert(bytes.end(), frame.rpu.begin(), frame.rpu.end());
    ComPtr<IMFSample> element;
    Check(MFCreateSample(&element), "MFCreateSample");
    element->SetSampleTime(frame.time);
    Check(element->AddBuffer(MemoryBuffer(bytes).Get()), "IMFSample::AddBuffer");
    ComPtr<IMFCollection> collection;
    Check(MFCreateCollection(&collection), "MFCreateCollection");
    Check(collection->AddElement(element.Get()), "IMFCollection::AddElement");
    Check(sample->SetUnknown(kRpuAttribute, collection.Get()), "IMFSample::SetUnknown");
}

void ReadMemory(IMFMediaBuffer* buffer, size_t frameBytes, std::vector<uint8_t>& out) {
    BYTE* data = nullptr;
    DWORD length = 0;
    Check(buffer->Lock(&data, nullptr, &length), "IMFMediaBuffer::Lock");
    // Leaves out what the buffer holds beyond the frame; a shorter buffer gives a shorter out.
    out.assign(data, data + std::min<size_t>(length, frameBytes));
    buffer->Unlock();
}

// A staging texture of the output's shape, made again only when that shape changes.
void EnsureStaging(ID3D11Device* device, const D3D11_TEXTURE2D_DESC& output, ComPtr<ID3D11Texture2D>& staging) {
    if (staging) {
        D3D11_TEXTURE2D_DESC kept{};
        staging->GetDesc(&kept);
        if (kept.Width == output.Width && kept.Height == output.Height && kept.Format == output.Format) return;
        staging.Reset();
    }
    D3D11_TEXTURE2D_DESC desc = output;
    desc.ArraySize = 1;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    Check(device->CreateTexture2D(&desc, nullptr, &staging), "ID3D11Device::CreateTexture2D (staging)");
}

void ReadTexture(IMFDXGIBuffer* dxgi, size_t rowBytes, uint32_t height, ComPtr<ID3D11Texture2D>& staging,
                 std::vector<uint8_t>& out) {
    ComPtr<ID3D11Texture2D> texture;
    Check(dxgi->GetResource(IID_PPV_ARGS(&texture)), "IMFDXGIBuffer::GetResource");
    UINT subresource = 0;
    // The frame may be one slice of a texture array. The staging texture has a single slice, so
    // the copy goes from this index to subresource 0.
    dxgi->GetSubresourceIndex(&subresource);
    ComPtr<ID3D11Device> device;
    texture->GetDevice(&device);
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    EnsureStaging(device.Get(), desc, staging);
    ComPtr<ID3D11DeviceContext> context;
    device->GetImmediateContext(&context);
    context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, texture.Get(), subresource, nullptr);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    Check(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), "ID3D11DeviceContext::Map");
    out.resize(rowBytes * height);
    // RowPitch may exceed rowBytes, so rows are copied one at a time to drop the padding. At 1366
    // pixels of 4 bytes, out advances by 5464 bytes a row and the source by RowPitch.
    for (uint32_t row = 0; row < height; ++row)
        std::memcpy(&out[row * rowBytes], static_cast<const uint8_t*>(mapped.pData) + size_t{row} * mapped.RowPitch,
                    rowBytes);
    context->Unmap(staging.Get(), 0);
}

} // namespace

const OutputFormat& FormatOf(OutputKind kind) {
    return kFormats[static_cast<size_t>(kind)];
}

ComPtr<IMFSample> MakeInputSample(ID3D11Device* device, const InputFrame& frame, ComPtr<ID3D11Texture2D>& texture) {
    ComPtr<IMFSample> sample;
    Check(MFCreateSample(&sample), "MFCreateSample");
    // The temporary buffer pointer lives until the whole call ends, by which time the sample has
    // its own reference.
    Check(sample->AddBuffer(device ? TextureBuffer(device, frame, texture).Get() : MemoryBuffer(frame.planes).Get()),
          "IMFSample::AddBuffer");
    sample->SetSampleTime(frame.time);
    sample->SetSampleDuration(frame.duration);
    if (!frame.rpu.empty()) AttachRpu(sample.Get(), frame);
    return sample;
}

ComPtr<IMFSample> MakeOutputSample(const OutputFormat& format, uint32_t width, uint32_t height) {
    ComPtr<IMFSample> sample;
    Check(MFCreateSample(&sample), "MFCreateSample");
    // Widening the first factor keeps the product in size_t: 8 bytes at 1920 by 1080 make
    // 16,588,800.
    const std::vector<uint8_t> zeros(size_t{format.bytesPerPixel} * width * height);
    Check(sample->AddBuffer(MemoryBuffer(zeros).Get()), "IMFSample::AddBuffer");
    return sample;
}

void ReadOutputSample(IMFSample* sample, const OutputFormat& format, uint32_t width, uint32_t height,
                      ComPtr<ID3D11Texture2D>& staging, std::vector<uint8_t>& out) {
    ComPtr<IMFMediaBuffer> buffer;
    Check(sample->GetBufferByIndex(0, &buffer), "IMFSample::GetBufferByIndex");
    const size_t rowBytes = size_t{format.bytesPerPixel} * width;
    ComPtr<IMFDXGIBuffer> dxgi;
    // Only a buffer backed by a DXGI surface answers this query; a plain one falls through to
    // ReadMemory.
    if (SUCCEEDED(buffer.As(&dxgi))) return ReadTexture(dxgi.Get(), rowBytes, height, staging, out);
    ReadMemory(buffer.Get(), rowBytes * height, out);
}

} // namespace player
