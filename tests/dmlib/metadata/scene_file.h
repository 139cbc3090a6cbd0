#pragma once

// The scenes of tests/data/pictures.txt: their RPUs, decoded through the library, and the fields and extension
// blocks that the file's comment lines state for them.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "player/authoring/rpu_writer.h"
#include "tests/support/rpu_frames.h"

namespace test_scenes {

struct Scene {
    std::string name;
    std::vector<uint8_t> rpu;
    std::string y, u, v; // the mapping comments of the three components
    std::string source;  // the fixed-part comment
    std::string blocks;  // the extension-block comment
};

inline std::vector<Scene> Load() {
    std::ifstream file(std::string(SPX_TEST_DATA_DIR) + "/pictures.txt");
    std::vector<Scene> scenes;
    std::string line;
    while (std::getline(file, line)) {
        auto starts = [&](const char* prefix) { return line.rfind(prefix, 0) == 0; };
        if (starts("scene ")) scenes.push_back({line.substr(6), {}, {}, {}, {}, {}, {}});
        if (scenes.empty()) continue;
        Scene& s = scenes.back();
        if (starts("rpu ")) s.rpu = rpu_writer::FromHex(line.substr(4));
        if (starts("# Y: ")) s.y = line.substr(5);
        if (starts("# U: ")) s.u = line.substr(5);
        if (starts("# V: ")) s.v = line.substr(5);
        if (starts("# source: ")) s.source = line.substr(10);
        if (starts("# blocks ")) s.blocks = line.substr(line.find(':') + 1);
    }
    return scenes;
}

// The numbers of a flat list "[a, b, ...]" that follows `'key': ` in text.
inline std::vector<double> List(const std::string& text, const std::string& key) {
    const size_t at = text.find("'" + key + "': [");
    std::vector<double> values;
    if (at == std::string::npos) return values;
    size_t p = text.find('[', at) + 1;
    while (p < text.size() && text[p] != ']') {
        char* end = nullptr;
        const double v = std::strtod(text.c_str() + p, &end);
        if (end == text.c_str() + p) {
            ++p;
            continue;
        }
        values.push_back(v);
        p = static_cast<size_t>(end - text.c_str());
    }
    return values;
}

// The lists of a nested list "[[a, b], [c]]" that follows `'key': `.
inline std::vector<std::vector<double>> Lists(const std::string& text, const std::string& key) {
    const size_t at = text.find("'" + key + "': [[");
    std::vector<std::vector<double>> lists;
    if (at == std::string::npos) return lists;
    size_t p = text.find("[[", at) + 1;
    while (text[p] == '[') {
        const size_t close = text.find(']', p);
        lists.push_back(List("'x': " + text.substr(p, close - p + 1), "x"));
        p = close + 1;
        while (text[p] == ',' || text[p] == ' ') ++p;
    }
    return lists;
}

// The blocks "(level, (f0, f1, ...))" of the blocks comment.
struct Block {
    int level;
    std::vector<double> fields;
};
inline std::vector<Block> Blocks(const std::string& text) {
    std::vector<Block> blocks;
    size_t p = 0;
    while ((p = text.find('(', p)) != std::string::npos) {
        const int level = std::atoi(text.c_str() + p + 1);
        const size_t open = text.find('(', p + 1), close = text.find(')', open);
        blocks.push_back({level, List("'x': [" + text.substr(open + 1, close - open - 1) + "]", "x")});
        p = close + 1;
    }
    return blocks;
}

// Decodes a scene's RPU into its composer configuration and metadata image; false when the decoder refuses it.
inline bool Decode(const Scene& scene, rpu_ext_config_fixpt_main_s& composer, dm_metadata_image_t& image) {
    rpu_frames::Decoder decoder;
    const std::unique_ptr<rpu_frames::Frame> frame = decoder.Decode(scene.rpu);
    if (!frame) return false;
    composer = *frame->composer;
    image = *frame->image;
    return true;
}

} // namespace test_scenes
