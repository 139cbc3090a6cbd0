#pragma once

// The product's wordmark as 8-bit RGBA images, drawn at run time from strokes: the logo for ordinary outputs
// and a smaller one for outputs of at most 480 lines.
#include <cstdint>
#include <vector>

namespace spx {

struct OverlayImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba; // rows of width x 4 bytes, straight (not premultiplied) alpha

    uint32_t RowPitch() const { return width * 4; }
};

constexpr uint32_t kLogoWidth = 420;
constexpr uint32_t kLogoHeight = 220;
constexpr uint32_t kLowResLogoWidth = 120;
constexpr uint32_t kLowResLogoHeight = 50;

// Drawn once per process; the images never change.
const OverlayImage& ProductLogo();
const OverlayImage& ProductLowResLogo();

// The wordmark drawn into an image of any size: a translucent dark plate over the whole image with the name in
// white strokes across it.
OverlayImage DrawWordmark(uint32_t width, uint32_t height);

} // namespace spx
