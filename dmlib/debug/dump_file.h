#pragma once

// The work buffer of a debug dump: values appended in the machine's byte order, then written to a file in one
// go. Not part of the library's interface.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

namespace dm_dump_detail {

enum class WriteResult { kOk, kOpenFailed, kShortWrite };

class DumpFile {
public:
    explicit DumpFile(size_t expected_bytes) { bytes_.reserve(expected_bytes); }

    void i32(int32_t value) { append(&value, sizeof value); }
    void f32(float value) { append(&value, sizeof value); }
    void f32s(const float* values, size_t count) { append(values, count * sizeof(float)); }
    void u16s(std::span<const uint16_t> values) { append(values.data(), values.size_bytes()); }
    void raw(std::span<const uint8_t> values) { append(values.data(), values.size()); }
    void flag(bool value) { i32(value ? 1 : 0); }

    // Creates or truncates the file and writes everything; a write or close that falls short is a failure.
    WriteResult write(const char* path) const {
        std::FILE* file = path ? std::fopen(path, "wb") : nullptr;
        if (file == nullptr) return WriteResult::kOpenFailed;
        const bool written = bytes_.empty() || std::fwrite(bytes_.data(), 1, bytes_.size(), file) == bytes_.size();
        const bool closed = std::fclose(file) == 0;
        return written && closed ? WriteResult::kOk : WriteResult::kShortWrite;
    }

private:
    void append(const void* data, size_t size) {
        if (size == 0) return;
        const size_t at = bytes_.size();
        bytes_.resize(at + size);
        std::memcpy(bytes_.data() + at, data, size);
    }

    std::vector<uint8_t> bytes_;
};

} // namespace dm_dump_detail
