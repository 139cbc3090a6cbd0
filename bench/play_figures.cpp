// The player's own figures, as a viewer meets them: time per frame and processor time per frame at 3840x2160
// with every frame's tables new, the peak memory there, how much the memory grows over a long run at 1920x1080,
// and the time from start to the first finished frame at 1920x1080.
//
// The growth is read within one run: the frames come through a pipe, counted by their bytes, and the player's
// resident set is read from the system when frame 500 and the last frame have been rendered, while the player
// waits for the pipe to take that frame. Two separate runs would mix in how differently two processes settle.
//
// play-figures [--rounds N] [--long-frames N] [PLAYER]
//   --rounds: runs at 3840x2160 (5); --long-frames: the long run's frames (5000); PLAYER: spectrane-play beside
//   this program by default
//
// The frame time depends on the machine's renderer; compare it with the time the same renderer takes for only
// the per-pixel work of a frame (two planes, shaping, one 33-node table), measured in alternating rounds.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kLargeSize = "3840x2160";
constexpr const char* kSmallSize = "1920x1080";
constexpr int kLargeRounds = 5;
constexpr int kSettledFrame = 500; // the first reading of the long run
constexpr int kLongRunFrames = 5000;
constexpr size_t kSmallFrameBytes = size_t{1920} * 1080 * 4; // a frame of kSmallSize in the default output, BGRA8

struct Settings {
    int rounds = kLargeRounds;
    int longFrames = kLongRunFrames;
    std::string player;
};

std::optional<Settings> ParseArguments(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        int* number = arg == "--rounds" ? &settings.rounds : arg == "--long-frames" ? &settings.longFrames : nullptr;
        if (number) {
            if (i + 1 == argc || (*number = std::atoi(argv[++i])) <= 0) return std::nullopt;
        } else if (!arg.empty() && arg[0] != '-' && settings.player.empty()) {
            settings.player = arg;
        } else {
            return std::nullopt;
        }
    }
    return settings;
}
constexpr double kKiBPerMiB = 1024.0;

// The player's memory as the system reports it at one moment.
struct Memory {
    double residentMiB = 0.0; // VmRSS
    double peakMiB = 0.0;     // VmHWM: the highest resident set so far
};

std::optional<Memory> MemoryOf(pid_t process) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    std::optional<double> resident, peak;
    for (std::string line; std::getline(status, line);) {
        const auto kib = [&](const char* name) -> std::optional<double> {
            if (line.rfind(name, 0) != 0) return std::nullopt;
            return std::strtod(line.c_str() + std::char_traits<char>::length(name), nullptr) / kKiBPerMiB;
        };
        if (auto value = kib("VmRSS:")) resident = value;
        if (auto value = kib("VmHWM:")) peak = value;
    }
    if (!resident || !peak) return std::nullopt;
    return Memory{*resident, *peak};
}

struct Run {
    bool ok = false;
    std::string out;                           // the player's standard output
    double peakMiB = 0.0;                      // the child's maximum resident set
    std::optional<double> firstFrameS;         // from the start of the process to the first byte of the first frame
    std::vector<std::optional<Memory>> memory; // at each frame asked for, in their order
};

// Frames arriving through the pipe; memory is read when a frame that is asked for has begun to arrive: the
// player has rendered it and waits for the pipe to take the rest, so it is alive and between frames.
struct FrameWatch {
    size_t frameBytes = 0;
    std::vector<int> readAt; // frame numbers from 1, rising
};

// Reads the frame pipe to its end, timing the first byte and reading the child's memory as asked.
void Drain(int frames, pid_t child, const FrameWatch& watch, std::chrono::steady_clock::time_point start, Run& run) {
    std::vector<char> chunk(1 << 20);
    size_t consumed = 0, next = 0;
    const auto started = [&](int frame) { return consumed > (size_t(frame) - 1) * watch.frameBytes; };
    for (;;) {
        // Stop short of the next frame asked for, so that the reading is taken as soon as its bytes begin.
        size_t want = chunk.size();
        if (next < watch.readAt.size() && !started(watch.readAt[next]))
            want = std::min(want, (size_t(watch.readAt[next]) - 1) * watch.frameBytes + 1 - consumed);
        const ssize_t got = read(frames, chunk.data(), want);
        if (got <= 0) break;
        if (!run.firstFrameS)
            run.firstFrameS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        consumed += size_t(got);
        for (; next < watch.readAt.size() && started(watch.readAt[next]); ++next) run.memory.push_back(MemoryOf(child));
    }
}

// Runs the player with these arguments; with a frame pipe, the frames go to it, the first one is timed and
// the memory is read at the frames that the watch names.
Run Play(const std::string& player, const std::vector<std::string>& args, const std::string& framePipe,
         const FrameWatch& watch = {}) {
    Run run;
    int out[2];
    if (pipe(out) != 0) return run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) return run;
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv{const_cast<char*>(player.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(player.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    if (!framePipe.empty()) {
        // Opening blocks until the player opens its end, which it does before it starts the effect.
        const int frames = open(framePipe.c_str(), O_RDONLY);
        if (frames >= 0) {
            Drain(frames, child, watch, start, run);
            close(frames);
        }
    }
    char buffer[4096];
    for (ssize_t got = 0; (got = read(out[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, size_t(got));
    close(out[0]);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return run;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peakMiB = double(usage.ru_maxrss) / kKiBPerMiB; // kilobytes on Linux
    return run;
}

// Reads "name=value" from the player's statistics line.
std::optional<double> StatOf(const std::string& out, const std::string& name) {
    const size_t at = out.rfind(name + "=");
    if (at == std::string::npos) return std::nullopt;
    return std::strtod(out.c_str() + at + name.size() + 1, nullptr);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

std::string DefaultPlayer(const char* self) {
    std::error_code error;
    std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) here = self;
    return (here.parent_path() / "spectrane-play").string();
}

void Row(const char* figure, const std::string& value, const char* must, const char* aim) {
    std::printf("%-34s %14s %18s %14s\n", figure, value.c_str(), must, aim);
}

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "play-figures: %s\n", what.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::optional<Settings> settings = ParseArguments(argc, argv);
    if (!settings) return Fail("usage: play-figures [--rounds N] [--long-frames N] [PLAYER]");
    const std::string player = settings->player.empty() ? DefaultPlayer(argv[0]) : settings->player;
    char pattern[] = "spectrane-figures-XXXXXX";
    const std::filesystem::path base = std::filesystem::temp_directory_path() / pattern;
    std::string home = base.string();
    if (!mkdtemp(home.data())) return Fail("cannot make a home folder in " + base.parent_path().string());
    setenv("SPECTRANE_HOME", home.c_str(), 1);
    struct Cleanup {
        std::string path;
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } cleanup{home};

    std::vector<double> frameMs, cpuMs, peakMiB;
    for (int round = 0; round < settings->rounds; ++round) {
        const Run run = Play(player, {"--size", kLargeSize, "--output", "pq10", "--stats"}, "");
        const auto frame = StatOf(run.out, "frame_ms"), cpu = StatOf(run.out, "cpu_ms");
        if (!run.ok || !frame || !cpu) return Fail("the player failed at " + std::string(kLargeSize) + ": " + run.out);
        std::printf("round %d at %s: frame_ms=%.2f cpu_ms=%.3f peak=%.0f MiB\n", round + 1, kLargeSize, *frame, *cpu,
                    run.peakMiB);
        std::fflush(stdout); // the runs take minutes; show each as it ends
        frameMs.push_back(*frame);
        cpuMs.push_back(*cpu);
        peakMiB.push_back(run.peakMiB);
    }

    const auto frames = [](int count) { return std::to_string(count); };
    const std::string pipePath = home + "/frames";
    if (mkfifo(pipePath.c_str(), 0600) != 0) return Fail("cannot make the frame pipe");
    const int settled = std::min(kSettledFrame, settings->longFrames);
    const Run longRun =
        Play(player, {"--size", kSmallSize, "--frames", frames(settings->longFrames), "--raw", pipePath}, pipePath,
             {kSmallFrameBytes, {settled, settings->longFrames}});
    if (!longRun.ok || longRun.memory.size() != 2 || !longRun.memory[0] || !longRun.memory[1])
        return Fail("the player failed on the long run");
    const Memory& early = *longRun.memory[0];
    const Memory& late = *longRun.memory[1];
    std::printf(
        "long run at %s: at frame %d resident %.1f MiB (peak %.1f), at frame %d resident %.1f MiB (peak %.1f)\n",
        kSmallSize, settled, early.residentMiB, early.peakMiB, settings->longFrames, late.residentMiB, late.peakMiB);

    const Run first = Play(player, {"--size", kSmallSize, "--frames", "1", "--raw", pipePath}, pipePath);
    if (!first.ok || !first.firstFrameS) return Fail("the player failed to deliver a first frame");

    const double medianFrame = Median(frameMs);
    std::printf("\n");
    Row("figure", "ours", "must", "aim");
    Row("frame_ms at 3840x2160 (median)", Format("%.2f ms", medianFrame), "<= 1.25 x draw", "< 1.0 x draw");
    Row("cpu_ms / frame_ms", Format("%.2f %%", 100.0 * Median(cpuMs) / medianFrame), "<= 3 %", "1 %");
    Row("peak memory at 3840x2160", Format("%.0f MiB", Median(peakMiB)), "<= 600 MiB", "400 MiB");
    const std::string growth = "memory, frame " + frames(settled) + " to " + frames(settings->longFrames);
    Row(growth.c_str(), Format("%+.1f MiB", late.residentMiB - early.residentMiB), "<= +8 MiB", "flat");
    Row("start to first frame at 1920x1080", Format("%.2f s", *first.firstFrameS), "<= 1 s", "0.5 s");
    std::printf("\nframe_ms is measured against the time the same renderer takes for only the per-pixel work of a\n"
                "3840x2160 frame; run both in alternating rounds on a quiet machine and compare the medians.\n");
    return 0;
}
