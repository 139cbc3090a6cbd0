/*
 * Extracts fixed-width and variable-length values from a byte buffer through one shared cursor.
 * After rpu_bits_init, which must come first, rpu_read_bits alone moves that cursor and sets the
 * overrun flag, and the other readers are built on it. The flag stays set, so a parser can make a
 * run of reads and test once at the end. The buffer must outlive the reader, which keeps only a
 * pointer to it.
 */
#include "dmlib/rpu/rpu_bit_reader.h"

void rpu_bits_init(rpu_bit_reader_t* reader, std::span<const uint8_t> bytes) {
    size_t length = bytes.size();
    if (length > 0 && bytes[length - 1] == 0) --length;
    // A bit count must fit 32 bits; an RPU is a few hundred bytes, and anything past this is never reached.
    constexpr size_t kMaxBytes = UINT32_MAX / 8;
    if (length > kMaxBytes) length = kMaxBytes;
    reader->data = bytes.data();
    reader->total_bits = static_cast<uint32_t>(length * 8);
    reader->bits_read = 0;
    reader->overrun = 0;
}

uint32_t rpu_read_bits(rpu_bit_reader_t* reader, int n) {
    if (n <= 0) return 0;
    // The sum is taken in 64 bits so that it cannot wrap. A read that does not fit delivers no
    // partial value.
    if (reader->overrun || static_cast<uint64_t>(reader->bits_read) + static_cast<uint64_t>(n) > reader->total_bits) {
        reader->overrun = 1;
        reader->bits_read = reader->total_bits;
        return 0;
    }
    uint32_t pos = reader->bits_read;
    reader->bits_read += static_cast<uint32_t>(n);
    // Gather the bytes that hold the n bits into a 64-bit window: at most five of them.
    const uint32_t first = pos >> 3;
    const uint32_t last = (pos + static_cast<uint32_t>(n) - 1) >> 3;
    uint64_t window = 0;
    for (uint32_t i = first; i <= last; ++i) window = window << 8 | reader->data[i];
    // With pos 6 and n 5, bytes 0 and 1 are gathered and tail is 16 - 11 = 5 unwanted low bits.
    const uint32_t tail = (last + 1) * 8 - (pos + static_cast<uint32_t>(n));
    const uint64_t mask = (uint64_t{1} << n) - 1;
    return static_cast<uint32_t>((window >> tail) & mask);
}

int32_t rpu_read_signed_bits(rpu_bit_reader_t* reader, int n) {
    const uint32_t value = rpu_read_bits(reader, n);
    if (n <= 0 || n >= 32) return static_cast<int32_t>(value);
    const uint32_t sign = 1u << (n - 1);
    // Sign extension without a branch: for n = 4, 1111 gives (15 ^ 8) - 8 = -1.
    return static_cast<int32_t>((value ^ sign) - sign);
}

uint32_t rpu_read_flag(rpu_bit_reader_t* reader) {
    return rpu_read_bits(reader, 1);
}

uint32_t rpu_read_ue(rpu_bit_reader_t* reader) {
    int zeros = 0;
    while (zeros < 31 && rpu_read_bits(reader, 1) == 0) {
        if (reader->overrun) return 0;
        ++zeros;
    }
    if (zeros == 31) rpu_read_bits(reader, 1); // the bit that ends the prefix, whatever it is
    if (zeros == 0) return 0;
    const uint32_t suffix = rpu_read_bits(reader, zeros);
    // The bits 00101 have two zeros and suffix 1, which gives 3 + 1 = 4.
    return reader->overrun ? 0 : (1u << zeros) - 1 + suffix;
}

int32_t rpu_read_se(rpu_bit_reader_t* reader) {
    const uint64_t k = uint64_t{rpu_read_ue(reader)} + 1;
    // Codes 1, 2, 3, 4 map to 1, -1, 2, -2.
    return k % 2 == 0 ? static_cast<int32_t>(k / 2) : -static_cast<int32_t>((k - 1) / 2);
}

void rpu_byte_align(rpu_bit_reader_t* reader) {
    while (reader->bits_read % 8 != 0 && !reader->overrun) rpu_read_bits(reader, 1);
}

int64_t rpu_bits_remaining(const rpu_bit_reader_t* reader) {
    if (reader->overrun) return -1;
    return static_cast<int64_t>(reader->total_bits) - reader->bits_read;
}
