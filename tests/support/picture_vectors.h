#pragma once

// The expected pictures: per scene an RPU, the display and output it is rendered for, the tone curve's anchors
// and flat patches of 10-bit codes with the colour each must come out as.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace picture_vectors {

struct Patch {
    uint16_t y = 0, u = 0, v = 0;  // 10-bit codes
    std::array<float, 3> rgb = {}; // 1.0 as full scale
};

struct Scene {
    std::string name;
    std::string output; // as the player's --output
    float peak = 0, minimum = 0;
    std::array<float, 8> primaries = {}; // red, green, blue and white x, y
    std::vector<uint8_t> rpu;            // from rpu_type on
    // Source min, mid, max, target min, mid, max in PQ, and the slopes there.
    std::array<float, 9> anchors = {};
    bool hasAnchors = false;
    std::vector<Patch> patches;
};

// Reads the file; a line it cannot read is reported in errors and skipped.
std::vector<Scene> Load(const std::string& path, std::vector<std::string>* errors = nullptr);

// The scenes of the repository's pictures.txt, read once; a line it cannot read fails the test that first asks.
const std::vector<Scene>& Scenes();
// The scene of that name; a test failure and null when there is none.
const Scene* FindScene(const std::string& name);

// How far an output may stray from the model: 2 / 1023 on integer outputs; on half floats 0.002 plus 0.5 % of
// the largest channel of the expected colour.
float Tolerance(const Patch& patch, bool halfFloat);
constexpr float kAnchorTolerance = 0.001f;

} // namespace picture_vectors
