/*
 * Reads scenes from a text file in which the first word of a line says what the rest holds. A
 * "scene" line opens a new entry and the lines after it fill in that entry, so their order in the
 * file matters. Scenes caches the parsed test data for the whole process, and FindScene looks
 * names up in that cache.
 */
#include "tests/support/picture_vectors.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "player/authoring/rpu_writer.h"

namespace picture_vectors {

std::vector<Scene> Load(const std::string& path, std::vector<std::string>* errors) {
    std::vector<Scene> scenes;
    std::ifstream file(path);
    if (!file && errors) errors->push_back("cannot open " + path);
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        std::istringstream in(line);
        std::string word;
        // Blank lines and lines whose first word starts with # are passed over, but they still
        // count towards the reported line number.
        if (!(in >> word) || word[0] == '#') continue;
        bool read = true;
        if (word == "scene") {
            scenes.emplace_back();
            read = bool(in >> scenes.back().name);
        } else if (scenes.empty()) {
            // Data before the first "scene" line has no entry to go to, so it is reported as
            // unreadable.
            read = false;
        } else if (Scene& scene = scenes.back(); word == "output") {
            read = bool(in >> scene.output);
        } else if (word == "display") {
            in >> scene.peak >> scene.minimum;
            for (float& p : scene.primaries) in >> p;
            // A failed extraction leaves the stream failed, so this one test covers peak, minimum
            // and all eight primaries.
            read = bool(in);
        } else if (word == "rpu") {
            std::string hex;
            read = bool(in >> hex) && hex.size() % 2 == 0;
            if (read) scene.rpu = rpu_writer::FromHex(hex);
        } else if (word == "anchors") {
            for (float& a : scene.anchors) in >> a;
            // hasAnchors becomes true only when all nine numbers were read.
            read = scene.hasAnchors = bool(in);
        } else if (word == "patch") {
            Patch patch;
            in >> patch.y >> patch.u >> patch.v >> patch.rgb[0] >> patch.rgb[1] >> patch.rgb[2];
            read = bool(in) && patch.y < 1024 && patch.u < 1024 && patch.v < 1024;
            if (read) scene.patches.push_back(patch);
        } else {
            read = false;
        }
        if (!read && errors) errors->push_back("line " + std::to_string(number) + ": " + line);
    }
    return scenes;
}

const std::vector<Scene>& Scenes() {
    static const std::vector<Scene> scenes = [] {
        std::vector<std::string> errors;
        std::vector<Scene> loaded = Load(std::string(SPX_TEST_DATA_DIR) + "/pictures.txt", &errors);
        for (const std::string& error : errors) ADD_FAILURE() << "pictures.txt: " << error;
        return loaded;
    }();
    return scenes;
}

const Scene* FindScene(const std::string& name) {
    // The pointer handed out stays valid until the program exits, since the cached vector is
    // static and const.
    for (const Scene& scene : Scenes())
        if (scene.name == name) return &scene;
    ADD_FAILURE() << "no scene " << name;
    return nullptr;
}

float Tolerance(const Patch& patch, bool halfFloat) {
    if (!halfFloat) return 2.0f / 1023.0f;
    // For an expected colour of 0.2, 0.8, 0.4 the largest channel gives 0.002 + 0.005 x 0.8 =
    // 0.006.
    return 0.002f + 0.005f * std::max({patch.rgb[0], patch.rgb[1], patch.rgb[2]});
}

} // namespace picture_vectors
