#pragma once

// The hash of the cache keys: the MSB-first CRC-32 of polynomial 0x04C11DB7, no reflection and no final XOR.
// The register starts at the complement of the seed, so a seed of 0 gives the published CRC-32/MPEG-2, and a
// running CRC c continues over more bytes with the seed ~c.
#include <cstddef>
#include <cstdint>

namespace spx {

uint32_t crc32_update(uint32_t seed, const void* bytes, size_t length);

} // namespace spx
