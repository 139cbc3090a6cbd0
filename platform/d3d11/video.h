#pragma once

// The video processor with the vendor's LUT extension, present when the described machine has it. The layer
// answers the extension's queries with the table sizes it supports and runs the table path (1D table per
// component, then a 3D table) as one draw of its own.
#include <mutex>

#include <d3d11_4.h>

#include "platform/d3d11/resources.h"
#include "platform/d3d11/states.h"

namespace platform::d3d11 {

class Device;
class Context;

// The extension as the product speaks it. Every call carries a 16-byte request naming a function and its
// parameter block.
namespace lut_extension {

constexpr GUID kOutputExtension = platform_guid::Parse("EDD1D4B9-8659-4CBC-A4D6-9831A2163AC3");
// The private decoder that carries the call loading the 3D table.
constexpr GUID kDecoderProfile = platform_guid::Parse("91CD2D6E-897B-4FA1-B0D7-51DC88010E0A");

enum Function : uint32_t {
    kSetMode = 0x1,         // set; parameter block: one 32-bit mode
    kCapabilities = 0x30,   // get; parameter block: one 32-bit capability word
    kSet1DTable = 0x3A,     // set on a stream; parameter block: Stream1DTable
    k1DTableSets = 0x3B,    // get; parameter block: TableSets
    kSet3DTableSet = 0x3C,  // set on a stream; parameter block: Stream3DTableSet
    k3DTableSets = 0x3D,    // get; parameter block: TableSets
    kLoad3DTable = 0x10000, // decoder extension; its one resource is the 3D table
};

struct Request {
    uint32_t function;
    uint32_t reserved;
    void* parameters;
};
static_assert(sizeof(Request) == 16);

// Bits 7 and 8 of the capability word: the 1D and the 3D table.
constexpr uint32_t kTableCapabilities = (1u << 7) | (1u << 8);

// One supported table: its size (entries per axis) and two 16-bit values that the caller hands back when it
// chooses the set (here the bits per entry and the bits used).
struct TableSet {
    uint32_t index;
    uint32_t size;
    uint16_t entryBits;
    uint16_t usedBits;
    uint8_t reserved[16];
};
static_assert(sizeof(TableSet) == 28);

// The answer to k1DTableSets and k3DTableSets: a count, then that many sets. The layer lists one 1D set (256)
// and two 3D sets (17 and 33); the caller's block must hold that many.
constexpr uint32_t k1DTableSize = 256;
constexpr uint32_t k3DTableSizes[] = {17, 33};
constexpr uint32_t kMaxTableSets = 2;

struct Stream1DTable {
    uint32_t bytes; // 2048: 256 entries of four 16-bit values
    void* table;
    uint32_t reserved;
    uint32_t size; // of the chosen set
    uint16_t entryBits;
    uint16_t usedBits;
};

struct Stream3DTableSet {
    uint32_t size;
    uint16_t entryBits;
    uint16_t usedBits;
};

constexpr uint32_t k1DTableBytes = 2048;
// The 3D table: 33 x 33 nodes of 64 entries (33 used), 8 bytes each, node (x, y, z) at 2112 x + 64 y + z.
constexpr uint32_t k3DTableEntries = 64 * 33 * 33;

} // namespace lut_extension

class VideoDevice final : public ID3D11VideoDevice {
public:
    explicit VideoDevice(Device* device) : device_(device) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE CreateVideoDecoder(const D3D11_VIDEO_DECODER_DESC* desc,
                                                 const D3D11_VIDEO_DECODER_CONFIG* config,
                                                 ID3D11VideoDecoder** decoder) override;
    HRESULT STDMETHODCALLTYPE CreateVideoProcessor(ID3D11VideoProcessorEnumerator* enumerator, UINT rateConversionIndex,
                                                   ID3D11VideoProcessor** processor) override;
    HRESULT STDMETHODCALLTYPE CreateVideoProcessorInputView(ID3D11Resource* resource,
                                                            ID3D11VideoProcessorEnumerator* enumerator,
                                                            const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC* desc,
                                                            ID3D11VideoProcessorInputView** view) override;
    HRESULT STDMETHODCALLTYPE CreateVideoProcessorOutputView(ID3D11Resource* resource,
                                                             ID3D11VideoProcessorEnumerator* enumerator,
                                                             const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC* desc,
                                                             ID3D11VideoProcessorOutputView** view) override;
    HRESULT STDMETHODCALLTYPE CreateVideoProcessorEnumerator(const D3D11_VIDEO_PROCESSOR_CONTENT_DESC* desc,
                                                             ID3D11VideoProcessorEnumerator** enumerator) override;

private:
    Device* device_;
};

class VideoContext final : public ID3D11VideoContext2 {
public:
    VideoContext(Device* device, Context* context) : device_(device), context_(context) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override;

    HRESULT STDMETHODCALLTYPE DecoderExtension(ID3D11VideoDecoder* decoder,
                                               const D3D11_VIDEO_DECODER_EXTENSION* extension) override;
    HRESULT STDMETHODCALLTYPE VideoProcessorSetOutputExtension(ID3D11VideoProcessor* processor, const GUID* extension,
                                                               UINT dataSize, void* data) override;
    HRESULT STDMETHODCALLTYPE VideoProcessorGetOutputExtension(ID3D11VideoProcessor* processor, const GUID* extension,
                                                               UINT dataSize, void* data) override;
    HRESULT STDMETHODCALLTYPE VideoProcessorSetStreamExtension(ID3D11VideoProcessor* processor, UINT stream,
                                                               const GUID* extension, UINT dataSize,
                                                               void* data) override;
    HRESULT STDMETHODCALLTYPE VideoProcessorBlt(ID3D11VideoProcessor* processor, ID3D11VideoProcessorOutputView* view,
                                                UINT outputFrame, UINT streamCount,
                                                const D3D11_VIDEO_PROCESSOR_STREAM* streams) override;
    void STDMETHODCALLTYPE VideoProcessorSetOutputColorSpace1(ID3D11VideoProcessor* processor,
                                                              DXGI_COLOR_SPACE_TYPE colorSpace) override;
    void STDMETHODCALLTYPE VideoProcessorSetStreamColorSpace1(ID3D11VideoProcessor* processor, UINT stream,
                                                              DXGI_COLOR_SPACE_TYPE colorSpace) override;

private:
    HRESULT PrepareDraw();

    Device* device_;
    Context* context_;
    // The layer's own objects for the table path, made at the first blit. They are kept as records, not as
    // COM objects, which would keep the device alive from inside it.
    std::shared_ptr<ShaderState> vertex_, pixel_;
    std::shared_ptr<SamplerRecord> sampler_;
    D3D11_SAMPLER_DESC samplerDesc_{};
    std::shared_ptr<TextureState> curves_;
    D3D11_TEXTURE2D_DESC curvesDesc_{};
    // The 3D table that the last load through a decoder extension named.
    std::shared_ptr<BufferState> cube_;
};

} // namespace platform::d3d11
