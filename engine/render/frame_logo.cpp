/*
 * Draws the wordmark by measuring, for every pixel, how far it lies from the nearest stroke of the
 * text and turning that distance into coverage, so one set of polylines serves any image size.
 * DrawWordmark fits the text line into the image and maps pixels to grid units, in which
 * DistanceToName searches the letters. The two logo functions keep one finished image each.
 */
#include "engine/render/frame_logo.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace spx {
namespace {

struct Point {
    float x, y;
};

// A letter as polylines on a grid 4 units wide and 6 high, y downwards.
struct Glyph {
    char letter;
    // Unused entries stay empty spans, which contribute no segments.
    std::span<const Point> strokes[3];
};

constexpr Point kS[] = {{4, 0}, {0, 0}, {0, 3}, {4, 3}, {4, 6}, {0, 6}};
constexpr Point kP[] = {{0, 6}, {0, 0}, {4, 0}, {4, 3}, {0, 3}};
constexpr Point kE[] = {{4, 0}, {0, 0}, {0, 6}, {4, 6}};
constexpr Point kEBar[] = {{0, 3}, {3, 3}};
constexpr Point kC[] = {{4, 0}, {0, 0}, {0, 6}, {4, 6}};
constexpr Point kTBar[] = {{0, 0}, {4, 0}};
constexpr Point kTStem[] = {{2, 0}, {2, 6}};
constexpr Point kRLeg[] = {{1.5f, 3}, {4, 6}};
constexpr Point kA[] = {{0, 6}, {2, 0}, {4, 6}};
constexpr Point kABar[] = {{1, 3.6f}, {3, 3.6f}};
constexpr Point kN[] = {{0, 6}, {0, 0}, {4, 6}, {4, 0}};

const Glyph kGlyphs[] = {
    {'S', {kS}},        {'P', {kP}},        {'E', {kE, kEBar}}, {'C', {kC}}, {'T', {kTBar, kTStem}},
    {'R', {kP, kRLeg}}, {'A', {kA, kABar}}, {'N', {kN}},
};

constexpr const char kName[] = "SPECTRANE";
constexpr float kGlyphWidth = 4.0f;
constexpr float kGlyphHeight = 6.0f;
constexpr float kGlyphAdvance = 5.5f; // letter width and spacing
constexpr float kPlateAlpha = 0.45f;

const Glyph* FindGlyph(char letter) {
    for (const Glyph& glyph : kGlyphs)
        if (glyph.letter == letter) return &glyph;
    return nullptr;
}

float DistanceToSegment(Point p, Point a, Point b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float length2 = dx * dx + dy * dy;
    // Position of the nearest point along the segment, 0 at a and 1 at b. A segment of zero length
    // takes 0 and avoids the division. For a = (0, 0), b = (4, 0) and p = (6, 0) it is 24 / 16 =
    // 1.5, which the clamp turns into 1, so the distance is 2 from the end point.
    float t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

// Distance in grid units from a point of the text line to the nearest stroke.
float DistanceToName(Point p) {
    float nearest = 1e9f;
    // The size of the array counts the terminating zero, which the + 1 leaves out.
    for (size_t i = 0; i + 1 < sizeof(kName); ++i) {
        const Glyph* glyph = FindGlyph(kName[i]);
        if (!glyph) continue;
        const float origin = static_cast<float>(i) * kGlyphAdvance;
        // Skips letters too far off to colour the pixel. This is exact only while half a stroke
        // plus its ramp stays under 2 units, which holds for scales above 0.65 pixels per unit.
        if (p.x < origin - 2.0f || p.x > origin + kGlyphWidth + 2.0f) continue;
        for (std::span<const Point> stroke : glyph->strokes)
            for (size_t k = 0; k + 1 < stroke.size(); ++k)
                nearest = std::min(nearest, DistanceToSegment(p, {stroke[k].x + origin, stroke[k].y},
                                                              {stroke[k + 1].x + origin, stroke[k + 1].y}));
    }
    return nearest;
}

uint8_t ToByte(float value) {
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

} // namespace

OverlayImage DrawWordmark(uint32_t width, uint32_t height) {
    OverlayImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    // The name fills 84 % of the width and at most 60 % of the height, centred.
    const float textUnits = (sizeof(kName) - 2) * kGlyphAdvance + kGlyphWidth;
    // Nine letters make eight advances and one width, 48 units. At 420 x 220 the width allows 7.35
    // pixels per unit and the height 22, so the width decides.
    const float scale = std::min(0.84f * width / textUnits, 0.6f * height / kGlyphHeight); // pixels per unit
    const float originX = (width - textUnits * scale) / 2.0f;
    const float originY = (height - kGlyphHeight * scale) / 2.0f;
    // The lower bound keeps strokes from fading away at small scales.
    const float halfStroke = std::max(0.45f * scale, 0.8f); // pixels
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const Point p{(x + 0.5f - originX) / scale, (y + 0.5f - originY) / scale};
            // Coverage of the stroke over the pixel, with a one-pixel ramp at its edge.
            const float coverage = std::clamp(halfStroke + 0.5f - DistanceToName(p) * scale, 0.0f, 1.0f);
            // Never below kPlateAlpha, so the division for the grey is always defined. A coverage
            // of 0.5 gives alpha 0.725 and grey 0.69, stored as 185 and 176.
            const float alpha = coverage + kPlateAlpha * (1.0f - coverage);
            uint8_t* pixel = image.rgba.data() + (size_t(y) * width + x) * 4;
            const uint8_t grey = ToByte(coverage / alpha); // white text over a black plate, straight alpha
            pixel[0] = pixel[1] = pixel[2] = grey;
            pixel[3] = ToByte(alpha);
        }
    }
    return image;
}

const OverlayImage& ProductLogo() {
    // Initialised on the first call, once even if several threads arrive together; later calls
    // return the same image.
    static const OverlayImage logo = DrawWordmark(kLogoWidth, kLogoHeight);
    return logo;
}

const OverlayImage& ProductLowResLogo() {
    static const OverlayImage logo = DrawWordmark(kLowResLogoWidth, kLowResLogoHeight);
    return logo;
}

} // namespace spx
