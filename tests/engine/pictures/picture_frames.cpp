/*
 * Lays flat colour patches out as a P010 image and takes a frame through the controller and the
 * frame processor. Drawing starts with the tables that the processor's path needs; only when they
 * come are the request, letterbox, luma offset and textures handed over, the GPU waited for and
 * the frame processed. The tables are unlocked after that, whether or not anything was drawn.
 */
#include "tests/engine/pictures/picture_frames.h"

#include <cstring>

namespace pictures_test {

PatchFrame MakePatchFrame(const std::vector<picture_vectors::Patch>& patches) {
    PatchFrame frame;
    frame.width = kPatchesPerRow * kPatchSide;
    // Rounds up to whole rows of patches: 33 patches make 2 rows, so the frame is 512 by 32
    // pixels. Cells without a patch keep code 0 in both planes.
    frame.height = UINT((patches.size() + kPatchesPerRow - 1) / kPatchesPerRow) * kPatchSide;
    // The pitch is in bytes, 1024 for 512 pixels. It serves both planes: a chroma row has half as
    // many positions, each twice as large.
    const size_t pitch = size_t(frame.width) * 2, chromaAt = pitch * frame.height;
    frame.p010.assign(chromaAt + pitch * frame.height / 2, 0);
    // A 10-bit code sits in the top bits of its 16-bit sample.
    const auto put = [&](size_t at, uint16_t code) {
        const uint16_t sample = uint16_t(code << 6);
        std::memcpy(&frame.p010[at], &sample, 2);
    };
    for (size_t i = 0; i < patches.size(); ++i) {
        const picture_vectors::Patch& patch = patches[i];
        for (UINT y = frame.Row(i); y < frame.Row(i) + kPatchSide; ++y)
            for (UINT x = frame.Column(i); x < frame.Column(i) + kPatchSide; ++x) put(y * pitch + x * 2, patch.y);
        // Chroma is halved both ways, so a patch covers 8 by 8 pairs of 4 bytes, U before V.
        for (UINT y = frame.Row(i) / 2; y < (frame.Row(i) + kPatchSide) / 2; ++y)
            for (UINT x = frame.Column(i) / 2; x < (frame.Column(i) + kPatchSide) / 2; ++x) {
                put(chromaAt + y * pitch + x * 4, patch.u);
                put(chromaAt + y * pitch + x * 4 + 2, patch.v);
            }
    }
    return frame;
}

namespace {

// Until the work submitted so far has finished; polled, as the effect does.
void WaitForGpu(ID3D11Device* device, ID3D11DeviceContext* context) {
    const D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
    Microsoft::WRL::ComPtr<ID3D11Query> query;
    if (FAILED(device->CreateQuery(&desc, &query))) return;
    context->End(query.Get());
    BOOL done = FALSE;
    // With flags 0, GetData also flushes the context, so the query is sure to reach the GPU and
    // the loop can end.
    while (context->GetData(query.Get(), &done, sizeof done, 0) != S_OK) {
    }
}

} // namespace

bool DrawFrame(ID3D11Device* device, ID3D11DeviceContext* context, spx::SpxControllerBase& controller,
               spx::FrameProcessorD3D11& processor, int64_t& pts, ID3D11Texture2D* input, ID3D11Texture2D* output,
               const InFlight& inFlight) {
    bool drawn = false;
    auto request = processor.Request();
    if (processor.UsesVideoProcessor()) {
        spx::D3DTextureResourceType *first = nullptr, *second = nullptr;
        controller.AcquireOutputLut(pts, &first, &second);
        // The video processor's path needs both tables; with only one of them the frame is not
        // drawn.
        if (first && second) {
            request.lut1DTexture = first->resource;
            request.lut3DTexture = second->resource;
            drawn = true;
        }
    } else {
        spx::D3DTextureResourceType* combined = nullptr;
        controller.AcquireComboLut(pts, &combined);
        if (combined) {
            request.lutView = combined->readView;
            drawn = true;
        }
    }
    if (drawn) {
        processor.SetRequest(request);
        uint32_t offsets[4] = {};
        const bool active = controller.GetActiveAreaOffsets(pts, offsets);
        processor.SetLetterbox(active,
                               {int32_t(offsets[0]), int32_t(offsets[1]), int32_t(offsets[2]), int32_t(offsets[3])});
        float lumaOffset = 0;
        if (controller.GetLumaOffset(pts, &lumaOffset) == 0) processor.SetLumaOffset(lumaOffset);
        processor.SetFrame(input, 0, output, 0);
        WaitForGpu(device, context);
        processor.Process();
        // Must stay ahead of the unlock below, as the callback may look at tables still in use.
        if (inFlight) inFlight(pts);
    }
    controller.UnlockOutputLut(pts);
    controller.WakePreGeneration();
    return drawn;
}

} // namespace pictures_test
