// Writes the sample display profile to the file named on the command line.
#include <cstdio>
#include <fstream>

#include "player/profiles/sample_profile.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: spectrane-sample-profile FILE.icc\n");
        return 2;
    }
    const std::vector<uint8_t> profile = sample_profile::Write();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(profile.data()), static_cast<std::streamsize>(profile.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "spectrane-sample-profile: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
