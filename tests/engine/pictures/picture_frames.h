#pragma once

// Frames of flat patches and the effect's order for one frame: the frame's tables acquired from the
// controller, the frame geometry handed over, the GPU's table work waited for, the frame drawn and the tables
// unlocked.
#include <cstdint>
#include <functional>
#include <vector>

#include <d3d11.h>
#include <wrl/client.h>

#include "engine/controller/spx_controller.h"
#include "engine/render/frame_processor.h"
#include "tests/support/picture_vectors.h"

namespace pictures_test {

// Each patch fills a square of this many pixels, so that chroma, which covers two by two pixels, is flat
// over its inner part.
constexpr UINT kPatchSide = 16;
constexpr UINT kPatchesPerRow = 32;

struct PatchFrame {
    UINT width = 0, height = 0;
    std::vector<uint8_t> p010; // the luma plane, then the interleaved chroma plane; rows packed
    UINT Column(size_t patch) const { return UINT(patch % kPatchesPerRow) * kPatchSide; }
    UINT Row(size_t patch) const { return UINT(patch / kPatchesPerRow) * kPatchSide; }
};
PatchFrame MakePatchFrame(const std::vector<picture_vectors::Patch>& patches);

// Draws one frame as the effect's image processor does. pts may become the time of the metadata used; false
// when no table came and nothing was drawn. inFlight runs while the frame holds its tables.
using InFlight = std::function<void(int64_t pts)>;
bool DrawFrame(ID3D11Device* device, ID3D11DeviceContext* context, spx::SpxControllerBase& controller,
               spx::FrameProcessorD3D11& processor, int64_t& pts, ID3D11Texture2D* input, ID3D11Texture2D* output,
               const InFlight& inFlight = {});

} // namespace pictures_test
