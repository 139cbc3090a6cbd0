#include "player/play/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include <png.h>
#include <unistd.h>

namespace player {

namespace {

// SMPTE ST 2084 (PQ) constants.
constexpr float kPqM1 = 2610.0f / 16384.0f, kPqM2 = 2523.0f / 4096.0f * 128.0f;
constexpr float kPqC1 = 3424.0f / 4096.0f, kPqC2 = 2413.0f / 4096.0f * 32.0f, kPqC3 = 2392.0f / 4096.0f * 32.0f;
constexpr float kPqPeak = 10000.0f; // cd/m2
// Linear half-float output: 1.0 is 80 cd/m2 in the absolute form, and the display's SDR white (80 cd/m2 on
// the described machine) in the relative form.
constexpr float kScRgbWhite = 80.0f;
// The picture's white: diffuse white of graded video.
constexpr float kReferenceWhite = 100.0f;
constexpr float kTenBitMax = 1023.0f;
constexpr uint32_t kTenBitMask = 0x3FF;

// BT.2020 to BT.709 primaries, linear light (ITU-R BT.2087).
constexpr float kBt2020To709[3][3] = {
    {1.6605f, -0.5876f, -0.0728f}, {-0.1246f, 1.1329f, -0.0083f}, {-0.0182f, -0.1006f, 1.1187f}};

struct Rgb {
    float r, g, b;
};

float PqToNits(float code) {
    const float e = std::pow(std::clamp(code, 0.0f, 1.0f), 1.0f / kPqM2);
    return kPqPeak * std::pow(std::max(e - kPqC1, 0.0f) / (kPqC2 - kPqC3 * e), 1.0f / kPqM1);
}

float SrgbEncode(float linear) {
    const float v = std::clamp(linear, 0.0f, 1.0f);
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

uint8_t Byte(float encoded) {
    return static_cast<uint8_t>(std::lround(std::clamp(encoded, 0.0f, 1.0f) * 255.0f));
}

// Light output (PQ and half float) holds absolute luminance up to the display's peak, which an 8-bit picture
// cannot. Reference white becomes a mid-bright value and the range above it rolls off smoothly so that the
// display's peak lands on full white (an extended Reinhard curve); below reference white the curve is
// nearly linear, so shadows and colours keep their look.
uint8_t ToneMap(float nits, float displayPeak) {
    const float x = std::max(nits, 0.0f) / kReferenceWhite;
    const float white = std::max(displayPeak / kReferenceWhite, 1.0f);
    return Byte(SrgbEncode(x * (1.0f + x / (white * white)) / (1.0f + x)));
}

uint32_t Word(std::span<const uint8_t> frame, size_t at) {
    return uint32_t{frame[at]} | uint32_t{frame[at + 1]} << 8 | uint32_t{frame[at + 2]} << 16 |
           uint32_t{frame[at + 3]} << 24;
}

// R in the low ten bits, then G, then B, then two bits of alpha.
Rgb TenBitWord(uint32_t word) {
    return {static_cast<float>(word & kTenBitMask) / kTenBitMax,
            static_cast<float>(word >> 10 & kTenBitMask) / kTenBitMax,
            static_cast<float>(word >> 20 & kTenBitMask) / kTenBitMax};
}

Rgb HalfPixel(std::span<const uint8_t> frame, size_t at) {
    const auto half = [&](size_t k) {
        return HalfToFloat(static_cast<uint16_t>(frame[at + 2 * k] | frame[at + 2 * k + 1] << 8));
    };
    return {half(0), half(1), half(2)};
}

void Put(std::vector<uint8_t>& rgb, size_t pixel, uint8_t r, uint8_t g, uint8_t b) {
    rgb[3 * pixel] = r;
    rgb[3 * pixel + 1] = g;
    rgb[3 * pixel + 2] = b;
}

} // namespace

float HalfToFloat(uint16_t half) {
    const uint32_t sign = uint32_t{half} >> 15, exponent = uint32_t{half} >> 10 & 0x1F, mantissa = half & 0x3FFu;
    float value;
    if (exponent == 0) {
        value = std::ldexp(static_cast<float>(mantissa), -24); // subnormal
    } else if (exponent == 0x1F) {
        value = mantissa ? NAN : INFINITY;
    } else {
        value = std::ldexp(static_cast<float>(mantissa | 0x400u), static_cast<int>(exponent) - 25);
    }
    return sign ? -value : value;
}

std::vector<uint8_t> ToSrgb8(OutputKind kind, std::span<const uint8_t> frame, uint32_t width, uint32_t height,
                             float displayPeak) {
    const size_t pixels = size_t{width} * height;
    std::vector<uint8_t> rgb(pixels * 3);
    for (size_t p = 0; p < pixels; ++p) {
        switch (kind) {
        case OutputKind::Sdr8: // B, G, R, A bytes, already sRGB-coded
            Put(rgb, p, frame[4 * p + 2], frame[4 * p + 1], frame[4 * p]);
            break;
        case OutputKind::Sdr10: {
            const Rgb c = TenBitWord(Word(frame, 4 * p));
            Put(rgb, p, Byte(c.r), Byte(c.g), Byte(c.b));
            break;
        }
        case OutputKind::Pq10: {
            const Rgb c = TenBitWord(Word(frame, 4 * p));
            const float wide[3] = {PqToNits(c.r), PqToNits(c.g), PqToNits(c.b)};
            float out[3];
            for (int i = 0; i < 3; ++i)
                out[i] = kBt2020To709[i][0] * wide[0] + kBt2020To709[i][1] * wide[1] + kBt2020To709[i][2] * wide[2];
            Put(rgb, p, ToneMap(out[0], displayPeak), ToneMap(out[1], displayPeak), ToneMap(out[2], displayPeak));
            break;
        }
        case OutputKind::Half:
        case OutputKind::HalfRelative: {
            const Rgb c = HalfPixel(frame, 8 * p);
            Put(rgb, p, ToneMap(c.r * kScRgbWhite, displayPeak), ToneMap(c.g * kScRgbWhite, displayPeak),
                ToneMap(c.b * kScRgbWhite, displayPeak));
            break;
        }
        }
    }
    return rgb;
}

std::string CheckWritable(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path file(path);
    if (fs::is_directory(file, error)) return path + ": is a folder";
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, error)) return path + ": the folder " + folder.string() + " does not exist";
    const bool exists = fs::exists(file, error);
    if (access(exists ? file.c_str() : folder.c_str(), W_OK) != 0)
        return path + ": cannot write: " + std::strerror(errno);
    return {};
}

namespace {

// libpng reports a failed write by calling this and then jumping back; the player says it in its own line.
[[noreturn]] void QuietPngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void QuietPngWarning(png_structp, png_const_charp) {}

} // namespace

std::string WritePng(const std::string& path, std::span<const uint8_t> rgb, uint32_t width, uint32_t height) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return path + ": cannot write: " + std::strerror(errno);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietPngError, QuietPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        return path + ": cannot write the picture";
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return path + ": cannot write the picture";
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    for (uint32_t row = 0; row < height; ++row)
        png_write_row(png, const_cast<png_bytep>(rgb.data() + size_t{row} * width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // A small picture may still sit in the stream's buffer: a full disk shows only when it is flushed.
    const bool flushed = std::fflush(file) == 0;
    const int flushError = errno;
    if (std::fclose(file) != 0 || !flushed)
        return path + ": cannot write: " + std::strerror(flushed ? errno : flushError);
    return {};
}

} // namespace player
