#pragma once

// What spectrane-play --help prints.
namespace player {

extern const char kUsage[];

} // namespace player
