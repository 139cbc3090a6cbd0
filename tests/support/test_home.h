#pragma once

// Where a test keeps its settings folders: under SPECTRANE_HOME when the runner set one (CTest does), else in
// a temporary folder of its own, made once per test program, so that a test program run by hand never writes
// into the user's own settings.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace test_home {

inline std::string Base() {
    static const std::string base = [] {
        if (const char* set = std::getenv("SPECTRANE_HOME"); set && *set) return std::string(set);
        std::string pattern = (std::filesystem::temp_directory_path() / "spectrane-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return (std::filesystem::temp_directory_path() / "spectrane-test").string();
        return pattern;
    }();
    return base;
}

} // namespace test_home
