/*
 * Builds the inputs that streaming tests feed in and reads results back: plain memory buffers,
 * texture-backed buffers, encoded RPUs and samples that carry them. The functions share no state;
 * AttachRpus wraps each RPU through MemoryBuffer and hangs the collection on the sample under
 * kRpuAttribute. Failed creations are reported through gtest, so the helpers belong inside a
 * running test.
 */
#include "tests/sxrenderplugin/stream_samples.h"

#include <gtest/gtest.h>

#include <cstring>

#include "player/authoring/rpu_writer.h"

namespace stream_samples {

ComPtr<IMFMediaBuffer> MemoryBuffer(const std::vector<uint8_t>& bytes) {
    ComPtr<IMFMediaBuffer> buffer;
    EXPECT_EQ(MFCreateMemoryBuffer(static_cast<DWORD>(bytes.size()), buffer.GetAddressOf()), S_OK);
    BYTE* data = nullptr;
    buffer->Lock(&data, nullptr, nullptr);
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    buffer->Unlock();
    // A new memory buffer has a current length of 0, and ReadMemory would then return nothing.
    buffer->SetCurrentLength(static_cast<DWORD>(bytes.size()));
    return buffer;
}

std::vector<uint8_t> ReadMemory(IMFMediaBuffer* buffer) {
    BYTE* data = nullptr;
    DWORD length = 0;
    buffer->Lock(&data, nullptr, &length);
    // The copy is made before Unlock, after which the pointer is no longer valid.
    std::vector<uint8_t> bytes(data, data + length);
    buffer->Unlock();
    return bytes;
}

std::vector<uint8_t> SceneRpu(uint32_t maxPq) {
    rpu_writer::Rpu rpu = rpu_writer::IdentityRpu();
    rpu_writer::DmPayload dm;
    dm.source_max_pq = maxPq;
    rpu.dm = dm;
    return rpu_writer::Write(rpu);
}

void AttachRpus(IMFSample* sample, const std::vector<AttachedRpu>& rpus) {
    ComPtr<IMFCollection> collection;
    ASSERT_EQ(MFCreateCollection(collection.GetAddressOf()), S_OK);
    for (const AttachedRpu& attached : rpus) {
        std::vector<uint8_t> bytes = {0x00, 0x00, 0x01}; // the buffer's header
        bytes.insert(bytes.end(), attached.rpu.begin(), attached.rpu.end());
        ComPtr<IMFSample> element;
        ASSERT_EQ(MFCreateSample(element.GetAddressOf()), S_OK);
        element->SetSampleTime(attached.pts);
        element->AddBuffer(MemoryBuffer(bytes).Get());
        collection->AddElement(element.Get());
    }
    // The sample keeps its own reference to the collection, and an earlier one under this key is
    // replaced. An empty list attaches an empty collection.
    sample->SetUnknown(kRpuAttribute, collection.Get());
}

ComPtr<IMFMediaBuffer> TextureBuffer(ID3D11Device* device, const TextureShape& shape, const void* initial, UINT pitch) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = shape.width;
    desc.Height = shape.height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = shape.format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = shape.bindFlags;
    desc.MiscFlags = shape.miscFlags;
    const D3D11_SUBRESOURCE_DATA content{initial, pitch, 0};
    ComPtr<ID3D11Texture2D> texture;
    // Without initial content the pitch goes unused.
    EXPECT_EQ(device->CreateTexture2D(&desc, initial ? &content : nullptr, texture.GetAddressOf()), S_OK);
    ComPtr<IMFMediaBuffer> buffer;
    EXPECT_EQ(MFCreateDXGISurfaceBuffer(__uuidof(ID3D11Texture2D), texture.Get(), 0, FALSE, buffer.GetAddressOf()),
              S_OK);
    return buffer;
}

} // namespace stream_samples
