#pragma once

// The debug dump of a generator's GPU table, which is a buffer in the video processor's layout or a 3D texture.
#include <cstdint>

#include <d3d11.h>
#include <wrl/client.h>

#include "engine/cache/resource_items.h"
#include "engine/render/d3d11_error.h"
#include "engine/render/lut_dump.h"

namespace spx {

// Reads the item's table back, as a buffer when inBuffer is set and as a 3D texture otherwise, and hands the
// mapped copy to dump. 0 after the dump; -1 when there is no table. A resource of the other kind throws
// "MyD3D11Exception".
inline int32_t DumpTableItem(ID3D11Device* device, ID3D11DeviceContext* context, const D3DTextureResourceType* item,
                             bool inBuffer, const char* prefix, const LutDumpCallback& dump) {
    if (!item || !item->resource) return -1;
    if (inBuffer) {
        Microsoft::WRL::ComPtr<ID3D11Buffer> buffer;
        ThrowIfFailed(item->resource.As(&buffer));
        DumpBufferLut(device, context, buffer.Get(), prefix, dump);
    } else {
        Microsoft::WRL::ComPtr<ID3D11Texture3D> texture;
        ThrowIfFailed(item->resource.As(&texture));
        DumpTextureLut(device, context, texture.Get(), prefix, dump);
    }
    return 0;
}

} // namespace spx
