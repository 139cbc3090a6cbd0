/*
 * Supplies the frames to play, each as planes with the RPU bytes that belong to it, either from
 * the built-in scene or from a Y4M stream with an optional RPU list beside it. OpenSource chooses
 * by whether a clip is named, and reads the stream's header before returning, so size, depth and
 * rate are known before the first frame. The caller then pulls frames until Next returns false,
 * which means the end or a failure; the stored error text tells which. Stream and list are read
 * forward in step, one line per frame, so a clip can come from standard input. LengthNote compares
 * the two counts once playing is over.
 */
#include "player/play/clip_source.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "player/play/rpu_list.h"
#include "player/play/scene.h"

namespace player {

namespace {

// Frames per second, as the scene reports a denominator of 1.
constexpr uint32_t kSceneRate = 24;

class SceneSource final : public ClipSource {
public:
    SceneSource(SceneSize size, uint32_t count) : m_size(size), m_count(count) {}
    uint32_t Width() const override { return m_size.width; }
    uint32_t Height() const override { return m_size.height; }
    bool TenBit() const override { return true; }
    uint32_t RateNumerator() const override { return kSceneRate; }
    uint32_t RateDenominator() const override { return 1; }
    std::optional<uint32_t> Count() const override { return m_count; }
    bool Next(SourceFrame& frame) override {
        // With a count of 3 the frames are 0, 1 and 2. After that `m_next` stays put, so further
        // calls keep returning false.
        if (m_next == m_count) return false;
        // SceneFrame is evaluated first and gets the planes; its result goes into SceneRpu with
        // the same frame number, which keeps picture and metadata together.
        frame.rpu = SceneRpu(m_next, SceneFrame(m_size, m_next, m_count, frame.planes));
        ++m_next;
        return true;
    }

private:
    SceneSize m_size;
    uint32_t m_count;
    uint32_t m_next = 0;
};

// The RPU list, read a line at a time as the frames go, so that a long list costs no memory.
class RpuListFile {
public:
    RpuListFile() = default;
    RpuListFile(const RpuListFile&) = delete;
    RpuListFile& operator=(const RpuListFile&) = delete;
    ~RpuListFile() {
        if (m_file) std::fclose(m_file);
    }

    std::string Open(const std::string& path) {
        m_name = path;
        std::error_code ignored;
        // On Linux fopen can open a folder for reading and only the first read fails, so folders
        // are turned away here. A missing path passes this test and gets its message from fopen.
        if (std::filesystem::is_directory(path, ignored)) return path + ": is a folder, not an RPU list";
        m_file = std::fopen(path.c_str(), "rb");
        if (!m_file) return path + ": " + std::strerror(errno);
        return {};
    }
    bool IsOpen() const { return m_file != nullptr; }
    const std::string& Name() const { return m_name; }
    size_t LinesRead() const { return m_lines; }

    // The next line's RPU (empty for none); false at the end of the list or with an error in error.
    bool Next(std::vector<uint8_t>& rpu, std::string& error) {
        rpu.clear();
        m_line.clear();
        int c = std::fgetc(m_file);
        if (c == EOF) return ReadFailed(error);
        const size_t longest = LongestRpuLine();
        for (; c != EOF && c != '\n'; c = std::fgetc(m_file)) {
            // Tested before the character is added, so a line of exactly `longest` characters is
            // accepted and one more is an error. This bounds the memory a file without newlines
            // can take.
            if (m_line.size() == longest) {
                error = Where() + "longer than any RPU";
                return false;
            }
            m_line.push_back(static_cast<char>(c));
        }
        // A last line without a newline still counts as a line, unless a read error is what ended
        // it.
        if (c == EOF && ReadFailed(error)) return false;
        if (std::string refused = ParseRpuLine(m_line, rpu); !refused.empty()) {
            error = Where() + refused;
            return false;
        }
        ++m_lines;
        return true;
    }
    // Whether anything follows the lines read so far.
    bool HasMore() {
        // Reads one character and puts it back, so the position is unchanged. The newline that
        // ends the last line is already consumed and doesn't count as more.
        const int c = std::fgetc(m_file);
        if (c == EOF) return false;
        std::ungetc(c, m_file);
        return true;
    }

private:
    // A plain end of file leaves `error` as it was. Callers must pass it in empty, because the
    // result is judged from it.
    bool ReadFailed(std::string& error) const {
        if (std::ferror(m_file)) error = m_name + ": " + std::strerror(errno);
        return !error.empty();
    }
    std::string Where() const { return m_name + ": line " + std::to_string(m_lines + 1) + ": "; }

    FILE* m_file = nullptr;
    std::string m_name;
    std::string m_line;
    size_t m_lines = 0;
};

// Closes the file only when it owns it, so standard input stays open. ReadHeader must succeed
// before the getters or Next are used, since they work from `m_header` and Next expects the stream
// to stand at a frame line.
class Y4mSource final : public ClipSource {
public:
    Y4mSource(FILE* file, bool owned, std::string name, std::optional<uint32_t> limit)
        : m_file(file), m_owned(owned), m_name(std::move(name)), m_limit(limit) {}
    ~Y4mSource() override {
        if (m_owned) std::fclose(m_file);
    }
    Y4mSource(const Y4mSource&) = delete;
    Y4mSource& operator=(const Y4mSource&) = delete;

    std::string OpenRpus(const std::string& path) { return m_rpus.Open(path); }
    std::string ReadHeader() {
        std::vector<uint8_t> line = ReadLine();
        // ReadLine stops alike at the end and at a read error, so the error is ruled out before
        // the text is parsed.
        if (std::ferror(m_file)) return m_name + ": " + std::strerror(errno);
        Y4mResult parsed = ParseY4mHeader(line);
        if (!parsed.header) return m_name + ": " + parsed.error;
        m_header = *parsed.header;
        return {};
    }
    uint32_t Width() const override { return m_header.width; }
    uint32_t Height() const override { return m_header.height; }
    bool TenBit() const override { return m_header.bitDepth > 8; }
    uint32_t RateNumerator() const override { return m_header.rateNumerator; }
    uint32_t RateDenominator() const override { return m_header.rateDenominator; }
    std::optional<uint32_t> Count() const override { return std::nullopt; }

    bool Next(SourceFrame& frame) override {
        // Stops before touching the stream, so `m_ended` stays false even if the clip holds
        // exactly that many frames, and LengthNote then speaks of the first frames played.
        if (m_limit && m_index == *m_limit) return false; // the first frames only: the rest is not read
        const std::vector<uint8_t> line = ReadLine();
        if (line.empty()) {
            if (std::ferror(m_file)) return Damaged(std::strerror(errno));
            m_ended = true; // the clip ends between frames
            return false;
        }
        // The frame line must account for all the bytes read; otherwise the plane data would start
        // at the wrong place.
        if (Y4mFrameLineBytes(line) != line.size()) return Damaged("is not a FRAME line");
        m_planes.resize(m_header.FrameBytes());
        if (std::fread(m_planes.data(), 1, m_planes.size(), m_file) != m_planes.size()) return Damaged("is cut off");
        frame.planes = Y4mToSemiPlanar(m_header, m_planes);
        // The caller reuses the same frame object, so without this the previous RPU would be
        // repeated once the list has run out.
        frame.rpu.clear();
        if (m_rpus.IsOpen() && !m_listEnded) {
            std::string error;
            // A list that ends early doesn't stop the clip: the remaining frames go out with an
            // empty RPU. An error in the list does stop it, and the frame just read is neither
            // returned nor counted.
            m_listEnded = !m_rpus.Next(frame.rpu, error);
            if (!error.empty()) {
                m_error = error;
                return false;
            }
        }
        ++m_index;
        return true;
    }

    std::string LengthNote() const override {
        if (!m_rpus.IsOpen() || !m_error.empty()) return {};
        const std::string frames = std::to_string(m_index) + (m_index == 1 ? " frame" : " frames");
        const std::string played = m_ended ? "the clip has " + frames : "the first " + frames + " were played";
        const size_t lines = m_rpus.LinesRead();
        if (lines < m_index)
            return m_rpus.Name() + ": " + std::to_string(lines) + (lines == 1 ? " line" : " lines") + " but " + played +
                   "; the frames after line " + std::to_string(lines) + " carried no RPU";
        // The rest of a list is only looked at when the whole clip was played.
        if (m_ended && m_rpus.HasMore())
            return m_rpus.Name() + ": more lines than the clip has frames (" + std::to_string(m_index) +
                   "); the rest were not used";
        return {};
    }

private:
    // One line with its newline; what the stream holds when it ends first; empty at its end.
    std::vector<uint8_t> ReadLine() {
        std::vector<uint8_t> line;
        int c;
        // The length is tested before fgetc, so no byte is taken and then lost at the limit. An
        // overlong line comes back cut, without its newline.
        while (line.size() < kY4mLongestLine && (c = std::fgetc(m_file)) != EOF) {
            line.push_back(static_cast<uint8_t>(c));
            if (c == '\n') break;
        }
        return line;
    }
    // Returns false so that Next can return it directly. `m_index` has not yet moved past the
    // failing frame, hence the added one for a count from 1.
    bool Damaged(const char* what) {
        m_error = m_name + ": frame " + std::to_string(m_index + 1) + " " + what;
        return false;
    }

    FILE* m_file;
    bool m_owned;
    std::string m_name;
    std::optional<uint32_t> m_limit;
    // Mutable because LengthNote is const, yet HasMore reads from the file.
    mutable RpuListFile m_rpus;
    bool m_listEnded = false;
    bool m_ended = false; // the clip was read to its end
    Y4mHeader m_header;
    std::vector<uint8_t> m_planes; // the frame as the file holds it
    size_t m_index = 0;
};

} // namespace

OpenedSource OpenSource(const Options& options) {
    if (options.clip.empty())
        return {std::make_unique<SceneSource>(SceneSize{options.width, options.height}, options.frames), {}};
    const bool standardInput = options.clip == "-";
    std::error_code ignored;
    if (!standardInput && std::filesystem::is_directory(options.clip, ignored))
        return {nullptr, options.clip + ": is a folder, not a clip"};
    FILE* file = standardInput ? stdin : std::fopen(options.clip.c_str(), "rb");
    if (!file) return {nullptr, options.clip + ": " + std::strerror(errno)};
    // From here the source holds the file, so the error returns below close it through the
    // destructor, unless it is standard input.
    auto source = std::make_unique<Y4mSource>(file, !standardInput, standardInput ? "standard input" : options.clip,
                                              options.framesGiven ? std::optional(options.frames) : std::nullopt);
    if (!options.rpusFile.empty()) {
        if (std::string error = source->OpenRpus(options.rpusFile); !error.empty()) return {nullptr, error};
    }
    if (std::string error = source->ReadHeader(); !error.empty()) return {nullptr, error};
    return {std::move(source), {}};
}

} // namespace player
