#pragma once

// A piece of a file quoted in a message: control bytes are written as \xNN, so that a NUL does not cut the
// message short and a carriage return or an escape does not hide what was refused.
#include <string>
#include <string_view>

namespace player {

std::string Printable(std::string_view text);

} // namespace player
