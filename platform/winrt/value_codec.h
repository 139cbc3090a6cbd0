#pragma once

// The byte form of a value set, shared by the app-service wire and the settings file. Little-endian:
//   u16 count, then per entry: u16 key length, key (UTF-8), u8 type, value
//   (Int32, UInt32, Single: 4 bytes; Int64, Double: 8; Boolean: 1; String: u32 length and UTF-8).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "winrt/Windows.Foundation.Collections.h"

namespace platform::winrt {

constexpr size_t kMaxValueSetEntries = 4096;
constexpr size_t kMaxValueSetKeyBytes = 1024;

// Appends the byte form of the entries; throws E_INVALIDARG for a value of a type that does not travel.
void EncodeValueSet(::winrt::impl::property_set::entries const& entries, std::vector<uint8_t>& out);

// The entries, or nothing when the bytes are not exactly one well-formed value set.
std::optional<::winrt::impl::property_set::entries> DecodeValueSet(std::span<uint8_t const> bytes);

::winrt::Windows::Foundation::Collections::ValueSet ToValueSet(::winrt::impl::property_set::entries const& entries);

// Little-endian integers, the one place that knows the byte order.
void PutU16(std::vector<uint8_t>& out, uint16_t value);
void PutU32(std::vector<uint8_t>& out, uint32_t value);
uint32_t GetU32(uint8_t const* bytes);
uint16_t GetU16(uint8_t const* bytes);

} // namespace platform::winrt
