#pragma once

// The renderer of one output frame: every pixel of the decoded video frame (NV12 or P010) is looked up in the
// frame's combined 3D LUT by a pixel shader and written as RGB into the output texture, centred, with the
// active area kept and, for a while after playback starts, the product logo on top. On a device whose video
// processor has a LUT extension the frame can go through the video processor with a 1D and a 3D LUT instead.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <d3d11_3.h>
#include <wrl/client.h>

#include "engine/generators/module_base.h"
#include "engine/render/d3d11_renderer.h"

namespace spx {

// Active-area offsets in input pixels.
struct ActiveAreaOffsets {
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
};

// Where an overlay sits: width and height as fractions of the input frame, then its left and top edge.
struct OverlayPlacement {
    float width;
    float height;
    float left;
    float top;
};

// The pixel shader's constant buffer `ConstantBuffer`, byte for byte.
struct FrameConstants {
    float topX = 0.0f; // active area as fractions of the input frame
    float topY = 0.0f;
    float botX = 1.0f;
    float botY = 1.0f;
    float scaleOut[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float inputLumaOffset = 0.0f;
    float mode_no_process = 0.0f;
    uint32_t frameCount = 0;
    float dummy = 0.0f;
};
static_assert(sizeof(FrameConstants) == 48);
static_assert(offsetof(FrameConstants, scaleOut) == 16);
static_assert(offsetof(FrameConstants, inputLumaOffset) == 32);
static_assert(offsetof(FrameConstants, frameCount) == 40);

// The frame geometry and overlay settings that every frame processor keeps, over its texture and view types.
template <class InputTexture, class OutputTexture, class LutView>
class FrameProcessorBase : public ModuleBase {
public:
    static constexpr int64_t kDefaultLogoDelayUs = 1'000'000;
    static constexpr int64_t kDefaultLogoDurationUs = 5'000'000;
    static constexpr OverlayPlacement kDefaultLogoPlacement = {0.08203125f, 0.07638889f, 0.86796874f, 0.17f};
    static constexpr OverlayPlacement kDefaultLowResLogoPlacement = {0.140625f, 0.078125f, 0.809375f, 0.17f};

    ~FrameProcessorBase() override = default;

    void Prepare() override {}
    void Execute() override {}
    int32_t Finish() override { return 0; }

    virtual void SetTextures(InputTexture input, OutputTexture output) {
        m_inputTexture = input;
        m_outputTexture = output;
    }
    virtual void SetActiveArea(const ActiveAreaOffsets& offsets) {
        m_activeArea = offsets;
        m_hasLetterbox = 1;
    }
    virtual void ClearActiveArea() {
        m_activeArea = {};
        m_hasLetterbox = 0;
    }
    virtual void SetScale(float x, float y, float z) { m_scale = {x, y, z}; }
    virtual void ReleaseResources() {}

    // The frame's table and geometry arrive together in the frame processor's request (SetRequest).
protected:
    LutView m_lutView{};

public:
    InputTexture m_inputTexture{};
    OutputTexture m_outputTexture{};
    uint32_t m_inputWidth = 0;
    uint32_t m_inputHeight = 0;
    int32_t m_frameCounter = 0;

protected:
    uint8_t m_logoVisible = 0;
    int32_t m_rotation = 0; // 0 or 180 degrees
    int32_t m_pixelAspectNumerator = 1;
    int32_t m_pixelAspectDenominator = 1;

public:
    int64_t m_logoDelayUs = kDefaultLogoDelayUs;
    int64_t m_logoDurationUs = kDefaultLogoDurationUs;
    OverlayPlacement m_logoPlacement = kDefaultLogoPlacement;
    OverlayPlacement m_lowResLogoPlacement = kDefaultLowResLogoPlacement; // outputs of at most 480 lines
    ActiveAreaOffsets m_activeArea;
    uint8_t m_hasLetterbox = 0;
    std::array<float, 3> m_scale = {1.0f, 1.0f, 1.0f};
};

// The video device, context, processor and private decoder of the video-processor path.
struct VideoProcessorObjects;
struct VideoProcessorObjectsDelete {
    void operator()(VideoProcessorObjects* objects) const;
};

class FrameProcessorD3D11
    : public FrameProcessorBase<ID3D11Texture2D*, ID3D11Texture2D*, Microsoft::WRL::ComPtr<ID3D11ShaderResourceView>>,
      public D3D11Renderer {
public:
    // A video-processor LUT entry as the extension lists it: the table size and its two 16-bit parameters.
    struct VideoLutParams {
        uint32_t size = 0;
        uint16_t first = 0;
        uint16_t second = 0;
    };
    // What the image-processor module hands over before each run: the frame's tables (the combined LUT on the
    // shader path, the composer's 1D LUT and the 3D LUT in the video processor's layout on the other) and how
    // the picture and the logo sit.
    struct FrameRequest {
        Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> lutView;
        Microsoft::WRL::ComPtr<ID3D11Resource> lut1DTexture;
        Microsoft::WRL::ComPtr<ID3D11Resource> lut3DTexture;
        int32_t rotation = 0; // 0 or 180 degrees
        int32_t pixelAspectNumerator = 1;
        int32_t pixelAspectDenominator = 1;
        uint8_t logoVisible = 0;
    };
    static constexpr UINT kLut1DBlockBytes = 2048; // 256 entries of four 16-bit values
    static constexpr UINT kShaderLutNodes = 33;
    static constexpr UINT kLogoMinOutputWidth = 400;
    static constexpr UINT kLowResMaxOutputHeight = 480;

    // e1d3 not 0 selects the video-processor path. Throws "MyD3D11Exception" when a creation fails.
    FrameProcessorD3D11(ID3D11Device* device, ID3D11DeviceContext* context, uint32_t e1d3);
    ~FrameProcessorD3D11() override;

    void Execute() override { Render(); }
    void SetTextures(ID3D11Texture2D* input, ID3D11Texture2D* output) override;
    void SetScale(float x, float y, float z) override;
    void ReleaseResources() override;

    virtual void SetFrame(ID3D11Texture2D* input, UINT inputSubresource, ID3D11Texture2D* output,
                          UINT outputSubresource);
    // Writes the output texture to a raw file; see frame_dump.cpp for the layouts.
    virtual void DumpFrame(const char* prefix);
    virtual void SetLetterbox(bool hasActiveArea, const ActiveAreaOffsets& offsets);
    virtual void SetLumaOffset(float offset);

    void Initialize() override;
    void Release() override { ReleaseResources(); }
    void Render();

    // The request of the next run: the last one handed over, or the defaults before the first.
    FrameRequest Request() const;
    void SetRequest(const FrameRequest& request);

    bool UsesVideoProcessor() const { return m_e1d3 != 0; }
    const FrameConstants& Constants() const { return m_constants; }

private:
    Microsoft::WRL::ComPtr<ID3D11Resource> m_lut3DTexture;
    Microsoft::WRL::ComPtr<ID3D11Resource> m_lut1DTexture;
    void CreateOverlays();
    void CreateBlendState();
    // The active-area fractions of the offsets over the recorded input size.
    void UpdateActiveAreaFractions();
    bool GuardedPicture() const;
    void DrawPicture();
    void DrawLetterboxBars();
    void DrawLogo();
    void DrawOverlay(ID3D11ShaderResourceView* view, const D3D11_VIEWPORT& viewport, bool turned);
    void InitVideoProcessor();
    void RenderVideoProcessor();
    void ReleaseVideoProcessor();

    uint32_t m_e1d3 = 0;
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> m_lumaView;
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> m_chromaView;
    Microsoft::WRL::ComPtr<ID3D11RenderTargetView> m_outputView;
    Microsoft::WRL::ComPtr<ID3D11Buffer> m_constantBuffer;
    FrameConstants m_constants;
    Microsoft::WRL::ComPtr<ID3D11BlendState> m_blendState;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> m_logoTexture;
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> m_logoView;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> m_lowResLogoTexture;
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> m_lowResLogoView;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> m_blackTexture;
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> m_blackView;
    std::unique_ptr<VideoProcessorObjects, VideoProcessorObjectsDelete> m_video;
    std::vector<uint8_t> m_lut1DBlock;
    VideoLutParams m_lut1DParams;
    UINT m_inputSubresource = 0;
    UINT m_outputSubresource = 0;
    DXGI_FORMAT m_inputFormat = DXGI_FORMAT_UNKNOWN;
    // The picture shaders of one kind: 16-bit samples as they are, 8-bit samples rescaled to code / 256.
    struct PictureShaders {
        Microsoft::WRL::ComPtr<ID3D11PixelShader> wide;
        Microsoft::WRL::ComPtr<ID3D11PixelShader> narrow;
    };
    // The guarded picture honours mode_no_process and the active area and keeps a float frame finite; the
    // plain one is drawn when the frame needs none of that (GuardedPicture).
    PictureShaders m_guardedPicture;
    PictureShaders m_plainPicture;
    Microsoft::WRL::ComPtr<ID3D11PixelShader> m_copyShader;
};

} // namespace spx
