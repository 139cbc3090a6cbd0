// spectrane-play: plays a clip, or the built-in scene, through the Spectrane plug-in as the Windows video
// pipeline would, and keeps what comes out.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "player/play/clip_source.h"
#include "player/play/console.h"
#include "player/play/effect_library.h"
#include "player/play/machine_setup.h"
#include "player/play/options.h"
#include "player/play/picture.h"
#include "player/play/plugin_console.h"
#include "player/play/session.h"
#include "player/play/usage.h"

namespace {

// Shares its value with the effect failure, so the exit status alone doesn't tell the two apart;
// the printed message does.
constexpr int kExitNothingDrawn = 1;
constexpr int kExitEffectFailed = 1;
// Covers outputs that can't be written as well as input that can't be read.
constexpr int kExitBadInput = 2;

// Takes the values by copy because sorting reorders them. An even count averages the two in the
// middle: {4, 1, 3, 2} gives 2.5. An empty list gives 0 instead of indexing before the start.
double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

std::string Counted(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// `raw` stays null unless a raw file was asked for, and PlayFrames and Run test it for that.
// `last` is handed to each Session::Play call and holds the most recent frame read back, which the
// picture is made from.
struct Outputs {
    std::unique_ptr<FILE, int (*)(FILE*)> raw{nullptr, std::fclose};
    std::vector<uint8_t> last;
};

// `frames` counts finished frames, so during playback it is also the zero-based index of the next
// one. The two lists gain one entry per frame played.
struct Played {
    uint64_t frames = 0;
    std::vector<double> frameMs, cpuMs;
};

// Hands the status back so that a caller can print and leave in one return statement.
int Fail(int status, const std::string& line) {
    std::fprintf(stderr, "spectrane-play: %s\n", line.c_str());
    return status;
}

void Say(player::Console& console, const std::string& line) {
    console.Line("spectrane-play: " + line);
}

// An output opened for writing would empty the file the run is reading from.
std::string OverwritesAnInput(const player::Options& options, const std::string& output) {
    const struct {
        const std::string& path;
        const char* what;
    } inputs[] = {{options.clip, "the clip"}, {options.rpusFile, "the RPU list"}, {options.profile, "the profile"}};
    // The paths are compared as files, not as text, so a link or another spelling of the same path
    // is caught too. An output that doesn't exist yet makes equivalent() report an error and
    // return false, which rightly counts as no clash. "-" is skipped because it names standard
    // input, not a file.
    for (const auto& input : inputs) {
        std::error_code error;
        if (!input.path.empty() && input.path != "-" && std::filesystem::equivalent(input.path, output, error))
            return output + ": is " + input.what + ", which an output would overwrite";
    }
    return {};
}

// Every output is checked before the first frame, so that a run never fails only at its end.
std::string OpenOutputs(const player::Options& options, Outputs& outputs) {
    // Both outputs must pass this check before the fopen below, since opening with "wb" empties
    // the file at once.
    for (const std::string* output : {&options.raw, &options.png}) {
        if (output->empty()) continue;
        if (std::string error = OverwritesAnInput(options, *output); !error.empty()) return error;
    }
    if (!options.raw.empty()) {
        if (std::string error = player::CheckWritable(options.raw); !error.empty()) return error;
        outputs.raw.reset(std::fopen(options.raw.c_str(), "wb"));
        if (!outputs.raw) return options.raw + ": cannot write";
    }
    if (!options.png.empty()) return player::CheckWritable(options.png);
    return {};
}

// The pipeline's start, in its order, up to the first frame.
void StartSession(player::Session& session, const player::Options& options, const player::ClipSource& source,
                  player::TraceLines& trace, player::Console& console) {
    // A note here is not fatal: it is shown and the start goes on.
    if (std::string note = session.HandOverConnection(); !note.empty())
        Say(console, note + "; playing without the picture settings");
    session.HandOverDisplay();
    session.LetProfileBeRead();
    // PanelApplied can be asked only now, after the session has let the profile be read.
    if (!options.profile.empty() && !trace.PanelApplied())
        Say(console, options.profile + ": the profile has no usable panel tag; the display's own values decide");
    session.SetTypes({source.Width(), source.Height(), source.TenBit(), source.RateNumerator(),
                      source.RateDenominator(), options.output, options.systemMemory});
    session.PassDeviceManager();
    session.BeginStreaming();
}

// Plays every frame of the source; a damaged clip stops the stream where it breaks.
std::string PlayFrames(player::Session& session, const player::Options& options, player::ClipSource& source,
                       player::TraceLines& trace, player::Console& console, Outputs& outputs, Played& played) {
    const std::optional<uint32_t> count = source.Count();
    // A count known by the source comes first, then the requested number of frames. With neither,
    // the console gets no total.
    console.SetTotal(count ? count : options.framesGiven ? std::optional(options.frames) : std::nullopt);
    player::SourceFrame frame;
    while (source.Next(frame)) {
        // A Y4M clip has no count, so with a picture requested each of its frames is read back and
        // the last one to arrive stays in `outputs.last`. With a count of 5, only the frame with
        // index 4 is read back, unless a raw file needs them all.
        player::FrameTimes times{};
        // Every frame for the raw file; for the picture only the last, where the count says which one it is.
        const bool readBack = outputs.raw || (!options.png.empty() && (!count || played.frames + 1 == *count));
        session.Play(frame.planes, frame.rpu, played.frames, readBack, outputs.last, times);
        played.frameMs.push_back(times.wallMs);
        played.cpuMs.push_back(times.cpuMs);
        if (outputs.raw &&
            std::fwrite(outputs.last.data(), 1, outputs.last.size(), outputs.raw.get()) != outputs.last.size())
            return options.raw + ": cannot write";
        trace.Pass();
        console.Progress(++played.frames);
    }
    console.EndProgress();
    // An empty result doesn't mean the clip was sound. Damage makes Next return false like a
    // normal end, and Run asks the source for its error later; only a failed raw write is returned
    // from here.
    return {};
}

// What the effect did not do, said at the end: frames it could not draw for want of metadata, RPUs it refused.
void Tell(player::Console& console, const player::Options& options, uint64_t frames, uint64_t notDrawn,
          size_t refused) {
    // Reads, for example, "3 of 10 frames had no metadata and were not drawn". The hint about
    // --rpus appears only for a clip played without a list, since the built-in scene makes its own
    // RPUs.
    if (notDrawn > 0) {
        std::string line = std::to_string(notDrawn) + " of " + Counted(frames, "frame", "frames") +
                           " had no metadata and " + (notDrawn == 1 ? "was" : "were") + " not drawn";
        if (!options.clip.empty() && options.rpusFile.empty()) line += "; give the clip's RPU list with --rpus";
        Say(console, line);
    }
    if (refused > 0) Say(console, Counted(refused, "RPU was refused", "RPUs were refused"));
}

int Run(const player::Options& options, player::Console& console) {
    FILE* out = stdout;
    player::PluginConsole pluginConsole(console, options.verbose, out);
    // The source is opened before the outputs, so a clip that can't be opened or has a bad header
    // leaves an existing raw file untouched.
    player::OpenedSource opened = player::OpenSource(options);
    if (!opened.source) return Fail(kExitBadInput, opened.error);
    player::ClipSource& source = *opened.source;
    Outputs outputs;
    if (std::string error = OpenOutputs(options, outputs); !error.empty()) return Fail(kExitBadInput, error);
    if (std::string error = player::DescribeMachine(options); !error.empty()) return Fail(kExitBadInput, error);

    Played played;
    size_t refused = 0;
    std::string stopped;
    {
        // The session is given `trace`, so `trace` is declared first and destroyed last. The
        // refused count is copied out before the block ends because `trace` doesn't outlive it.
        player::TraceLines trace(options.verbose, console);
        player::Session session(player::ActivateEffect(), trace);
        StartSession(session, options, source, trace, console);
        stopped = PlayFrames(session, options, source, trace, console, outputs, played);
        // Reached for a damaged clip too, as its frames so far were played; only a failed raw
        // write skips the ending.
        if (stopped.empty()) session.End();
        trace.Pass();
        refused = trace.RefusedRpus();
    }
    pluginConsole.Finish();
    if (!stopped.empty()) return Fail(kExitBadInput, stopped);
    if (played.frames == 0)
        return Fail(kExitBadInput,
                    source.Error().empty() ? options.clip + ": the clip holds no frames" : source.Error());

    // A clip that broke midway still gets its picture, made from the last frame played. Its error
    // is returned further down.
    if (!options.png.empty() && !outputs.last.empty()) {
        const std::vector<uint8_t> rgb =
            player::ToSrgb8(options.output, outputs.last, source.Width(), source.Height(), options.display.peak);
        if (std::string error = player::WritePng(options.png, rgb, source.Width(), source.Height()); !error.empty())
            return Fail(kExitBadInput, error);
    }
    // fwrite may only have filled the buffer, so a full disk can show up first at this flush. The
    // fclose in the deleter comes too late to report it, as its result is dropped.
    if (outputs.raw && std::fflush(outputs.raw.get()) != 0) return Fail(kExitBadInput, options.raw + ": cannot write");
    bool statsLost = false;
    if (options.stats) {
        std::fprintf(out, "frames=%llu frame_ms=%.2f cpu_ms=%.2f\n", static_cast<unsigned long long>(played.frames),
                     Median(played.frameMs), Median(played.cpuMs));
        // Remembered rather than returned at once, so that the notes on length, missing metadata
        // and refused RPUs are still printed.
        statsLost = std::fflush(out) != 0 || std::ferror(out);
    }
    if (std::string note = source.LengthNote(); !note.empty()) Say(console, note);
    // Capped at the frames played, so the message can't claim more undrawn frames than there were
    // and the comparison at the end holds. With 10 frames, 10 or more reports give exit status 1,
    // and 9 give 0.
    const uint64_t notDrawn = std::min<uint64_t>(pluginConsole.FramesWithoutMetadata(), played.frames);
    Tell(console, options, played.frames, notDrawn, refused);
    if (!source.Error().empty()) return Fail(kExitBadInput, source.Error());
    if (statsLost) return Fail(kExitBadInput, "standard output: cannot write");
    return notDrawn == played.frames ? kExitNothingDrawn : 0;
}

} // namespace

int main(int argc, char** argv) {
    player::OptionsResult parsed = player::ParseOptions(argc, argv);
    if (!parsed.options) return Fail(kExitBadInput, parsed.error);
    if (parsed.options->help) {
        std::fputs(player::kUsage, stdout);
        return 0;
    }
    // Lives outside the try block so that the handler can still use it after Run has unwound.
    player::Console console(isatty(STDERR_FILENO) != 0);
    try {
        return Run(*parsed.options, console);
    } catch (const player::EffectFailure& failure) {
        // The exception may have left PlayFrames in mid-clip, before its own EndProgress.
        console.EndProgress();
        char code[16];
        // The cast prints a negative code as its 32-bit pattern: -2147467259 becomes 0x80004005.
        // That is ten characters and the terminator, which fit in the 16 bytes.
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(failure.code));
        return Fail(kExitEffectFailed, failure.call + " failed: " + code);
    }
}
