// spectrane-play: plays a clip, or the built-in scene, through the Spectrane plug-in as the Windows video
// pipeline would, and keeps what comes out.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "player/play/clip_source.h"
#include "player/play/effect_library.h"
#include "player/play/machine_setup.h"
#include "player/play/options.h"
#include "player/play/picture.h"
#include "player/play/session.h"

namespace {

constexpr int kExitEffectFailed = 1;
constexpr int kExitBadInput = 2;

// The player's own standard output. The plug-in's console lines go to the process's standard output, which
// points at standard error with --verbose and nowhere otherwise, so that the player's lines stay apart.
FILE* SeparateConsole(bool verbose) {
    std::fflush(stdout);
    const int own = dup(STDOUT_FILENO);
    const int console = verbose ? dup(STDERR_FILENO) : open("/dev/null", O_WRONLY);
    if (own < 0 || console < 0) return stdout;
    dup2(console, STDOUT_FILENO);
    close(console);
    return fdopen(own, "w");
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

struct Outputs {
    std::unique_ptr<FILE, int (*)(FILE*)> raw{nullptr, std::fclose};
    std::vector<uint8_t> last;
};

class Progress {
public:
    explicit Progress(std::optional<uint32_t> total) : m_total(total), m_shown(isatty(STDERR_FILENO)) {}
    void Frame(uint64_t done) {
        if (!m_shown) return;
        if (m_total)
            std::fprintf(stderr, "\rframe %llu/%u", static_cast<unsigned long long>(done), *m_total);
        else
            std::fprintf(stderr, "\rframe %llu", static_cast<unsigned long long>(done));
        std::fflush(stderr);
    }
    void Clear() {
        if (m_shown) std::fprintf(stderr, "\r\033[K");
    }

private:
    std::optional<uint32_t> m_total;
    bool m_shown;
};

int Fail(int status, const std::string& line) {
    std::fprintf(stderr, "spectrane-play: %s\n", line.c_str());
    return status;
}

// Plays every frame of the source; a damaged clip stops the stream where it breaks.
int Run(const player::Options& options, FILE* out) {
    player::OpenedSource opened = player::OpenSource(options);
    if (!opened.source) return Fail(kExitBadInput, opened.error);
    player::ClipSource& source = *opened.source;
    Outputs outputs;
    if (!options.raw.empty()) {
        outputs.raw.reset(std::fopen(options.raw.c_str(), "wb"));
        if (!outputs.raw) return Fail(kExitBadInput, options.raw + ": cannot write");
    }
    if (std::string error = player::DescribeMachine(options); !error.empty()) return Fail(kExitBadInput, error);

    player::TraceLines trace(options.verbose);
    player::Session session(player::ActivateEffect(), trace);
    if (std::string note = session.HandOverConnection(); !note.empty())
        std::fprintf(stderr, "spectrane-play: %s; playing without the picture settings\n", note.c_str());
    session.HandOverDisplay();
    session.LetProfileBeRead();
    session.SetTypes({source.Width(), source.Height(), source.TenBit(), source.RateNumerator(),
                      source.RateDenominator(), options.output, options.systemMemory});
    session.PassDeviceManager();
    session.BeginStreaming();

    std::vector<double> frameMs, cpuMs;
    Progress progress(source.Count());
    uint64_t index = 0;
    player::SourceFrame frame;
    const std::optional<uint32_t> count = source.Count();
    while (source.Next(frame)) {
        player::FrameTimes times{};
        // Every frame for the raw file; for the picture only the last, where the count says which one it is.
        const bool readBack = outputs.raw || (!options.png.empty() && (!count || index + 1 == *count));
        session.Play(frame.planes, frame.rpu, index, readBack, outputs.last, times);
        frameMs.push_back(times.wallMs);
        cpuMs.push_back(times.cpuMs);
        if (outputs.raw &&
            std::fwrite(outputs.last.data(), 1, outputs.last.size(), outputs.raw.get()) != outputs.last.size())
            return Fail(kExitBadInput, options.raw + ": cannot write");
        trace.Pass();
        progress.Frame(++index);
    }
    progress.Clear();
    session.End();

    if (!options.png.empty() && !outputs.last.empty()) {
        const std::vector<uint8_t> rgb =
            player::ToSrgb8(options.output, outputs.last, source.Width(), source.Height(), options.display.peak);
        if (std::string error = player::WritePng(options.png, rgb, source.Width(), source.Height()); !error.empty())
            return Fail(kExitBadInput, error);
    }
    if (outputs.raw && std::fflush(outputs.raw.get()) != 0) return Fail(kExitBadInput, options.raw + ": cannot write");
    if (options.stats)
        std::fprintf(out, "frames=%llu frame_ms=%.2f cpu_ms=%.2f\n", static_cast<unsigned long long>(index),
                     Median(frameMs), Median(cpuMs));
    if (!source.Error().empty()) return Fail(kExitBadInput, source.Error());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    player::OptionsResult parsed = player::ParseOptions(argc, argv);
    if (!parsed.options) return Fail(kExitBadInput, parsed.error);
    FILE* out = SeparateConsole(parsed.options->verbose);
    int status;
    try {
        status = Run(*parsed.options, out);
    } catch (const player::EffectFailure& failure) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(failure.code));
        status = Fail(kExitEffectFailed, failure.call + " failed: " + code);
    }
    std::fflush(out);
    return status;
}
