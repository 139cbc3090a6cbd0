// spectrane-rpus: writes an RPU list for a y4m clip, so that spectrane-play can play a clip of one's own.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "player/authoring/rpu_writer.h"
#include "player/play/y4m.h"
#include "player/rpus/rpu_maker.h"

namespace {

constexpr int kExitBadInput = 2;

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

int Fail(const std::string& line) {
    std::fprintf(stderr, "spectrane-rpus: %s\n", line.c_str());
    return kExitBadInput;
}

std::vector<uint8_t> ReadLine(FILE* file) {
    std::vector<uint8_t> line;
    int c;
    while (line.size() < player::kY4mLongestLine && (c = std::fgetc(file)) != EOF) {
        line.push_back(static_cast<uint8_t>(c));
        if (c == '\n') break;
    }
    return line;
}

// One list line per frame until the clip ends; an error line naming the clip, or empty.
std::string WriteList(const rpu_maker::Options& options, FILE* in, const std::string& name, FILE* out,
                      const std::string& outName) {
    const std::vector<uint8_t> headerLine = ReadLine(in);
    if (std::ferror(in)) return name + ": " + std::strerror(errno);
    const player::Y4mResult parsed = player::ParseY4mHeader(headerLine);
    if (!parsed.header) return name + ": " + parsed.error;
    const player::Y4mHeader& header = *parsed.header;
    std::vector<uint8_t> planes(header.FrameBytes());
    for (uint32_t frame = 0;; ++frame) {
        const std::vector<uint8_t> line = ReadLine(in);
        if (line.empty()) return std::ferror(in) ? name + ": " + std::strerror(errno) : std::string();
        const std::string where = name + ": frame " + std::to_string(frame + 1);
        if (player::Y4mFrameLineBytes(line) != line.size()) return where + " is not a FRAME line";
        if (std::fread(planes.data(), 1, planes.size(), in) != planes.size()) return where + " is cut off";
        const rpu_maker::Level1 level1 = options.level1 ? *options.level1 : rpu_maker::MeasureLuma(header, planes);
        const std::string hex =
            rpu_writer::ToHex(rpu_maker::MakeRpu(options, header.bitDepth, level1, frame == 0)) + "\n";
        if (std::fwrite(hex.data(), 1, hex.size(), out) != hex.size()) return outName + ": cannot write";
    }
}

} // namespace

int main(int argc, char** argv) {
    const rpu_maker::OptionsResult parsed = rpu_maker::ParseOptions(argc, argv);
    if (!parsed.options) return Fail(parsed.error);
    const rpu_maker::Options& options = *parsed.options;
    if (options.help) {
        std::fputs(rpu_maker::kUsage, stdout);
        return 0;
    }
    const bool standardInput = options.clip == "-";
    std::error_code ignored;
    if (!standardInput && std::filesystem::is_directory(options.clip, ignored))
        return Fail(options.clip + ": is a folder, not a clip");
    File in(standardInput ? stdin : std::fopen(options.clip.c_str(), "rb"),
            standardInput ? +[](FILE*) { return 0; } : std::fclose);
    if (!in) return Fail(options.clip + ": " + std::strerror(errno));
    // The list written over the clip would empty the clip before a frame of it is read.
    if (std::error_code error;
        !standardInput && !options.out.empty() && std::filesystem::equivalent(options.clip, options.out, error))
        return Fail(options.out + ": is the clip, which the list would overwrite");
    File out(options.out.empty() ? stdout : std::fopen(options.out.c_str(), "wb"),
             options.out.empty() ? +[](FILE*) { return 0; } : std::fclose);
    if (!out) return Fail(options.out + ": cannot write: " + std::strerror(errno));
    const std::string outName = options.out.empty() ? "standard output" : options.out;
    if (std::string error =
            WriteList(options, in.get(), standardInput ? "standard input" : options.clip, out.get(), outName);
        !error.empty())
        return Fail(error);
    if (std::fflush(out.get()) != 0) return Fail(outName + ": cannot write");
    return 0;
}
