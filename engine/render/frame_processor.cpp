/*
 * Draws one frame per Render into an output texture: the picture by a pixel shader that reads the
 * input planes and the LUT, or by the video processor, then letterbox bars where needed and the
 * logo on top. Initialize makes the lasting resources. SetFrame or SetTextures has to precede each
 * Render, because Render releases the views they made. The other setters store values in
 * m_constants and the request members; the constants are uploaded at the start of Render, so they
 * must be set before it.
 */
#include "engine/render/frame_processor.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/log/sx_log.h"
#include "engine/render/d3d11_error.h"
#include "engine/render/d3d11_textures.h"
#include "engine/render/frame_logo.h"
#include "frame_copy_ps.h"
#include "frame_picture_nv12_ps.h"
#include "frame_picture_plain_nv12_ps.h"
#include "frame_picture_plain_ps.h"
#include "frame_picture_ps.h"

namespace spx {
namespace {

using Microsoft::WRL::ComPtr;

// The texture is a single colour stretched over each bar, so its size does not affect the result.
constexpr UINT kBlackSize = 8;
constexpr UINT kUnboundSlots = 6; // read slots of the pixel stage, read-write slots of the compute stage

// Outputs whose conversion turns a NaN into 0 and clamps every other value, so that the plain picture may
// write what the table holds.
constexpr DXGI_FORMAT kUnormOutputs[] = {DXGI_FORMAT_R10G10B10A2_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM,
                                         DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM};

template <class... Args>
void LogFrame(LogLevel level, const char* format, Args... args) {
    EngineLog(level, SXLogW::kTag, format, args...);
}

} // namespace

FrameProcessorD3D11::FrameProcessorD3D11(ID3D11Device* device, ID3D11DeviceContext* context, uint32_t e1d3)
    : D3D11Renderer(device, context), m_e1d3(e1d3) {
    // The qualified name calls this class's own version, without virtual dispatch. The destructor
    // does the same with ReleaseResources.
    FrameProcessorD3D11::Initialize();
}

FrameProcessorD3D11::~FrameProcessorD3D11() {
    FrameProcessorD3D11::ReleaseResources();
}

void FrameProcessorD3D11::Initialize() {
    // Shaders that exist are kept, so a repeated call makes just the missing ones. Each kind of
    // picture has two: DrawPicture takes the narrow one for NV12 input and the wide one for the
    // rest.
    if (!m_guardedPicture.wide)
        CreatePixelShader(g_frame_picture_ps, sizeof(g_frame_picture_ps), &m_guardedPicture.wide);
    if (!m_guardedPicture.narrow)
        CreatePixelShader(g_frame_picture_nv12_ps, sizeof(g_frame_picture_nv12_ps), &m_guardedPicture.narrow);
    if (!m_plainPicture.wide)
        CreatePixelShader(g_frame_picture_plain_ps, sizeof(g_frame_picture_plain_ps), &m_plainPicture.wide);
    if (!m_plainPicture.narrow)
        CreatePixelShader(g_frame_picture_plain_nv12_ps, sizeof(g_frame_picture_plain_nv12_ps), &m_plainPicture.narrow);
    if (UsesVideoProcessor()) {
        InitVideoProcessor();
        OutputDebugStringA("System Initialized for VpBlt Processing\n");
    }
    // Render maps this buffer with discard, so it has to be dynamic and large enough for a whole
    // FrameConstants.
    CreateConstantBuffer(sizeof(FrameConstants), &m_constants, &m_constantBuffer, false);
    CreateOverlays();
    CreateBlendState();
    if (!m_copyShader) CreatePixelShader(g_frame_copy_ps, sizeof(g_frame_copy_ps), &m_copyShader);
}

void FrameProcessorD3D11::CreateOverlays() {
    const std::vector<uint32_t> black(kBlackSize * kBlackSize, 0xFF000000u); // R, G, B 0 and alpha 255
    ThrowIfFailed(Create2DInputView(black.data(), kBlackSize * 4, kBlackSize, kBlackSize, DXGI_FORMAT_R8G8B8A8_UNORM,
                                    Device(), Context(), &m_blackTexture, &m_blackView, 0));
    const OverlayImage& logo = ProductLogo();
    ThrowIfFailed(Create2DInputView(logo.rgba.data(), logo.RowPitch(), logo.width, logo.height,
                                    DXGI_FORMAT_R8G8B8A8_UNORM, Device(), Context(), &m_logoTexture, &m_logoView, 0));
    const OverlayImage& lowRes = ProductLowResLogo();
    ThrowIfFailed(Create2DInputView(lowRes.rgba.data(), lowRes.RowPitch(), lowRes.width, lowRes.height,
                                    DXGI_FORMAT_R8G8B8A8_UNORM, Device(), Context(), &m_lowResLogoTexture,
                                    &m_lowResLogoView, 0));
}

void FrameProcessorD3D11::CreateBlendState() {
    // Source over destination by the source's alpha; the written alpha is 0.
    D3D11_BLEND_DESC desc{};
    D3D11_RENDER_TARGET_BLEND_DESC& target = desc.RenderTarget[0];
    target.BlendEnable = TRUE;
    // Fits the straight alpha of the logo images; premultiplied colours would need a source factor
    // of one. A black plate of alpha 0.45 over a value of 0.8 leaves 0.8 x 0.55 = 0.44.
    target.SrcBlend = D3D11_BLEND_SRC_ALPHA;
    target.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
    target.BlendOp = D3D11_BLEND_OP_ADD;
    target.SrcBlendAlpha = D3D11_BLEND_ZERO;
    target.DestBlendAlpha = D3D11_BLEND_ZERO;
    target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    ThrowIfFailed(Device()->CreateBlendState(&desc, &m_blendState));
}

// Takes one subresource of each texture, for instance a slice of a decoder's array, and makes the
// views for the next Render. The sizes are read before they are replaced so that a message is
// logged when they change.
void FrameProcessorD3D11::SetFrame(ID3D11Texture2D* input, UINT inputSubresource, ID3D11Texture2D* output,
                                   UINT outputSubresource) {
    const UINT previousWidth = m_inputWidth, previousHeight = m_inputHeight;
    m_inputTexture = input;
    D3D11_TEXTURE2D_DESC inputDesc;
    input->GetDesc(&inputDesc);
    m_inputFormat = inputDesc.Format;
    UINT width = inputDesc.Width, height = inputDesc.Height;
    // The size passed in is the texture's own, and CreatePlaneViews can replace it through the
    // pointers. The video processor path needs no plane views and keeps the texture's size.
    if (!UsesVideoProcessor()) {
        m_lumaView.Reset();
        m_chromaView.Reset();
        CreatePlaneViews(input, inputSubresource, &m_lumaView, &m_chromaView, &width, &height);
    }
    m_inputWidth = width;
    m_inputHeight = height;
    if (width != previousWidth || height != previousHeight)
        LogFrame(LogLevel::Info, "input frame size changed %ux%u", width, height);

    // Has to be read before CreateOutputView, to compare the size of the previous output with the
    // new one.
    const UINT previousOutputWidth = OutputWidth(), previousOutputHeight = OutputHeight();
    m_outputTexture = output;
    m_outputView.Reset();
    UINT outputWidth = 0, outputHeight = 0;
    CreateOutputView(output, outputSubresource, &m_outputView, &outputWidth, &outputHeight, nullptr);
    if (outputWidth != previousOutputWidth || outputHeight != previousOutputHeight)
        LogFrame(LogLevel::Info, "output frame size changed %ux%u", outputWidth, outputHeight);
    if (outputWidth != previousWidth || outputHeight != previousHeight)
        LogFrame(LogLevel::Debug, "input:output frame size diff w=%u:%u h=%u:%u", previousWidth, outputWidth,
                 previousHeight, outputHeight);

    m_inputSubresource = inputSubresource;
    m_outputSubresource = outputSubresource;
    // The letterbox of this frame may have been set before its size was known.
    UpdateActiveAreaFractions();
}

// Does for whole textures what SetFrame does for chosen subresources, going through the base class
// and the simpler view creators.
void FrameProcessorD3D11::SetTextures(ID3D11Texture2D* input, ID3D11Texture2D* output) {
    const UINT previousWidth = m_inputWidth, previousHeight = m_inputHeight;
    FrameProcessorBase::SetTextures(input, output);
    D3D11_TEXTURE2D_DESC inputDesc;
    input->GetDesc(&inputDesc);
    m_inputFormat = inputDesc.Format;
    UINT width = inputDesc.Width, height = inputDesc.Height;
    if (!UsesVideoProcessor()) {
        m_lumaView.Reset();
        m_chromaView.Reset();
        CreateInputView(input, &m_lumaView, &width, &height);
    }
    m_inputWidth = width;
    m_inputHeight = height;
    if (width != previousWidth || height != previousHeight)
        LogFrame(LogLevel::Info, "input Frame size changed %ux%u", width, height);

    const UINT previousOutputWidth = OutputWidth(), previousOutputHeight = OutputHeight();
    m_outputView.Reset();
    UINT outputWidth = 0, outputHeight = 0;
    CreateOutputView(output, &m_outputView, &outputWidth, &outputHeight);
    if (outputWidth != previousOutputWidth || outputHeight != previousOutputHeight)
        LogFrame(LogLevel::Info, "output Frame size changed %ux%u", outputWidth, outputHeight);
    if (outputWidth != previousWidth || outputHeight != previousHeight)
        LogFrame(LogLevel::Debug, "input:output Frame size diff w=%u:%u h=%u:%u", previousWidth, outputWidth,
                 previousHeight, outputHeight);
    // Clears the numbers an earlier SetFrame may have left, since DumpFrame copies the output
    // subresource stored here.
    m_inputSubresource = 0;
    m_outputSubresource = 0;
    UpdateActiveAreaFractions();
}

void FrameProcessorD3D11::SetLetterbox(bool hasActiveArea, const ActiveAreaOffsets& offsets) {
    if (hasActiveArea)
        SetActiveArea(offsets);
    else
        ClearActiveArea();
    // Brings the fractions up to date at once. If the input size is still unknown they describe
    // the whole frame until SetFrame or SetTextures computes them again.
    UpdateActiveAreaFractions();
    LogFrame(LogLevel::Verbose, "frame Letterbox=(%f,%f,%f,%f) offset=(%d,%d,%d,%d)", m_constants.topX,
             m_constants.topY, m_constants.botX, m_constants.botY, m_activeArea.left, m_activeArea.top,
             m_activeArea.right, m_activeArea.bottom);
}

// Turns the offsets, counted in input pixels from each edge, into the corners of the active area
// as fractions of the frame. For 1080 rows with 140 cut at top and bottom, topY is 0.1296 and botY
// is 0.8704. It depends on both the letterbox and the input size, so it has to run after either
// changes.
void FrameProcessorD3D11::UpdateActiveAreaFractions() {
    // Also keeps a zero size out of the divisions below. The exact 0 and 1 matter, because
    // GuardedPicture compares with them.
    if (!m_hasLetterbox || m_inputWidth == 0 || m_inputHeight == 0) {
        m_constants.topX = 0.0f;
        m_constants.topY = 0.0f;
        m_constants.botX = 1.0f;
        m_constants.botY = 1.0f;
        return;
    }
    const float width = static_cast<float>(m_inputWidth), height = static_cast<float>(m_inputHeight);
    m_constants.topX = static_cast<float>(m_activeArea.left) / width;
    m_constants.topY = static_cast<float>(m_activeArea.top) / height;
    m_constants.botX = 1.0f - static_cast<float>(m_activeArea.right) / width;
    m_constants.botY = 1.0f - static_cast<float>(m_activeArea.bottom) / height;
}

void FrameProcessorD3D11::SetLumaOffset(float offset) {
    m_constants.inputLumaOffset = offset;
    LogFrame(LogLevel::Verbose, "frame lumaOffset=%f", offset);
}

// Together with SetRequest this saves and restores the settings of a frame. The values are listed
// by position, so their order has to follow the members of FrameRequest, and a new member has to
// be added in both methods.
FrameProcessorD3D11::FrameRequest FrameProcessorD3D11::Request() const {
    return {m_lutView,    m_lut1DTexture, m_lut3DTexture, m_rotation, m_pixelAspectNumerator, m_pixelAspectDenominator,
            m_logoVisible};
}

void FrameProcessorD3D11::SetRequest(const FrameRequest& request) {
    m_lutView = request.lutView;
    m_lut1DTexture = request.lut1DTexture;
    m_lut3DTexture = request.lut3DTexture;
    m_rotation = request.rotation;
    m_pixelAspectNumerator = request.pixelAspectNumerator;
    m_pixelAspectDenominator = request.pixelAspectDenominator;
    m_logoVisible = request.logoVisible;
}

void FrameProcessorD3D11::SetScale(float x, float y, float z) {
    FrameProcessorBase::SetScale(x, y, z);
    m_constants.scaleOut[0] = x;
    m_constants.scaleOut[1] = y;
    m_constants.scaleOut[2] = z;
    // The fourth component is fixed at 1; callers set just the three colour scales.
    m_constants.scaleOut[3] = 1.0f;
}

// The order matters: upload the constants, unbind, draw the picture, then the overlays. The logo
// comes last so that neither the picture nor a bar covers it, and on the shader path it relies on
// the viewport DrawPicture has set.
void FrameProcessorD3D11::Render() {
    // The per-frame views go whether the frame is drawn or a call fails half-way.
    struct ViewRelease {
        FrameProcessorD3D11* self;
        ~ViewRelease() {
            self->m_lumaView.Reset();
            self->m_chromaView.Reset();
            self->m_outputView.Reset();
        }
    } release{this};

    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Discard hands out memory whose old contents are undefined, so the whole structure is copied
    // below, not just the fields that changed.
    ThrowIfFailed(Context()->Map(m_constantBuffer.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
    std::memcpy(mapped.pData, &m_constants, sizeof(m_constants));
    Context()->Unmap(m_constantBuffer.Get(), 0);
    m_constants.frameCount = static_cast<uint32_t>(m_frameCounter);
    ++m_frameCounter;

    // The tables were written by compute shaders; none of them may stay bound for writing while it is read.
    ID3D11ShaderResourceView* const noReadViews[kUnboundSlots] = {};
    ID3D11UnorderedAccessView* const noReadWriteViews[kUnboundSlots] = {};
    Context()->PSSetShaderResources(0, kUnboundSlots, noReadViews);
    // Must come before DrawPicture binds the LUT for reading: Direct3D 11 puts null in a read slot
    // whose resource is still bound for writing.
    Context()->CSSetUnorderedAccessViews(0, kUnboundSlots, noReadWriteViews, nullptr);

    if (UsesVideoProcessor()) {
        RenderVideoProcessor();
        // The video processor draws with none of the picture shaders, which receive the letterbox
        // fractions in their constants, so here the bars are laid over the finished picture.
        if (m_hasLetterbox) DrawLetterboxBars();
    } else {
        DrawPicture();
    }
    DrawLogo();
}

// Decides which picture shader is used. The plain one is taken only when the active area is the
// whole frame, processing is on and the output format is in kUnormOutputs; if one of these fails,
// the guarded one is. A single cut row of 1080 makes topY about 0.0009 and is enough to choose the
// guarded one.
bool FrameProcessorD3D11::GuardedPicture() const {
    const FrameConstants& c = m_constants;
    const bool wholeFrame = c.topX == 0.0f && c.topY == 0.0f && c.botX == 1.0f && c.botY == 1.0f;
    // Zero and negative values mean processed, and so does a NaN, because the comparison is
    // negated.
    const bool processed = !(c.mode_no_process > 0.0f);
    const bool unorm =
        std::find(std::begin(kUnormOutputs), std::end(kUnormOutputs), OutputFormat()) != std::end(kUnormOutputs);
    return !(wholeFrame && processed && unorm);
}

void FrameProcessorD3D11::DrawPicture() {
    // The frame at its own size, centred; a smaller output crops it equally on both sides.
    const float left = (static_cast<float>(OutputWidth()) - static_cast<float>(m_inputWidth)) / 2.0f;
    // Converted to float before subtracting, as unsigned sizes would wrap when the input is
    // larger. An input of 2160 rows in an output of 1080 gives -540, which cuts 540 rows at the
    // top and as many at the bottom.
    const float top = (static_cast<float>(OutputHeight()) - static_cast<float>(m_inputHeight)) / 2.0f;
    SetViewport(static_cast<float>(m_inputWidth), static_cast<float>(m_inputHeight), left, top);
    LogFrame(LogLevel::Verbose, "letterbox viewport=(%f,%f) frame=(%u,%u)", left, top, OutputWidth(), OutputHeight());

    const PictureShaders& kind = GuardedPicture() ? m_guardedPicture : m_plainPicture;
    // Only NV12 takes the narrow shader; every other input format, 10-bit video and RGB included,
    // takes the wide one.
    ID3D11PixelShader* shader = m_inputFormat == DXGI_FORMAT_NV12 ? kind.narrow.Get() : kind.wide.Get();
    // The position in this list is the slot in the shader: luma, chroma, then the LUT. A view that
    // was not made is passed as null.
    ID3D11ShaderResourceView* const views[] = {m_lumaView.Get(), m_chromaView.Get(), m_lutView.Get()};
    ID3D11Buffer* const buffers[] = {m_constantBuffer.Get()};
    ID3D11RenderTargetView* const targets[] = {m_outputView.Get()};
    // The picture replaces what the output held; an overlay of the previous frame may have left blending on.
    Context()->OMSetBlendState(nullptr, nullptr, D3D11_DEFAULT_SAMPLE_MASK);
    DrawQuad(3, views, shader, 1, 1, buffers, 1, &m_viewport, 1, targets);
}

// Stretches a texture over the viewport with the copy shader. It leaves the blend state alone, so
// the caller has to set it first. With turned set, the other quad reads the texture rotated by 180
// degrees.
void FrameProcessorD3D11::DrawOverlay(ID3D11ShaderResourceView* view, const D3D11_VIEWPORT& viewport, bool turned) {
    ID3D11Buffer* quad = nullptr;
    ID3D11InputLayout* layout = nullptr;
    ID3D11VertexShader* vertexShader = nullptr;
    ID3D11SamplerState* sampler = nullptr;
    UINT stride = 0, offset = 0;
    // The pointers are borrowed without added references, since m_shared keeps the objects alive
    // during the draw. Without a record they stay null.
    if (m_shared) {
        quad = turned ? m_shared->turnedQuad.Get() : m_shared->quad.Get();
        layout = m_shared->inputLayout.Get();
        vertexShader = m_shared->vertexShader.Get();
        sampler = m_shared->linearSampler.Get();
        stride = m_shared->stride;
        offset = m_shared->offset;
    }
    ID3D11RenderTargetView* const targets[] = {m_outputView.Get()};
    DrawQuadWith(layout, quad, stride, offset, vertexShader, 1, &view, m_copyShader.Get(), 1, &sampler, 0, nullptr, 1,
                 &viewport, 1, targets);
}

void FrameProcessorD3D11::DrawLetterboxBars() {
    Context()->OMSetBlendState(m_blendState.Get(), nullptr, D3D11_DEFAULT_SAMPLE_MASK);
    const float width = static_cast<float>(OutputWidth()), height = static_cast<float>(OutputHeight());
    const FrameConstants& c = m_constants;
    // The tests also avoid drawing with an empty viewport where an edge has no bar.
    if (c.topY > 0.0f) DrawOverlay(m_blackView.Get(), {0, 0, width, height * c.topY, 0, 1}, false);
    if (c.botY < 1.0f)
        DrawOverlay(m_blackView.Get(), {0, c.botY * height, width, height - c.botY * height, 0, 1}, false);
    if (c.topX > 0.0f) DrawOverlay(m_blackView.Get(), {0, 0, width * c.topX, height, 0, 1}, false);
    if (c.botX < 1.0f) DrawOverlay(m_blackView.Get(), {c.botX * width, 0, width - c.botX * width, height, 0, 1}, false);
}

void FrameProcessorD3D11::DrawLogo() {
    // Outputs narrower than the minimum get no logo even when it is asked for.
    if (!m_logoVisible || OutputWidth() < kLogoMinOutputWidth) return;
    Context()->OMSetBlendState(m_blendState.Get(), nullptr, D3D11_DEFAULT_SAMPLE_MASK);
    const bool lowRes = OutputHeight() <= kLowResMaxOutputHeight;
    if (lowRes) LogFrame(LogLevel::Info, "Use lowres");
    const OverlayPlacement& placement = lowRes ? m_lowResLogoPlacement : m_logoPlacement;

    // The placement is a part of the frame: on the shader path the frame keeps its size, centred in the output;
    // the video processor scales it to the whole output.
    const bool scaled = UsesVideoProcessor();
    const float frameWidth = static_cast<float>(scaled ? OutputWidth() : m_inputWidth);
    const float frameHeight = static_cast<float>(scaled ? OutputHeight() : m_inputHeight);
    const float frameLeft = scaled ? 0.0f : m_viewport.TopLeftX;
    const float frameTop = scaled ? 0.0f : m_viewport.TopLeftY;
    // A pixel aspect ratio that is not a ratio of positive numbers is taken as square pixels.
    const bool aspectValid = m_pixelAspectNumerator > 0 && m_pixelAspectDenominator > 0;
    // Narrows the logo by as much as the display will widen it. With pixels 4:3 the factor is
    // 0.75, so 100 pixels of width become 75 and look like 100 square ones.
    const float aspect =
        aspectValid ? static_cast<float>(m_pixelAspectDenominator) / static_cast<float>(m_pixelAspectNumerator) : 1.0f;
    const float height = placement.height * frameHeight;
    const float width = placement.width * frameWidth * aspect;
    // The position counts from the corner of the active area, so the logo moves clear of a left or
    // top bar, while its size stays a share of the full frame. With topX 0.125 and a placement of
    // 0.05 in a frame 1920 wide it starts at 336.
    float left = (placement.left + m_constants.topX) * frameWidth;
    float top = (m_constants.topY + placement.top) * frameHeight;
    const bool turned = m_rotation == 180;
    // Moves the rectangle to the opposite corner of the frame; the turned quad rotates its
    // content, so a viewer who sees the output upside down finds the logo upright in its usual
    // place. A logo at 96, 200 wide, in a frame of 1920 moves to 1920 - 296 = 1624.
    if (turned) {
        left = frameWidth - (left + width);
        top = frameHeight - (top + height);
    }
    // Added after the turn, which is computed inside the frame; the frame's own corner in the
    // output does not turn with it.
    left += frameLeft;
    top += frameTop;
    const D3D11_VIEWPORT viewport{left, top, width, height, 0.0f, 1.0f};
    DrawOverlay(lowRes ? m_lowResLogoView.Get() : m_logoView.Get(), viewport, turned);
}

// Empties what Initialize made along with the per-frame views, so Initialize makes all the shaders
// again when called afterwards. The constants, the letterbox and the request settings, including
// the LUT references, are left as they are.
void FrameProcessorD3D11::ReleaseResources() {
    m_guardedPicture = {};
    m_plainPicture = {};
    m_copyShader.Reset();
    m_lumaView.Reset();
    m_chromaView.Reset();
    m_outputView.Reset();
    m_constantBuffer.Reset();
    ReleaseVideoProcessor();
    m_logoView.Reset();
    m_logoTexture.Reset();
    m_lowResLogoView.Reset();
    m_lowResLogoTexture.Reset();
    m_blendState.Reset();
    m_blackView.Reset();
    m_blackTexture.Reset();
}

} // namespace spx
