#pragma once

// Where the frames come from: a y4m clip (a file or standard input) with its RPU list, or the built-in scene.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/play/options.h"
#include "player/play/y4m.h"

namespace player {

struct SourceFrame {
    std::vector<uint8_t> planes; // NV12 or P010, rows packed
    std::vector<uint8_t> rpu;    // from rpu_type on; empty for none
};

class ClipSource {
public:
    virtual ~ClipSource() = default;
    virtual uint32_t Width() const = 0;
    virtual uint32_t Height() const = 0;
    virtual bool TenBit() const = 0;
    virtual uint32_t RateNumerator() const = 0;
    virtual uint32_t RateDenominator() const = 0;
    virtual std::optional<uint32_t> Count() const = 0; // unknown for a clip until it ends
    // The next frame into frame, whose storage is reused; false at the end, or when the clip is cut off or
    // damaged (then Error() says so).
    virtual bool Next(SourceFrame& frame) = 0;
    const std::string& Error() const { return m_error; }
    // Said once, after the last frame, when the clip and its RPU list differ in length.
    virtual std::string LengthNote() const { return {}; }

protected:
    std::string m_error;
};

struct OpenedSource {
    std::unique_ptr<ClipSource> source;
    std::string error; // a bad clip or RPU list, naming the file
};

OpenedSource OpenSource(const Options& options);

} // namespace player
