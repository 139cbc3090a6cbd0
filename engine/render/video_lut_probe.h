#pragma once

// Whether the GPU's video processor can apply the frame's tables itself, through its vendor LUT extension.
#include <d3d11.h>

namespace spx {

// True when the extension is there and offers a 1D table of 256 entries or a 3D table of 33 nodes a side;
// the sizes it offers (or 0) go to size1D and size3D.
bool QueryIntelLutSupport(ID3D11Device* device, ID3D11DeviceContext* context, UINT* size1D, UINT* size3D);

} // namespace spx
