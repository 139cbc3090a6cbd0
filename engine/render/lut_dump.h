#pragma once

// Debug dumps of GPU tables: a raw file of the table's first three channels beside whatever the caller's
// callback writes from the mapped copy.
#include <functional>

#include <d3d11.h>

namespace spx {

using LutDumpCallback = std::function<void(const char* name, const void* data, UINT rowPitch, UINT slicePitch)>;

// A buffer of 33 x 33 rows of 33 entries of 8 bytes, 512 bytes a row: writes name + "_raw" (the value 33, then
// the first three 16-bit values of every entry), then calls back with the mapped buffer.
void DumpBufferLut(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Buffer* buffer, const char* name,
                   const LutDumpCallback& dump);
// A 3D texture: writes name + "_raw" only for a 1D table (256 texels wide: its 1,024 16-bit values), then
// calls back with the mapped copy and its pitches.
void DumpTextureLut(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture3D* texture, const char* name,
                    const LutDumpCallback& dump);

} // namespace spx
