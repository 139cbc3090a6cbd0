#include "engine/render/video_lut_probe.h"

#include <cstdint>

#include <d3d11_4.h>
#include <wrl/client.h>

#include "engine/log/sx_log.h"

namespace spx {
namespace {

using Microsoft::WRL::ComPtr;

// {EDD1D4B9-8659-4CBC-A4D6-9831A2163AC3}: the video processor's output extension of the LUT path.
constexpr GUID kLutOutputExtension = {0xEDD1D4B9, 0x8659, 0x4CBC, {0xA4, 0xD6, 0x98, 0x31, 0xA2, 0x16, 0x3A, 0xC3}};

enum LutFunction : uint32_t {
    kSetMode = 0x1,
    kCapabilities = 0x30,
    k1DTableSets = 0x3B,
    k3DTableSets = 0x3D,
};
constexpr uint32_t kLutMode = 3;
constexpr uint32_t kTableCapabilities = (1u << 7) | (1u << 8); // the 1D and the 3D table

// Every call carries a function code and its parameter block.
struct LutRequest {
    uint32_t function;
    uint32_t reserved;
    void* parameters;
};
static_assert(sizeof(LutRequest) == 16);

// One table size that the extension offers.
struct LutTableSet {
    uint32_t index;
    uint32_t size;
    uint8_t rest[20];
};
static_assert(sizeof(LutTableSet) == 28);

constexpr uint32_t kMaxTableSets = 16;
struct LutTableSets {
    uint32_t count;
    LutTableSet sets[kMaxTableSets];
};

constexpr UINT kWanted1D = 256;
constexpr UINT kWanted3D = 33;

HRESULT Call(ID3D11VideoContext* video, ID3D11VideoProcessor* processor, bool set, uint32_t function,
             void* parameters) {
    LutRequest request{function, 0, parameters};
    return set ? video->VideoProcessorSetOutputExtension(processor, &kLutOutputExtension, sizeof(request), &request)
               : video->VideoProcessorGetOutputExtension(processor, &kLutOutputExtension, sizeof(request), &request);
}

// The wanted size when one of the offered sets has it, else 0.
UINT OfferedSize(ID3D11VideoContext* video, ID3D11VideoProcessor* processor, uint32_t function, UINT wanted) {
    LutTableSets offered{};
    if (FAILED(Call(video, processor, false, function, &offered))) return 0;
    const uint32_t count = offered.count < kMaxTableSets ? offered.count : kMaxTableSets;
    for (uint32_t i = 0; i < count; ++i)
        if (offered.sets[i].size == wanted) return wanted;
    return 0;
}

void Log(const char* line) {
    EngineLog(LogLevel::Fatal, SXLogW::kTag, "%s", line);
}

} // namespace

bool QueryIntelLutSupport(ID3D11Device* device, ID3D11DeviceContext* context, UINT* size1D, UINT* size3D) {
    *size1D = 0;
    *size3D = 0;
    ComPtr<ID3D11VideoContext2> video;
    ComPtr<ID3D11VideoDevice> videoDevice;
    if (FAILED(context->QueryInterface(IID_PPV_ARGS(&video))) ||
        FAILED(device->QueryInterface(IID_PPV_ARGS(&videoDevice))))
        return false;

    const D3D11_VIDEO_PROCESSOR_CONTENT_DESC content{
        D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE, {30, 1}, 1920, 1080, {60, 30}, 1920, 1080,
        D3D11_VIDEO_USAGE_PLAYBACK_NORMAL};
    ComPtr<ID3D11VideoProcessorEnumerator> enumerator;
    ComPtr<ID3D11VideoProcessor> processor;
    if (FAILED(videoDevice->CreateVideoProcessorEnumerator(&content, &enumerator)) ||
        FAILED(videoDevice->CreateVideoProcessor(enumerator.Get(), 0, &processor)))
        return false;

    uint32_t mode = kLutMode, capabilities = 0;
    Call(video.Get(), processor.Get(), true, kSetMode, &mode);
    if (FAILED(Call(video.Get(), processor.Get(), false, kCapabilities, &capabilities)) ||
        (capabilities & kTableCapabilities) != kTableCapabilities) {
        Log("ICE LAKE - Not Supported");
        return false;
    }
    const UINT found1D = OfferedSize(video.Get(), processor.Get(), k1DTableSets, kWanted1D);
    const UINT found3D = OfferedSize(video.Get(), processor.Get(), k3DTableSets, kWanted3D);
    if (found1D != kWanted1D && found3D != kWanted3D) {
        Log("ICE LAKE - Unknown Supported LUT Size");
        return false;
    }
    *size1D = found1D;
    *size3D = found3D;
    return true;
}

} // namespace spx
