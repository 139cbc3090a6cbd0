#include "engine/cache/crc32.h"

#include <array>

namespace spx {
namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7u;
constexpr size_t kSlices = 8;

// kTables[0] is the byte table of the polynomial; kTables[k] advances a byte's contribution by k more bytes,
// so that eight bytes take eight independent lookups instead of a chain of eight.
using Tables = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr Tables MakeTables() {
    Tables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i << 24;
        for (int bit = 0; bit < 8; ++bit) value = (value & 0x80000000u) ? (value << 1) ^ kPolynomial : value << 1;
        tables[0][i] = value;
    }
    for (size_t k = 1; k < kSlices; ++k)
        for (uint32_t i = 0; i < 256; ++i) tables[k][i] = (tables[k - 1][i] << 8) ^ tables[0][tables[k - 1][i] >> 24];
    return tables;
}

constexpr Tables kTables = MakeTables();

} // namespace

uint32_t crc32_update(uint32_t seed, const void* bytes, size_t length) {
    uint32_t crc = ~seed;
    const auto* data = static_cast<const uint8_t*>(bytes);
    for (; length >= kSlices; length -= kSlices, data += kSlices) {
        crc ^= uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
        crc = kTables[7][crc >> 24] ^ kTables[6][(crc >> 16) & 0xFFu] ^ kTables[5][(crc >> 8) & 0xFFu] ^
              kTables[4][crc & 0xFFu] ^ kTables[3][data[4]] ^ kTables[2][data[5]] ^ kTables[1][data[6]] ^
              kTables[0][data[7]];
    }
    for (; length != 0; --length, ++data) crc = kTables[0][((crc >> 24) ^ *data) & 0xFFu] ^ (crc << 8);
    return crc;
}

} // namespace spx
