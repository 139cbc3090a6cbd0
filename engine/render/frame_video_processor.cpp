// The video-processor path: the frame goes through the device's video processor, whose LUT extension applies
// the composer's 1D LUT to each component and then the 3D LUT. The extension is reached through the
// processor's output and stream extensions and a private decoder object that loads the 3D LUT.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <d3d11_4.h>

#include "engine/log/sx_log.h"
#include "engine/render/d3d11_error.h"
#include "engine/render/frame_processor.h"

namespace spx {
namespace {

using Microsoft::WRL::ComPtr;

// {EDD1D4B9-8659-4CBC-A4D6-9831A2163AC3}
constexpr GUID kLutOutputExtension = {0xEDD1D4B9, 0x8659, 0x4CBC, {0xA4, 0xD6, 0x98, 0x31, 0xA2, 0x16, 0x3A, 0xC3}};
// {91CD2D6E-897B-4FA1-B0D7-51DC88010E0A}
constexpr GUID kLutDecoderProfile = {0x91CD2D6E, 0x897B, 0x4FA1, {0xB0, 0xD7, 0x51, 0xDC, 0x88, 0x01, 0x0E, 0x0A}};

// The codes travel by different routes: kSetMode is set on the output, the capability and set
// queries are read from the output, and kSet1DLut and kSet3DLutSet go to stream 0. kLoad3DLut is
// never put in an ExtensionRequest; it is the Function of a decoder extension call.
enum LutFunction : uint32_t {
    kSetMode = 0x1,
    kCapabilities = 0x30,
    kSet1DLut = 0x3A,
    k1DLutSets = 0x3B,
    kSet3DLutSet = 0x3C,
    k3DLutSets = 0x3D,
    kLoad3DLut = 0x10000,
};
constexpr uint32_t kModeLut = 3;
// Bits 7 and 8 give the mask 0x180, and both must be present for the check in InitVideoProcessor
// to pass.
constexpr uint32_t kLutCapabilities = (1u << 7) | (1u << 8); // the 1D and the 3D LUT
constexpr uint32_t kWanted1DSize = 256;
constexpr uint32_t kWanted3DSize = 33;

// Every extension call: a function code and its parameter block.
struct ExtensionRequest {
    uint32_t function;
    uint32_t reserved;
    // Points at the caller's block for this function, which has to stay alive for the length of
    // the call. With an 8-byte pointer the struct is 4 + 4 + 8 = 16 bytes, so the assertion below
    // holds only in a 64-bit build.
    void* parameters;
};
static_assert(sizeof(ExtensionRequest) == 16);

// One listed LUT parameter set: the second 32-bit value is the LUT size, bytes 8 and 10 its two parameters.
constexpr size_t kLutSetEntryBytes = 28;
constexpr uint32_t kMaxLutSets = 16;
struct LutSets {
    uint32_t count;
    uint8_t entries[kMaxLutSets][kLutSetEntryBytes];
};

// The pointer's alignment leaves four bytes of padding after the first field, which puts the table
// address at 8, the size at 20 and the two parameters at 24 and 26. The assertions pin this layout
// because the block is handed over as raw memory.
struct Stream1DLut {
    uint32_t bytes;
    void* lut;
    uint32_t reserved;
    uint32_t size;
    uint16_t first;
    uint16_t second;
};
static_assert(offsetof(Stream1DLut, lut) == 8 && offsetof(Stream1DLut, size) == 20 &&
              offsetof(Stream1DLut, first) == 24);

struct Stream3DLutSet {
    uint32_t size;
    uint16_t first;
    uint16_t second;
};
static_assert(sizeof(Stream3DLutSet) == 8);

// The content the processor is made for; frames of other sizes are scaled by it.
constexpr UINT kContentWidth = 1920, kContentHeight = 1080;
// 256 entries of 4 components of 2 bytes make 2048 bytes, the same as kLut1DBlockBytes.
constexpr UINT k1DEntries = 256, k1DComponents = 4;

template <class... Args>
void LogVideo(LogLevel level, const char* format, Args... args) {
    EngineLog(level, SXLogW::kTag, format, args...);
}

// Returns the first listed set of the wanted size. When none matches, the result keeps its
// defaults, so a size of 0 means not found.
FrameProcessorD3D11::VideoLutParams FindLutSet(const LutSets& sets, uint32_t size) {
    FrameProcessorD3D11::VideoLutParams found;
    // The count is filled in by the extension call, so it is capped at the 16 entries the array
    // has room for.
    const uint32_t count = std::min(sets.count, kMaxLutSets);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entrySize;
        // The entries are plain byte arrays, so the fields are copied out rather than read through
        // a cast pointer, which would break the aliasing rules.
        std::memcpy(&entrySize, sets.entries[i] + 4, 4);
        if (entrySize != size) continue;
        found.size = entrySize;
        std::memcpy(&found.first, sets.entries[i] + 8, 2);
        std::memcpy(&found.second, sets.entries[i] + 10, 2);
        break;
    }
    return found;
}

// A CPU-readable twin of a buffer, 2D or 3D texture.
HRESULT CreateStagingTwin(ID3D11Device* device, ID3D11Resource* source, ComPtr<ID3D11Resource>& staging) {
    D3D11_RESOURCE_DIMENSION dimension;
    source->GetType(&dimension);
    // Stays the result for a dimension none of the branches handles, such as a 1D texture; the
    // staging pointer is then left as it was.
    HRESULT hr = E_INVALIDARG;
    if (dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D) {
        ComPtr<ID3D11Texture3D> texture, made;
        source->QueryInterface(IID_PPV_ARGS(texture.GetAddressOf()));
        D3D11_TEXTURE3D_DESC desc;
        texture->GetDesc(&desc);
        // Size and format are taken from the source because CopyResource needs them to match. Only
        // one mip level is made, so the source must have just one as well. Bind and misc flags are
        // dropped, since a staging resource cannot be bound to the pipeline.
        desc = {desc.Width, desc.Height, desc.Depth, 1, desc.Format, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
        hr = device->CreateTexture3D(&desc, nullptr, &made);
        staging = made;
    } else if (dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D) {
        ComPtr<ID3D11Texture2D> texture, made;
        source->QueryInterface(IID_PPV_ARGS(texture.GetAddressOf()));
        D3D11_TEXTURE2D_DESC desc;
        texture->GetDesc(&desc);
        desc = {desc.Width, desc.Height, 1, 1, desc.Format, {1, 0}, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
        hr = device->CreateTexture2D(&desc, nullptr, &made);
        staging = made;
    } else if (dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
        ComPtr<ID3D11Buffer> buffer, made;
        source->QueryInterface(IID_PPV_ARGS(buffer.GetAddressOf()));
        D3D11_BUFFER_DESC desc;
        buffer->GetDesc(&desc);
        desc = {desc.ByteWidth, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
        hr = device->CreateBuffer(&desc, nullptr, &made);
        staging = made;
    }
    return hr;
}

// The processor reads an 8-bit sample as code / 255, while the composer's LUT places its entries at 16-bit
// positions, where an 8-bit code c sits at 256 c: the positions are stretched by 257 / 256 so that code / 255
// finds the entries of its code. The outputs stay as they are.
void Rescale1DLutForEightBitSamples(uint8_t* block) {
    // The block must hold at least 2048 bytes. Component 0 of each entry is its position, and the
    // other three are outputs. Code 1 sits at 256 and moves to 257, which is 65535 / 255; code 255
    // sits at 65280 and moves to 65535. A position above 65280 would pass the 16-bit range and is
    // capped at 65535. The product is at most 65535 * 257 + 128, which fits in 32 bits.
    uint16_t entries[k1DEntries][k1DComponents];
    std::memcpy(entries, block, sizeof(entries));
    for (auto& entry : entries)
        entry[0] = static_cast<uint16_t>(std::min<uint32_t>((entry[0] * 257u + 128u) / 256u, 65535u));
    std::memcpy(block, entries, sizeof(entries));
}

} // namespace

struct VideoProcessorObjects {
    ComPtr<ID3D11VideoContext2> context;
    ComPtr<ID3D11VideoDevice> device;
    ComPtr<ID3D11VideoProcessor> processor;
    ComPtr<ID3D11VideoProcessorEnumerator> enumerator;
    ComPtr<ID3D11VideoDecoder> decoder; // carries the call that loads the 3D LUT
    ComPtr<ID3D11Resource> lut1DStaging;
    ComPtr<ID3D11Resource> lut1DStagingSource; // the 1D LUT that the staging twin was made for
};

// Defined here because the header only declares VideoProcessorObjects, and deleting it needs the
// complete type.
void VideoProcessorObjectsDelete::operator()(VideoProcessorObjects* objects) const {
    delete objects;
}

// Everything is built in a local object that is moved into m_video as the last step. If a call
// throws on the way, the local object frees what was made and m_video keeps its former value.
void FrameProcessorD3D11::InitVideoProcessor() {
    auto video = std::unique_ptr<VideoProcessorObjects, VideoProcessorObjectsDelete>(new VideoProcessorObjects);
    ThrowIfFailed(Context()->QueryInterface(IID_PPV_ARGS(video->context.GetAddressOf())));
    ThrowIfFailed(Device()->QueryInterface(IID_PPV_ARGS(video->device.GetAddressOf())));

    D3D11_VIDEO_PROCESSOR_CONTENT_DESC content{};
    content.InputFrameFormat = D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE;
    content.InputFrameRate = {30, 1};
    content.InputWidth = kContentWidth;
    content.InputHeight = kContentHeight;
    content.OutputFrameRate = {60, 30};
    content.OutputWidth = kContentWidth;
    content.OutputHeight = kContentHeight;
    content.Usage = D3D11_VIDEO_USAGE_PLAYBACK_NORMAL;
    ThrowIfFailed(video->device->CreateVideoProcessorEnumerator(&content, &video->enumerator));
    ThrowIfFailed(video->device->CreateVideoProcessor(video->enumerator.Get(), 0, &video->processor));

    const D3D11_VIDEO_DECODER_DESC decoderDesc{kLutDecoderProfile, kContentWidth, kContentHeight, DXGI_FORMAT_NV12};
    D3D11_VIDEO_DECODER_CONFIG config{};
    config.ConfigBitstreamRaw = 2;
    config.ConfigMinRenderTargetBuffCount = 1;
    ThrowIfFailed(video->device->CreateVideoDecoder(&decoderDesc, &config, &video->decoder));

    ID3D11VideoContext2* context = video->context.Get();
    ID3D11VideoProcessor* processor = video->processor.Get();
    // The request object is reused for the calls below; each one gets a new function code and its
    // own parameter block.
    uint32_t mode = kModeLut;
    ExtensionRequest request{kSetMode, 0, &mode};
    ThrowIfFailed(
        context->VideoProcessorSetOutputExtension(processor, &kLutOutputExtension, sizeof(request), &request));
    uint32_t capabilities = 0;
    request = {kCapabilities, 0, &capabilities};
    ThrowIfFailed(
        context->VideoProcessorGetOutputExtension(processor, &kLutOutputExtension, sizeof(request), &request));
    // The outcome only selects the log line; setup goes on in both cases.
    if ((capabilities & kLutCapabilities) == kLutCapabilities)
        LogVideo(LogLevel::Fatal, "ICE LAKE - Capabilities Good");
    else
        LogVideo(LogLevel::Fatal, "We are in ICE LAKE with out Capabilities");

    LutSets sets{};
    request = {k1DLutSets, 0, &sets};
    ThrowIfFailed(
        context->VideoProcessorGetOutputExtension(processor, &kLutOutputExtension, sizeof(request), &request));
    // Kept in a member because RenderVideoProcessor sends these parameters with the 1D table on
    // each frame. The 3D parameters are needed only here and stay local.
    m_lut1DParams = FindLutSet(sets, kWanted1DSize);
    LogVideo(LogLevel::Fatal, "ICE LAKE - 1D LUT Param Set Size     %d",
             static_cast<int>(std::min(sets.count, kMaxLutSets)));
    LogVideo(LogLevel::Fatal, "ICE LAKE - 1D LUT  %d  %d  %d", static_cast<int>(m_lut1DParams.size),
             m_lut1DParams.first, m_lut1DParams.second);

    // Cleared so that no entry of the 1D list can be taken for a 3D one if the second answer fills
    // fewer entries.
    sets = {};
    request = {k3DLutSets, 0, &sets};
    ThrowIfFailed(
        context->VideoProcessorGetOutputExtension(processor, &kLutOutputExtension, sizeof(request), &request));
    const VideoLutParams lut3D = FindLutSet(sets, kWanted3DSize);
    LogVideo(LogLevel::Fatal, "ICE LAKE - 3D LUT Param Set Size     %d",
             static_cast<int>(std::min(sets.count, kMaxLutSets)));
    LogVideo(LogLevel::Fatal, "ICE LAKE - 3D LUT  %d %d %d", static_cast<int>(lut3D.size), lut3D.first, lut3D.second);
    // This only selects the parameter set for stream 0. The table contents follow in
    // RenderVideoProcessor through the decoder.
    Stream3DLutSet set3D{lut3D.size, lut3D.first, lut3D.second};
    request = {kSet3DLutSet, 0, &set3D};
    ThrowIfFailed(
        context->VideoProcessorSetStreamExtension(processor, 0, &kLutOutputExtension, sizeof(request), &request));

    // Both sides name the PQ curve and BT.2020 primaries, so what differs between them is YCbCr
    // against RGB and studio against full range.
    context->VideoProcessorSetOutputColorSpace1(processor, DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020);
    context->VideoProcessorSetStreamColorSpace1(processor, 0, DXGI_COLOR_SPACE_YCBCR_STUDIO_G2084_TOPLEFT_P2020);
    // RenderVideoProcessor copies into this block without resizing it, so it has to have its full
    // size before m_video is set.
    m_lut1DBlock.assign(kLut1DBlockBytes, 0);
    m_video = std::move(video);
}

// Draws one frame in a fixed order: read the 1D table back, adapt it to the sample depth, make the
// views, hand over both tables, then blit. The tables must be in place before the blit that uses
// them. If the processor, a table or a texture is absent, it returns and leaves the output
// untouched.
void FrameProcessorD3D11::RenderVideoProcessor() {
    if (!m_video || !m_lut1DTexture || !m_lut3DTexture || !m_inputTexture || !m_outputTexture) return;
    VideoProcessorObjects& video = *m_video;

    // The generator writes the 1D LUT through a CPU-writable dynamic texture, which cannot be mapped for
    // reading: it is read through a staging twin.
    if (video.lut1DStagingSource.Get() != m_lut1DTexture.Get()) {
        video.lut1DStaging.Reset();
        video.lut1DStagingSource.Reset();
        ThrowIfFailed(CreateStagingTwin(Device(), m_lut1DTexture.Get(), video.lut1DStaging));
        video.lut1DStagingSource = m_lut1DTexture;
    }
    // Copied on each frame, since the contents can change while the texture object stays the same.
    // Mapping without the do-not-wait flag blocks the CPU until the GPU has finished this copy.
    Context()->CopyResource(video.lut1DStaging.Get(), m_lut1DTexture.Get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ThrowIfFailed(Context()->Map(video.lut1DStaging.Get(), 0, D3D11_MAP_READ, 0, &mapped));
    // If fewer than 2048 bytes are copied below, the rest of the block is zero instead of the
    // previous frame's entries.
    std::fill(m_lut1DBlock.begin(), m_lut1DBlock.end(), uint8_t{0});
    D3D11_RESOURCE_DIMENSION dimension;
    m_lut1DTexture->GetType(&dimension);
    // For a texture only the first row is read, limited by its pitch: 256 texels of 8 bytes need
    // 2048, while a pitch of 1024 would fill just 128 entries.
    const size_t available = dimension == D3D11_RESOURCE_DIMENSION_BUFFER ? kLut1DBlockBytes : mapped.RowPitch;
    std::memcpy(m_lut1DBlock.data(), mapped.pData, std::min<size_t>(available, kLut1DBlockBytes));
    Context()->Unmap(video.lut1DStaging.Get(), 0);
    // The block was refilled from the source just above, so the stretch is applied once per frame
    // and does not add up.
    if (m_inputFormat == DXGI_FORMAT_NV12) Rescale1DLutForEightBitSamples(m_lut1DBlock.data());

    D3D11_TEXTURE2D_DESC inputDesc, outputDesc;
    m_inputTexture->GetDesc(&inputDesc);
    m_outputTexture->GetDesc(&outputDesc);
    D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC inputViewDesc{};
    inputViewDesc.ViewDimension = D3D11_VPIV_DIMENSION_TEXTURE2D;
    // The slice index counts only for a texture array, such as a decoder's surface pool; a single
    // texture has only slice 0.
    inputViewDesc.Texture2D = {0, inputDesc.ArraySize > 1 ? m_inputSubresource : 0u};
    D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC outputViewDesc{};
    if (outputDesc.ArraySize > 1) {
        outputViewDesc.ViewDimension = D3D11_VPOV_DIMENSION_TEXTURE2DARRAY;
        outputViewDesc.Texture2DArray = {0, m_outputSubresource, 1};
    } else {
        outputViewDesc.ViewDimension = D3D11_VPOV_DIMENSION_TEXTURE2D;
        outputViewDesc.Texture2D = {0};
    }
    // Made anew for each frame because the textures and their slices can change between calls;
    // they are released on return.
    ComPtr<ID3D11VideoProcessorInputView> inputView;
    ComPtr<ID3D11VideoProcessorOutputView> outputView;
    ThrowIfFailed(video.device->CreateVideoProcessorInputView(m_inputTexture, video.enumerator.Get(), &inputViewDesc,
                                                              &inputView));
    ThrowIfFailed(video.device->CreateVideoProcessorOutputView(m_outputTexture, video.enumerator.Get(), &outputViewDesc,
                                                               &outputView));

    // The table pointer refers to the member block, which outlives the call. The size is 0 if
    // InitVideoProcessor found no 256-entry set.
    Stream1DLut lut1D{kLut1DBlockBytes,   m_lut1DBlock.data(), 0,
                      m_lut1DParams.size, m_lut1DParams.first, m_lut1DParams.second};
    ExtensionRequest request{kSet1DLut, 0, &lut1D};
    ThrowIfFailed(video.context->VideoProcessorSetStreamExtension(video.processor.Get(), 0, &kLutOutputExtension,
                                                                  sizeof(request), &request));
    ID3D11Resource* resources[] = {m_lut3DTexture.Get()};
    D3D11_VIDEO_DECODER_EXTENSION load{};
    load.Function = kLoad3DLut;
    load.ResourceCount = 1;
    load.ppResourceList = resources;
    ThrowIfFailed(video.context->DecoderExtension(video.decoder.Get(), &load));

    // The blit has a single stream, number 0, the one that the 1D table, the 3D set and the input
    // colour space were assigned to.
    D3D11_VIDEO_PROCESSOR_STREAM stream{};
    stream.Enable = TRUE;
    stream.pInputSurface = inputView.Get();
    ThrowIfFailed(video.context->VideoProcessorBlt(video.processor.Get(), outputView.Get(), 0, 1, &stream));
}

// From here on RenderVideoProcessor returns at its first check until InitVideoProcessor has run
// again, which also gives the block its size back.
void FrameProcessorD3D11::ReleaseVideoProcessor() {
    m_video.reset();
    m_lut1DBlock.clear();
}

} // namespace spx
