/*
 * Turns a set of named, boxed values into a flat little-endian byte string and back. Encoding
 * walks the entries once, checks each and appends its key, a type tag and the value; decoding
 * pulls the same fields through a bounds-checked cursor and gives up at the first one that does
 * not fit. Both directions share the tags and the two limits, so a new type needs a tag, an
 * encoding branch and a decoding case together. For example, a single key "a" holding true becomes
 * 01 00, 01 00 61, 06, 01: seven bytes.
 */
#include "platform/winrt/value_codec.h"

#include <cstring>

namespace platform::winrt {

using ::winrt::hstring;
using ::winrt::Windows::Foundation::IInspectable;

namespace {

// Wire tags, one per boxed type, in the order of the layer's box.
enum class Tag : uint8_t { Int32 = 1, UInt32 = 2, Int64 = 3, Single = 4, Double = 5, Boolean = 6, String = 7 };

void PutU64(std::vector<uint8_t>& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// wide picks the 32-bit length used for string values, otherwise the 16-bit one used for keys. The
// length counts UTF-8 bytes, and narrowing it to 16 bits loses nothing because EncodeValueSet has
// already refused keys over kMaxValueSetKeyBytes.
void PutText(std::vector<uint8_t>& out, std::string const& text, bool wide) {
    if (wide)
        PutU32(out, static_cast<uint32_t>(text.size()));
    else
        PutU16(out, static_cast<uint16_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// A forward-only cursor over bytes it does not own, so the buffer has to outlive it and the
// pointers it hands out.
class Reader {
public:
    explicit Reader(std::span<uint8_t const> bytes) : m_bytes(bytes) {}
    bool Take(size_t count, uint8_t const*& at) {
        // Comparing count with what is left, rather than adding it to m_pos, cannot overflow for a
        // huge length read from the input. A refused take changes neither m_pos nor at.
        if (m_bytes.size() - m_pos < count) return false;
        at = m_bytes.data() + m_pos;
        m_pos += count;
        return true;
    }
    bool AtEnd() const { return m_pos == m_bytes.size(); }

private:
    std::span<uint8_t const> m_bytes;
    size_t m_pos = 0;
};

// Meant for 4- and 8-byte types. The bits are assembled by shifting, so the result does not depend
// on the host's byte order, and memcpy then gives them the type T, which serves floats as well as
// integers.
template <class T>
T Load(uint8_t const* at) {
    uint64_t bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) bits |= uint64_t(at[i]) << (8 * i);
    T value;
    if constexpr (sizeof(T) == 8) {
        std::memcpy(&value, &bits, 8);
    } else {
        auto narrow = static_cast<uint32_t>(bits);
        std::memcpy(&value, &narrow, 4);
    }
    return value;
}

// The inverse of Load, with the same restriction on size; a bool is one byte and is written
// without it.
template <class T>
void Store(std::vector<uint8_t>& out, T value) {
    if constexpr (sizeof(T) == 8) {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        PutU64(out, bits);
    } else {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        PutU32(out, bits);
    }
}

} // namespace

void PutU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
uint16_t GetU16(uint8_t const* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}
uint32_t GetU32(uint8_t const* bytes) {
    // Each byte becomes unsigned before its shift: as a promoted int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Entries are checked as they are appended, so a throw part way leaves the count and the earlier
// entries in out.
void EncodeValueSet(::winrt::impl::property_set::entries const& entries, std::vector<uint8_t>& out) {
    if (entries.size() > kMaxValueSetEntries) throw ::winrt::hresult_invalid_argument(L"Too many values in the set");
    PutU16(out, static_cast<uint16_t>(entries.size()));
    for (auto const& [key, value] : entries) {
        std::string name = ::winrt::to_string(key);
        // The limit applies to the UTF-8 form, which can be longer than the key's count of UTF-16
        // units.
        if (name.size() > kMaxValueSetKeyBytes) throw ::winrt::hresult_invalid_argument(L"The key is too long");
        // A null value and an object that is not the layer's own box both give a null pointer here
        // and are refused.
        auto* boxed = value ? dynamic_cast<::winrt::impl::property_value*>(value.object().get()) : nullptr;
        if (!boxed) throw ::winrt::hresult_invalid_argument(L"The value of " + key + L" cannot be sent");
        PutText(out, name, false);
        std::visit(
            [&](auto const& held) {
                using T = std::decay_t<decltype(held)>;
                if constexpr (std::is_same_v<T, int32_t>) {
                    out.push_back(uint8_t(Tag::Int32));
                    Store(out, held);
                } else if constexpr (std::is_same_v<T, uint32_t>) {
                    out.push_back(uint8_t(Tag::UInt32));
                    Store(out, held);
                } else if constexpr (std::is_same_v<T, int64_t>) {
                    out.push_back(uint8_t(Tag::Int64));
                    Store(out, held);
                } else if constexpr (std::is_same_v<T, float>) {
                    out.push_back(uint8_t(Tag::Single));
                    Store(out, held);
                } else if constexpr (std::is_same_v<T, double>) {
                    out.push_back(uint8_t(Tag::Double));
                    Store(out, held);
                } else if constexpr (std::is_same_v<T, bool>) {
                    out.push_back(uint8_t(Tag::Boolean));
                    out.push_back(held ? 1 : 0);
                } else {
                    // Any alternative not named above lands in this branch, so one added to the
                    // box would be treated as text.
                    out.push_back(uint8_t(Tag::String));
                    PutText(out, ::winrt::to_string(held), true);
                }
            },
            boxed->value);
    }
}

std::optional<::winrt::impl::property_set::entries> DecodeValueSet(std::span<uint8_t const> bytes) {
    Reader reader(bytes);
    uint8_t const* at = nullptr;
    if (!reader.Take(2, at)) return std::nullopt;
    size_t count = GetU16(at);
    if (count > kMaxValueSetEntries) return std::nullopt;
    // The map catches repeated keys; it also means the entries are handed on in key order,
    // whatever their order in the bytes.
    std::map<hstring, IInspectable> values;
    for (size_t i = 0; i < count; ++i) {
        if (!reader.Take(2, at)) return std::nullopt;
        size_t keyBytes = GetU16(at);
        if (keyBytes > kMaxValueSetKeyBytes || !reader.Take(keyBytes, at)) return std::nullopt;
        hstring key = ::winrt::to_hstring(std::string_view(reinterpret_cast<char const*>(at), keyBytes));
        if (!reader.Take(1, at)) return std::nullopt;
        // An unknown number survives this cast, as the enumeration has a fixed underlying type,
        // and is refused by the default case.
        auto tag = static_cast<Tag>(*at);
        IInspectable value;
        switch (tag) {
        case Tag::Int32:
            if (!reader.Take(4, at)) return std::nullopt;
            value = ::winrt::box_value(Load<int32_t>(at));
            break;
        case Tag::UInt32:
            if (!reader.Take(4, at)) return std::nullopt;
            value = ::winrt::box_value(Load<uint32_t>(at));
            break;
        case Tag::Int64:
            if (!reader.Take(8, at)) return std::nullopt;
            value = ::winrt::box_value(Load<int64_t>(at));
            break;
        case Tag::Single:
            if (!reader.Take(4, at)) return std::nullopt;
            value = ::winrt::box_value(Load<float>(at));
            break;
        case Tag::Double:
            if (!reader.Take(8, at)) return std::nullopt;
            value = ::winrt::box_value(Load<double>(at));
            break;
        case Tag::Boolean:
            if (!reader.Take(1, at) || *at > 1) return std::nullopt;
            value = ::winrt::box_value(*at == 1);
            break;
        case Tag::String: {
            if (!reader.Take(4, at)) return std::nullopt;
            // Strings have no limit of their own: Take refuses a length beyond the remaining bytes
            // before any text is converted.
            size_t length = GetU32(at);
            if (!reader.Take(length, at)) return std::nullopt;
            value =
                ::winrt::box_value(::winrt::to_hstring(std::string_view(reinterpret_cast<char const*>(at), length)));
            break;
        }
        default: return std::nullopt;
        }
        // A key given twice is malformed: a set holds each key once.
        if (!values.emplace(std::move(key), std::move(value)).second) return std::nullopt;
    }
    // Bytes left after the last entry make the whole input malformed. An empty set is exactly the
    // two bytes 00 00.
    if (!reader.AtEnd()) return std::nullopt;
    return ::winrt::impl::property_set::entries(values.begin(), values.end());
}

::winrt::Windows::Foundation::Collections::ValueSet ToValueSet(::winrt::impl::property_set::entries const& entries) {
    ::winrt::Windows::Foundation::Collections::ValueSet set;
    for (auto const& [key, value] : entries) set.Insert(key, value);
    return set;
}

} // namespace platform::winrt
