/*
 * Runs the decoder for tests in a zeroed block sized by the decoder itself. Each Decode call
 * points the global sinks at its own fixture, decodes, and disconnects them again, so warnings and
 * messages land with the decoder that caused them. The sink pointers are shared, so two fixtures
 * must not decode at the same time.
 */
#pragma once

// A decoder context in memory of its own, with the warnings and messages it emits collected for the tests.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dmlib/rpu/rpu_decoder.h"
#include "player/authoring/rpu_writer.h"

namespace rpu_test {

struct Warning {
    int32_t level;
    int32_t code;
    std::string text;
};

// The sinks are plain function pointers, so they write to the fixture that is decoding.
inline std::vector<Warning>* g_warnings = nullptr;
inline std::string* g_messages = nullptr;

inline void CollectWarning(int32_t level, int32_t code, const char* text) {
    if (g_warnings) g_warnings->push_back({level, code, text});
}
inline void CollectMessage(const char* format, ...) {
    if (!g_messages) return;
    char line[512];
    va_list args;
    va_start(args, format);
    // Text beyond 511 characters is cut off.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    *g_messages += line;
}

struct Decoded {
    int32_t result = 0;
    rpu_header_t* header = nullptr;
    rpu_partition_t* partitions = nullptr;
    int32_t partitions_size = 0;
    rpu_dm_payload_t* dm = nullptr;
    int32_t dm_size = 0;
};

class Decoder {
public:
    explicit Decoder(rpu_decoder_config_t config = {1, 0, 0, 0, 0, 0, 0, 0}) {
        size_ = rpu_decoder_get_mem_size(&config);
        // Rounds up to whole max_align_t units, which also aligns the block: with 16-byte units,
        // 100 bytes take (100 + 15) / 16 = 7. The trailing parentheses zero it.
        memory_.reset(new std::max_align_t[(size_ + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)]());
        EXPECT_EQ(rpu_decoder_init(memory_.get(), &config), 0);
        ctx()->warning = CollectWarning;
        ctx()->message = CollectMessage;
        ctx()->verbosity = 3;
    }
    rpu_decoder_ctx_t* ctx() { return reinterpret_cast<rpu_decoder_ctx_t*>(memory_.get()); }
    size_t size() const { return size_; }

    Decoded Decode(const std::vector<uint8_t>& bytes) {
        g_warnings = &warnings;
        g_messages = &messages;
        Decoded d;
        d.result = rpu_decoder_decode(ctx(), bytes.data(), static_cast<int32_t>(bytes.size()), &d.header, &d.partitions,
                                      &d.partitions_size, &d.dm, &d.dm_size);
        g_warnings = nullptr;
        g_messages = nullptr;
        return d;
    }
    Decoded Decode(const rpu_writer::Rpu& rpu) { return Decode(rpu_writer::Write(rpu)); }

    // Looks through the warnings of every Decode call so far, since they accumulate.
    bool Warned(int32_t code) const {
        for (const Warning& w : warnings)
            if (w.code == code) return true;
        return false;
    }

    std::vector<Warning> warnings;
    std::string messages;

private:
    size_t size_ = 0;
    std::unique_ptr<std::max_align_t[]> memory_;
};

// The value of a fixed-point coefficient.
inline double Value(const rpu_coef_t& c, int denom) {
    // The fraction is added even when the integer part is negative: with denom 23, -0.25 is -1
    // plus 6291456 / 8388608.
    return c.int_part + c.frac_part / double(uint64_t{1} << denom);
}

} // namespace rpu_test
