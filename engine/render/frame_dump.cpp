// The output frame as a raw file, for looking at a frame outside the player.
//
// Half-float frames become PQ-coded BT.2020 RGB, three 16-bit values a pixel; integer RGB frames their red,
// green and blue at a bit depth named in the file name; video-format frames their luma plane, then the two
// chroma planes one after the other.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dmlib/colour/colour_math.h"
#include "dmlib/colour/half_float.h"
#include "engine/log/sx_log.h"
#include "engine/render/d3d11_error.h"
#include "engine/render/frame_processor.h"

namespace spx {
namespace {

using Microsoft::WRL::ComPtr;

constexpr float kHalfFloatWhite = 80.0f; // cd/m2 of 1.0 in a half-float frame
constexpr float kMaxCode16 = 65535.0f;

// ITU-R BT.2087: linear BT.709 RGB to linear BT.2020 RGB.
constexpr float kBt709ToBt2020[3][3] = {
    {0.6274f, 0.3293f, 0.0433f},
    {0.0691f, 0.9195f, 0.0114f},
    {0.0164f, 0.0880f, 0.8956f},
};

struct DepthTag {
    const char* tag;
    int bits;
};
// Searched in this order and the first tag found wins, so a prefix with both "_8b" and "_10b"
// gives 8.
constexpr DepthTag kDepthTags[] = {{"_8b", 8}, {"_10b", 10}, {"_12b", 12}, {"_16b", 16}};

float HalfToFloat(uint16_t half) {
    const float value = dm_half::ToFloat(half);
    // Every NaN becomes this one quiet NaN, whatever sign and payload the half had.
    return std::isnan(value) ? std::bit_cast<float>(0xFFC00000u) : value;
}

// A code of 0 to 1 as a 16-bit value; NaN gives 0.
uint16_t ToCode16(float code) {
    // Written as a negated comparison because a NaN fails every comparison: "code <= 0" would let
    // it through to the rounding below.
    if (!(code > 0.0f)) return 0;
    // The upper bound keeps codes above 1 at 65535, where the cast would otherwise wrap. A code of
    // 0.5 gives 32767.5 and rounds to 32768.
    return static_cast<uint16_t>(std::lround(std::min(code * kMaxCode16, kMaxCode16)));
}

int TargetDepth(const char* prefix, int defaultBits) {
    for (const DepthTag& depth : kDepthTags)
        if (std::strstr(prefix, depth.tag)) return depth.bits;
    return defaultBits;
}

// Moves bits and does not rescale: going up fills with zeros, so 1023 from 10 to 16 bits becomes
// 65472 and not 65535; going down drops the low bits, so 1023 becomes 255 at 8 bits.
uint32_t Shift(uint32_t value, int fromBits, int toBits) {
    return toBits >= fromBits ? value << (toBits - fromBits) : value >> (fromBits - toBits);
}

void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// Three channels at the target depth: bytes up to 8 bits, little-endian 16-bit values above.
void PutChannels(std::vector<uint8_t>& out, const uint32_t rgb[3], int fromBits, int toBits) {
    for (int c = 0; c < 3; ++c) {
        const uint32_t value = Shift(rgb[c], fromBits, toBits);
        if (toBits <= 8)
            out.push_back(static_cast<uint8_t>(value));
        else
            Put16(out, value);
    }
}

void PackHalfFloat(const D3D11_MAPPED_SUBRESOURCE& mapped, UINT width, UINT height, std::vector<uint8_t>& out) {
    for (UINT y = 0; y < height; ++y) {
        // Rows are RowPitch bytes apart, which can be more than the 8 bytes a pixel takes times
        // the width.
        const uint8_t* row = static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch;
        for (UINT x = 0; x < width; ++x) {
            uint16_t halves[4];
            std::memcpy(halves, row + size_t(x) * 8, sizeof(halves));
            float linear[3];
            for (int c = 0; c < 3; ++c) linear[c] = HalfToFloat(halves[c]) * kHalfFloatWhite;
            // Each row of the matrix adds up to 1, so neutral colours stay neutral: an input of
            // 1.0 in all three channels is 80 cd/m2 before and after. The fourth half, alpha, is
            // not written.
            for (const auto& matrixRow : kBt709ToBt2020) {
                const float luminance = matrixRow[0] * linear[0] + matrixRow[1] * linear[1] + matrixRow[2] * linear[2];
                Put16(out, ToCode16(pq_encode(luminance)));
            }
        }
    }
}

// Returns false for a format without a case below. That happens at the first pixel, before
// anything has been added to out.
bool PackRgb(const D3D11_MAPPED_SUBRESOURCE& mapped, DXGI_FORMAT format, UINT width, UINT height, int target,
             std::vector<uint8_t>& out) {
    for (UINT y = 0; y < height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch;
        for (UINT x = 0; x < width; ++x) {
            uint32_t rgb[3];
            switch (format) {
            case DXGI_FORMAT_R10G10B10A2_UNORM: {
                uint32_t word;
                std::memcpy(&word, row + size_t(x) * 4, 4);
                // Red lies in the lowest ten bits, then green, then blue; the top two bits are
                // alpha and are dropped.
                rgb[0] = word & 0x3FF;
                rgb[1] = (word >> 10) & 0x3FF;
                rgb[2] = (word >> 20) & 0x3FF;
                // Two bytes a channel at whatever target depth. At 12 bits a 1023 becomes 4092 and
                // is stored as FC 0F.
                for (int c = 0; c < 3; ++c) Put16(out, Shift(rgb[c], 10, target));
                continue;
            }
            case DXGI_FORMAT_B8G8R8A8_UNORM: {
                const uint8_t* p = row + size_t(x) * 4;
                // The bytes lie blue first in memory, so they are picked in reverse to come out as
                // red, green, blue.
                out.insert(out.end(), {p[2], p[1], p[0]});
                continue;
            }
            case DXGI_FORMAT_R8G8B8A8_UNORM: {
                const uint8_t* p = row + size_t(x) * 4;
                rgb[0] = p[0];
                rgb[1] = p[1];
                rgb[2] = p[2];
                PutChannels(out, rgb, 8, target);
                continue;
            }
            case DXGI_FORMAT_R16G16B16A16_UNORM: {
                uint16_t p[4];
                std::memcpy(p, row + size_t(x) * 8, sizeof(p));
                for (int c = 0; c < 3; ++c) Put16(out, Shift(p[c], 16, target));
                continue;
            }
            default: return false;
            }
        }
    }
    return true;
}

// The luma plane, then the interleaved chroma plane split into its two components.
void PackVideo(const D3D11_MAPPED_SUBRESOURCE& mapped, UINT height, UINT sampleBytes, std::vector<uint8_t>& out) {
    const uint8_t* data = static_cast<const uint8_t*>(mapped.pData);
    // Whole rows of RowPitch bytes are copied, padding included, so a row in the file is as long
    // as the pitch and can be longer than the picture is wide.
    const size_t lumaBytes = size_t(mapped.RowPitch) * height;
    out.assign(data, data + lumaBytes);
    // In a mapped texture of these formats the chroma rows follow directly after the luma rows, at
    // the same pitch and half as many.
    const uint8_t* chroma = data + lumaBytes;
    // Pairs in a full row, padding included as for luma: a pitch of 1920 with 1-byte samples gives
    // 960, and so does a pitch of 3840 with 2-byte samples.
    const size_t pairs = size_t(mapped.RowPitch) / (2 * sampleBytes);
    for (UINT component = 0; component < 2; ++component)
        for (UINT y = 0; y < height / 2; ++y)
            for (size_t x = 0; x < pairs; ++x) {
                // A pair is two neighbouring samples, and component picks one of them. With 2-byte
                // samples, x = 3 and component 1 the sample starts (6 + 1) x 2 = 14 bytes into the
                // row.
                const uint8_t* sample = chroma + size_t(y) * mapped.RowPitch + (2 * x + component) * sampleBytes;
                out.insert(out.end(), sample, sample + sampleBytes);
            }
}

} // namespace

// Copies the current output subresource to a texture the CPU can read, packs it by its format and
// writes it out. Without an output or a prefix it does nothing; a failed copy texture or mapping
// throws.
void FrameProcessorD3D11::DumpFrame(const char* prefix) {
    if (!m_outputTexture || !prefix) return;
    D3D11_TEXTURE2D_DESC desc;
    m_outputTexture->GetDesc(&desc);
    const UINT width = desc.Width, height = desc.Height;
    const DXGI_FORMAT format = desc.Format;
    // One level, one slice, one sample, no bind flags: a staging texture can be copied into and
    // read by the CPU but not bound for drawing.
    desc = {width, height, 1, 1, format, {1, 0}, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
    ComPtr<ID3D11Texture2D> staging;
    ThrowIfFailed(Device()->CreateTexture2D(&desc, nullptr, &staging));
    // The output may be one slice of an array, while the copy has a single slice and so always
    // receives it at subresource 0. The null box takes the whole subresource.
    Context()->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, m_outputTexture, m_outputSubresource, nullptr);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // With no flags given, the call waits until the GPU has finished the copy, so the data is
    // complete when it returns.
    ThrowIfFailed(Context()->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped));

    std::vector<uint8_t> bytes;
    std::string name = prefix;
    const bool halfFloat = format == DXGI_FORMAT_R16G16B16A16_FLOAT;
    bool known = true;
    if (halfFloat) {
        // A prefix that already holds ".rgb" or ".yuv" is used as the file name unchanged.
        // Otherwise the size and layout are appended: "out" at 1920x1080 becomes
        // "out_1920x1080_I444_16b.rgb". Names longer than the buffer are cut.
        if (!std::strstr(prefix, ".rgb") && !std::strstr(prefix, ".yuv")) {
            char built[1024];
            std::snprintf(built, sizeof(built), "%s_%dx%d_%s_%db.%s", prefix, static_cast<int>(width),
                          static_cast<int>(height), "I444", 16, "rgb");
            name = built;
        }
        PackHalfFloat(mapped, width, height, bytes);
    } else if (format == DXGI_FORMAT_NV12) {
        PackVideo(mapped, height, 1, bytes);
    } else if (format == DXGI_FORMAT_P010 || format == DXGI_FORMAT_P016) {
        PackVideo(mapped, height, 2, bytes);
    } else {
        const bool eightBit = format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_B8G8R8A8_UNORM;
        // The depth named in the prefix wins over the default, which is the format's own depth for
        // 8-bit frames and 16 for the others.
        known = PackRgb(mapped, format, width, height, TargetDepth(prefix, eightBit ? 8 : 16), bytes);
    }
    // Unmapped before the format check so that both ways out leave the texture unmapped. An
    // unknown format then ends without creating a file.
    Context()->Unmap(staging.Get(), 0);
    if (!known) return;

    FILE* file = std::fopen(name.c_str(), "wb");
    if (!file) {
        // Saved at once, since the output calls below may change errno.
        const int error = errno;
        if (halfFloat) {
            std::printf("Error open file:");
            EngineLog(LogLevel::Error, SXLogW::kTag, "Can not open file %d for writing", error);
        } else {
            std::printf("Error open file %u\n", static_cast<unsigned>(error));
        }
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    EngineLog(LogLevel::Info, SXLogW::kTag, "Written file %s", name.c_str());
}

} // namespace spx
