#pragma once

// The built-in clip: a 10-bit PQ scene drawn in code (a drifting colour sweep that darkens towards its
// foot, a PQ grey ramp over the whole range, colour bars and a bright sun that crosses the sky with its
// glow), with display-management metadata whose brightness differs in every frame, so that every frame
// needs a tone curve and tables of its own.
#include <cstdint>
#include <vector>

namespace player {

struct SceneSize {
    uint32_t width = 1920, height = 1080;
};

// Frame index of a clip of count frames, as P010 bytes, rows packed: luma, then interleaved chroma. Drawn into
// out, whose storage is kept from frame to frame.
void SceneFrame(SceneSize size, uint32_t index, uint32_t count, std::vector<uint8_t>& out);

// The frame's RPU from rpu_type on.
std::vector<uint8_t> SceneRpu(uint32_t index, uint32_t count);

} // namespace player
