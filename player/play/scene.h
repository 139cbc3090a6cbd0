#pragma once

// The built-in clip: a 10-bit PQ scene drawn in code (a drifting colour sweep that darkens towards its
// foot, a PQ grey ramp up to about 3,300 cd/m2, colour bars and a pulsing sun that crosses the sky with its
// glow), with display-management metadata that describes each frame as it is drawn. The sun's brightness
// changes in every frame, and with it the metadata, so that every frame needs a tone curve and tables of its
// own.
#include <cstdint>
#include <vector>

namespace player {

struct SceneSize {
    uint32_t width = 1920, height = 1080;
};

// A frame's darkest, brightest and average pixel (each pixel's largest component) in 12-bit PQ codes.
struct SceneLevels {
    uint16_t minPq, maxPq, averagePq;
};

// Frame index of a clip of count frames, as P010 bytes, rows packed: luma, then interleaved chroma. Drawn into
// out, whose storage is kept from frame to frame. Returns what the frame holds.
SceneLevels SceneFrame(SceneSize size, uint32_t index, uint32_t count, std::vector<uint8_t>& out);

// The RPU, from rpu_type on, of frame index with these levels.
std::vector<uint8_t> SceneRpu(uint32_t index, const SceneLevels& levels);

} // namespace player
