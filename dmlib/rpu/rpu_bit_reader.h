#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Most-significant-bit-first reader over one RPU. A read past the RPU's last byte returns 0 bits and marks the
// reader as overrun; the parsers refuse such an RPU rather than decode it from filler.
struct rpu_bit_reader_t {
    const uint8_t* data;
    uint32_t total_bits; // up to and including the RPU's last byte
    uint32_t bits_read;  // running count of all bits consumed
    uint8_t overrun;
};

// The RPU's last byte holds its stop bit; a trailing zero byte does not count (one such byte is tolerated).
void rpu_bits_init(rpu_bit_reader_t* reader, std::span<const uint8_t> bytes);
uint32_t rpu_read_bits(rpu_bit_reader_t* reader, int n);       // u(n), 0 <= n <= 32
int32_t rpu_read_signed_bits(rpu_bit_reader_t* reader, int n); // i(n), 1 <= n <= 32
uint32_t rpu_read_flag(rpu_bit_reader_t* reader);
uint32_t rpu_read_ue(rpu_bit_reader_t* reader); // ue(v), at most 31 leading zeros
int32_t rpu_read_se(rpu_bit_reader_t* reader);
void rpu_byte_align(rpu_bit_reader_t* reader);
// Bits left before the end of the last byte; negative once the reader has overrun.
int64_t rpu_bits_remaining(const rpu_bit_reader_t* reader);
