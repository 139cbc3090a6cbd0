/*
 * Reads LUTs back from the GPU and writes them out for inspection. Both dump functions follow the
 * same path: copy the resource into a staging twin, map it, write a compact raw file if it can be
 * opened, then pass the mapped memory to the caller's callback. The file and the callback are
 * independent, so a failed open still leaves the callback its data.
 */
#include "engine/render/lut_dump.h"

#include <share.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <wrl/client.h>

#include "engine/render/d3d11_error.h"

namespace spx {
namespace {

using Microsoft::WRL::ComPtr;

// The video processor's 3D table: 33 x 33 rows of 64 entries of four 16-bit values, of which 33 are nodes.
constexpr uint16_t kBufferLutNodes = 33;
constexpr UINT kBufferLutEntryBytes = 8;
constexpr UINT kBufferLutRowPitch = 512;
constexpr UINT kBufferLutSlicePitch = kBufferLutRowPitch * kBufferLutNodes;
constexpr UINT kBufferLutBytes = kBufferLutSlicePitch * kBufferLutNodes;
static_assert(kBufferLutBytes == 557568);

// A 1D table is a 3D texture 256 texels wide of four 16-bit channels.
constexpr UINT kTextureLut1DWidth = 256;
constexpr size_t kTextureLut1DValues = kTextureLut1DWidth * 4;

struct FileCloser {
    // unique_ptr skips the deleter for a null pointer, so a failed open never reaches fclose.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Returns an empty File when the open fails, which callers test before writing. The sharing mode
// lets other programs open the file meanwhile.
File OpenRaw(const char* name) {
    const std::string path = std::string(name) + "_raw";
    return File(_fsopen(path.c_str(), "wb", _SH_DENYNO));
}

// Maps a staging copy for reading and unmaps it however the caller leaves.
class MappedCopy {
public:
    MappedCopy(ID3D11DeviceContext* context, ID3D11Resource* staging) : m_context(context), m_staging(staging) {
        // If mapping throws, the destructor does not run, so a resource that was never mapped is
        // not unmapped.
        ThrowIfFailed(context->Map(staging, 0, D3D11_MAP_READ, 0, &m_mapped));
    }
    ~MappedCopy() { m_context->Unmap(m_staging, 0); }
    MappedCopy(const MappedCopy&) = delete;
    MappedCopy& operator=(const MappedCopy&) = delete;
    const D3D11_MAPPED_SUBRESOURCE& Get() const { return m_mapped; }

private:
    // Neither pointer holds a reference. Callers declare the staging ComPtr before the MappedCopy,
    // so it is destroyed after the unmap.
    ID3D11DeviceContext* m_context;
    ID3D11Resource* m_staging;
    D3D11_MAPPED_SUBRESOURCE m_mapped{};
};

} // namespace

// A full file is the node count as one 16-bit value, then three values per node: 2 + 35937 * 6 =
// 215624 bytes.
void DumpBufferLut(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Buffer* buffer, const char* name,
                   const LutDumpCallback& dump) {
    D3D11_BUFFER_DESC desc;
    buffer->GetDesc(&desc);
    desc = {desc.ByteWidth, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
    ComPtr<ID3D11Buffer> staging;
    ThrowIfFailed(device->CreateBuffer(&desc, nullptr, &staging));
    context->CopyResource(staging.Get(), buffer);
    MappedCopy mapped(context, staging.Get());
    const auto* bytes = static_cast<const uint8_t*>(mapped.Get().pData);

    if (File file = OpenRaw(name)) {
        std::fwrite(&kBufferLutNodes, sizeof(kBufferLutNodes), 1, file.get());
        // Only rows the buffer holds in full; a short buffer gives a short file rather than a read past it.
        const UINT rows = desc.ByteWidth / kBufferLutRowPitch < UINT(kBufferLutNodes) * kBufferLutNodes
                              ? desc.ByteWidth / kBufferLutRowPitch
                              : UINT(kBufferLutNodes) * kBufferLutNodes;
        // Skips each entry's fourth value and the 31 padding entries of a row. Row 34 is slice 1,
        // row 1; its entry 2 starts at 34 * 512 + 2 * 8 = 17424.
        for (UINT row = 0; row < rows; ++row)
            for (UINT entry = 0; entry < kBufferLutNodes; ++entry)
                std::fwrite(bytes + size_t(row) * kBufferLutRowPitch + entry * kBufferLutEntryBytes, sizeof(uint16_t),
                            3, file.get());
    }
    // The callback sees the padded layout, and the pointer is valid only until this function
    // returns and unmaps.
    dump(name, bytes, kBufferLutRowPitch, kBufferLutSlicePitch);
}

void DumpTextureLut(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture3D* texture, const char* name,
                    const LutDumpCallback& dump) {
    D3D11_TEXTURE3D_DESC desc;
    texture->GetDesc(&desc);
    desc = {desc.Width, desc.Height, desc.Depth, 1, desc.Format, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
    ComPtr<ID3D11Texture3D> staging;
    ThrowIfFailed(device->CreateTexture3D(&desc, nullptr, &staging));
    context->CopyResource(staging.Get(), texture);
    MappedCopy mapped(context, staging.Get());
    const D3D11_MAPPED_SUBRESOURCE& view = mapped.Get();

    // Only a table 256 texels wide gets a file, made of its first row without a header. The pitch
    // check keeps the 2048-byte read within that row when the format is narrower.
    if (desc.Width == kTextureLut1DWidth && view.RowPitch >= kTextureLut1DValues * sizeof(uint16_t))
        if (File file = OpenRaw(name)) std::fwrite(view.pData, sizeof(uint16_t), kTextureLut1DValues, file.get());
    dump(name, view.pData, view.RowPitch, view.DepthPitch);
}

} // namespace spx
