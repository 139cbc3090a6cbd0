#pragma once

// The RPU list of a clip: a text file whose line n holds frame n's RPU in hexadecimal, from rpu_type on;
// an empty line means that frame carries none. The parser reads bytes already in memory and does no I/O.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace player {

struct RpuListResult {
    std::optional<std::vector<std::vector<uint8_t>>> rpus; // per frame; empty for none
    std::string error;                                     // "line N: ..." when the list was refused
};

RpuListResult ParseRpuList(std::span<const uint8_t> text);

// One line of the list without its line break (a trailing carriage return is allowed) into rpu; empty, or
// why the line was refused.
std::string ParseRpuLine(std::string_view line, std::vector<uint8_t>& rpu);

// The longest line that can hold an RPU: two digits a byte, and a carriage return.
size_t LongestRpuLine();

} // namespace player
