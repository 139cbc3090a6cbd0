// Writes the sample display profile to the file named on the command line.
#include <cstdio>
#include <cstring>
#include <fstream>

#include "player/profiles/sample_profile.h"

namespace {

constexpr char kUsage[] = R"(usage: spectrane-sample-profile FILE.icc

Writes the sample display profile: an ICC profile whose panel tag describes a panel that the plug-in
matches on the machine the player describes, with its picture modes. Give it to spectrane-play --profile.
)";

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: spectrane-sample-profile FILE.icc; see spectrane-sample-profile --help\n");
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
