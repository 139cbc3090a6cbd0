#include "player/play/clip_source.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "player/play/rpu_list.h"
#include "player/play/scene.h"

namespace player {

namespace {

constexpr uint32_t kSceneRate = 24;
constexpr size_t kMaxLineBytes = 4096; // header and FRAME lines are short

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
        if (m_next == m_count) return false;
        SceneFrame(m_size, m_next, m_count, frame.planes);
        frame.rpu = SceneRpu(m_next, m_count);
        ++m_next;
        return true;
    }

private:
    SceneSize m_size;
    uint32_t m_count;
    uint32_t m_next = 0;
};

class Y4mSource final : public ClipSource {
public:
    Y4mSource(FILE* file, bool owned, std::string name, std::vector<std::vector<uint8_t>> rpus)
        : m_file(file), m_owned(owned), m_name(std::move(name)), m_rpus(std::move(rpus)) {}
    ~Y4mSource() override {
        if (m_owned) std::fclose(m_file);
    }
    Y4mSource(const Y4mSource&) = delete;
    Y4mSource& operator=(const Y4mSource&) = delete;

    std::string ReadHeader() {
        std::vector<uint8_t> line = ReadLine();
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
        const std::vector<uint8_t> line = ReadLine();
        if (line.empty()) return false; // the clip ends between frames
        if (Y4mFrameLineBytes(line) != line.size()) return Damaged("is not a FRAME line");
        m_planes.resize(m_header.FrameBytes());
        if (std::fread(m_planes.data(), 1, m_planes.size(), m_file) != m_planes.size()) return Damaged("is cut off");
        frame.planes = Y4mToSemiPlanar(m_header, m_planes);
        frame.rpu.clear();
        if (m_index < m_rpus.size()) frame.rpu = std::move(m_rpus[m_index]);
        ++m_index;
        return true;
    }

private:
    // One line with its newline; what the stream holds when it ends first; empty at its end.
    std::vector<uint8_t> ReadLine() {
        std::vector<uint8_t> line;
        int c;
        while (line.size() < kMaxLineBytes && (c = std::fgetc(m_file)) != EOF) {
            line.push_back(static_cast<uint8_t>(c));
            if (c == '\n') break;
        }
        return line;
    }
    bool Damaged(const char* what) {
        m_error = m_name + ": frame " + std::to_string(m_index + 1) + " " + what;
        return false;
    }

    FILE* m_file;
    bool m_owned;
    std::string m_name;
    std::vector<std::vector<uint8_t>> m_rpus;
    Y4mHeader m_header;
    std::vector<uint8_t> m_planes; // the frame as the file holds it
    size_t m_index = 0;
};

std::string ReadRpuList(const std::string& path, std::vector<std::vector<uint8_t>>& rpus) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return path + ": " + std::strerror(errno);
    const std::vector<uint8_t> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RpuListResult parsed = ParseRpuList(text);
    if (!parsed.rpus) return path + ": " + parsed.error;
    rpus = std::move(*parsed.rpus);
    return {};
}

} // namespace

OpenedSource OpenSource(const Options& options) {
    if (options.clip.empty())
        return {std::make_unique<SceneSource>(SceneSize{options.width, options.height}, options.frames), {}};
    std::vector<std::vector<uint8_t>> rpus;
    if (!options.rpusFile.empty()) {
        std::string error = ReadRpuList(options.rpusFile, rpus);
        if (!error.empty()) return {nullptr, error};
    }
    const bool standardInput = options.clip == "-";
    FILE* file = standardInput ? stdin : std::fopen(options.clip.c_str(), "rb");
    if (!file) return {nullptr, options.clip + ": " + std::strerror(errno)};
    auto source = std::make_unique<Y4mSource>(file, !standardInput, standardInput ? "standard input" : options.clip,
                                              std::move(rpus));
    std::string error = source->ReadHeader();
    if (!error.empty()) return {nullptr, error};
    return {std::move(source), {}};
}

} // namespace player
