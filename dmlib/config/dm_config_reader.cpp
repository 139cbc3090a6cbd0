// The reader of the configuration text files: defaults first, then the factory text and the picture-quality
// text, each with a "Global" section and one section per picture mode, then the derived defaults.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "dmlib/config/dm_config.h"

namespace {

// The standard white-space set of the "C" locale; the text is read as single bytes whatever the locale.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The result is a view into the same storage, not a copy; dm_config_parse_section relies on that
// when it turns views back into positions in the line buffer.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// A text ends at its first zero byte.
std::span<const char> up_to_zero(const char* text, size_t size) {
    // A null text gives a span whose data() is null, which makes dm_config_parse_file_text skip
    // reading. An empty text that is not null keeps its pointer, so its sections are looked for
    // and reported as failed.
    if (!text) return {};
    const char* end = std::find(text, text + size, '\0');
    return {text, static_cast<size_t>(end - text)};
}

// The callers loop only while they get kLine, so a line that is too long stops the reading just as
// the end of the text does.
enum class LineStatus { kLine, kEnd, kTooLong };

// Reads the line at pos, with its line feed, into the buffer. A last line without a line feed is not read.
class LineReader {
public:
    LineReader(std::span<const char> text, size_t pos, char* buffer) : text_(text), pos_(pos), buffer_(buffer) {}

    // The buffer needs room for kDmConfigMaxLineLength characters plus the line feed and a zero.
    // Each call overwrites it, so views from content() hold only until the next call.
    LineStatus next() {
        if (pos_ >= text_.size()) return LineStatus::kEnd;
        const auto begin = text_.begin() + static_cast<std::ptrdiff_t>(pos_);
        const auto feed = std::find(begin, text_.end(), '\n');
        if (feed == text_.end()) return LineStatus::kEnd;
        const size_t length = static_cast<size_t>(feed - begin);
        // The position stays at the long line, so another call returns kTooLong again and nothing
        // after that line is reached.
        if (length > kDmConfigMaxLineLength) return LineStatus::kTooLong;
        std::memcpy(buffer_, &*begin, length + 1);
        buffer_[length + 1] = '\0';
        pos_ += length + 1;
        return LineStatus::kLine;
    }

    // After a successful next() this is the start of the following line, which
    // dm_config_find_section hands on as the first line of the section's body.
    size_t pos() const { return pos_; }

    // The line without its comment: everything from the first "#" or "%" goes.
    std::string_view content() const {
        std::string_view line(buffer_);
        return line.substr(0, line.find_first_of("#%"));
    }

private:
    std::span<const char> text_;
    size_t pos_;
    char* buffer_;
};

// A section ends at a line that begins with "[" or with "PictureMode" and a blank or "=".
bool starts_next_section(std::string_view line) {
    // The caller has already removed leading white space. "PictureMode = 2" ends a section, while
    // "PictureModeName = Cinema" does not, because the character after the prefix is "N"; without
    // that check the setting would be taken for a header.
    if (line.starts_with('[')) return true;
    constexpr std::string_view kPictureMode = "PictureMode";
    if (!line.starts_with(kPictureMode) || line.size() == kPictureMode.size()) return false;
    const char next = line[kPictureMode.size()];
    return next == ' ' || next == '\t' || next == '=';
}

// One decimal number: optional sign, digits, optional point and fraction, optional exponent. Returns the
// position after it, or nullptr when the text there is not a number.
const char* scan_number(const char* p, const char* end, double* value) {
    // The extent of the number is found by hand first, and std::from_chars then converts exactly
    // that range. Text after the number is left for the caller to judge.
    const char* start = p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* mantissa = p;
    while (p < end && is_digit(*p)) ++p;
    bool digits = p > mantissa;
    if (p < end && *p == '.') {
        const char* fraction = ++p;
        while (p < end && is_digit(*p)) ++p;
        digits = digits || p > fraction;
    }
    // At least one digit is needed on either side of the point: "5." and ".5" pass, "." and "+" do
    // not.
    if (!digits) return nullptr;
    bool positive_exponent = true;
    // An exponent counts only if it has digits. For "2e-" the number is 2 and the returned
    // position is at the "e".
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < end && (*q == '+' || *q == '-')) positive_exponent = *q++ == '+';
        if (q < end && is_digit(*q)) {
            while (q < end && is_digit(*q)) ++q;
            p = q;
        } else {
            // The sign just read belongs to no exponent, so it must not influence the out-of-range
            // case below.
            positive_exponent = true;
        }
    }
    // std::from_chars accepts a minus sign but not a plus sign, so a leading plus is stepped over.
    const char* digits_begin = *start == '+' ? start + 1 : start;
    const auto [rest, error] = std::from_chars(digits_begin, p, *value);
    // std::from_chars leaves the value untouched when it is out of range, so one is chosen here:
    // 1e400 becomes infinity, -1e400 minus infinity and 1e-400 zero.
    if (error == std::errc::result_out_of_range) {
        // Too large or too small for a double: the limits clamp it anyway.
        const double magnitude = positive_exponent ? std::numeric_limits<double>::infinity() : 0.0;
        *value = *start == '-' ? -magnitude : magnitude;
    } else if (error != std::errc() || rest != p) {
        return nullptr;
    }
    return p;
}

float clamp_setting(double x, const dm_setting_t& row) {
    // std::clamp would pass a NaN through, since its comparisons with both limits are false.
    if (std::isnan(x)) return row.minimum;
    // Clamping happens in double, before the narrowing, so an infinity or a value beyond the float
    // range becomes a limit of the row first.
    const double clamped = std::clamp(x, static_cast<double>(row.minimum), static_cast<double>(row.maximum));
    return static_cast<float>(clamped);
}

float* numbers_of(dm_file_settings_t* settings, const dm_setting_t& row) {
    // The offset counts bytes from the start of the settings. This access fits rows with a count
    // above zero; rows with count 0 go through text_of.
    return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(settings) + row.offset);
}
char* text_of(dm_file_settings_t* settings, const dm_setting_t& row) {
    return reinterpret_cast<char*>(settings) + row.offset;
}

void set_text(char* field, size_t capacity, std::string_view value) {
    // Clearing the whole field removes the remains of a longer earlier text and supplies the
    // terminating zero. A value that does not fit is cut to capacity - 1 characters, so capacity
    // must be at least 1.
    std::memset(field, 0, capacity);
    std::memcpy(field, value.data(), std::min(value.size(), capacity - 1));
}

// These are x, y pairs in the order red, green, blue, white.
constexpr float kP3D65[8] = {0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.3127f, 0.329f};
constexpr float kD65[2] = {0.3127f, 0.329f};
constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr float kNoContrastLimit = 1e7f;

// Reads at most kDmConfigFileMaxBytes of a file.
std::vector<char> read_file(std::FILE* file) {
    // The buffer starts at the full limit and shrinks to the bytes really read. A failed read and
    // an empty file both give an empty vector, which dm_config_read_files treats as an error.
    std::vector<char> text(kDmConfigFileMaxBytes);
    text.resize(std::fread(text.data(), 1, text.size(), file));
    return text;
}

// The sink DM version "major.minor"; both numbers must be present.
bool parse_version(const char* text, int32_t* major, int32_t* minor) {
    // strtol returns a long, which can be wider than 32 bits, so the value is clamped before the
    // cast instead of wrapping.
    const auto read_int = [](const char* p, char** end) {
        const long v = std::strtol(p, end, 10);
        return static_cast<int32_t>(
            std::clamp<long>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    };
    char* end = nullptr;
    const int32_t first = read_int(text, &end);
    // "4.0" gives 4 and 0, while "4" stops here for lack of a point. The outputs are written only
    // after both numbers are read, so a failure leaves them unchanged.
    if (end == text || *end != '.') return false;
    const char* second_text = end + 1;
    const int32_t second = read_int(second_text, &end);
    if (end == second_text) return false;
    *major = first;
    *minor = second;
    return true;
}

bool one_of(const char* text, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), std::string_view(text)) != names.end();
}

} // namespace

void dm_config_write_defaults(dm_file_settings_t* settings) {
    // Rows with count 0 are texts and get nothing from this loop. It runs before the copies below
    // so that they have the last word on arrays whose elements differ.
    for (const dm_setting_t& row : dm_settings_table) {
        float* values = numbers_of(settings, row);
        std::fill(values, values + row.count, row.default_value);
    }
    std::copy(std::begin(kP3D65), std::end(kP3D65), settings->TPrimaries);
    std::copy(std::begin(kD65), std::end(kD65), settings->TWhitexy);
    std::copy(std::begin(kIdentity), std::end(kIdentity), settings->RgbEqmat);
    std::copy(std::begin(kIdentity), std::end(kIdentity), settings->RGB2YCCmat);
    set_text(settings->TEOTF, sizeof(settings->TEOTF), "POWER");
    set_text(settings->TColorSpace, sizeof(settings->TColorSpace), "default");
    set_text(settings->DPowerSavings, sizeof(settings->DPowerSavings), "");
    set_text(settings->DeviceModelName, sizeof(settings->DeviceModelName), "SpectraneDevice");
    set_text(settings->PictureModeName, sizeof(settings->PictureModeName), "Spectrane");
    set_text(settings->vsvdb_dm_version, sizeof(settings->vsvdb_dm_version), "4.0");
    set_text(settings->TeotfMethod, sizeof(settings->TeotfMethod), "Sqrt");
}

int32_t dm_config_apply_setting(dm_file_settings_t* settings, std::span<const dm_setting_t> table, const char* name,
                                const char* value, dm_header_kind kind) {
    // Names must match exactly, including case. The level is compared as a number with the kind of
    // header, so the order of those enumerators decides which settings a section may use; a row
    // above the section's kind is treated as unknown.
    const auto row = std::find_if(table.begin(), table.end(), [&](const dm_setting_t& r) {
        return std::strcmp(r.name, name) == 0 && static_cast<int32_t>(r.level) <= static_cast<int32_t>(kind);
    });
    if (row == table.end()) return kDmConfigUnknownSetting;

    if (row->count == 0) {
        set_text(text_of(settings, *row), static_cast<size_t>(row->capacity), value);
        return 0;
    }
    // All of the row's numbers or none: a short or malformed value leaves the setting as it was.
    float parsed[12];
    const char* p = value;
    const char* end = value + std::strlen(value);
    // The count must not exceed the 12 elements of parsed. Numbers are separated by white space,
    // as dm_config_parse_section has already replaced the other separators, and text after the
    // last needed number is ignored.
    for (int32_t i = 0; i < row->count; ++i) {
        while (p < end && is_space(*p)) ++p;
        double x = 0.0;
        p = scan_number(p, end, &x);
        // The result is still 0, so a malformed number does not count as an unknown setting.
        if (!p) return 0;
        parsed[i] = clamp_setting(x, *row);
    }
    std::copy(parsed, parsed + row->count, numbers_of(settings, *row));
    return 0;
}

dm_section_pos_t dm_config_find_section(std::span<const char> text, const char* section_name, char* line_buffer) {
    const std::string_view name(section_name);
    LineReader lines(text, 0, line_buffer);
    // The first matching header wins. Because blanks are dropped, "PictureMode = 2" matches the
    // name "PictureMode=2"; the name passed in must itself contain no white space.
    while (lines.next() == LineStatus::kLine) {
        // The header is compared with every white-space character removed.
        const std::string_view content = lines.content();
        char compact[kDmConfigLineBufferSize];
        size_t n = 0;
        for (char c : content) {
            if (!is_space(c)) compact[n++] = c;
        }
        const std::string_view line(compact, n);
        if (line == name) return {true, lines.pos(), kDmHeaderPlain};
        // The size test keeps the index of the closing bracket within the line. That bracket must
        // directly follow the name: for "PictureMode=1", the line "[PictureMode=12]" has "2" at
        // index 14 and is refused. Text after the bracket is ignored.
        if (line.size() >= name.size() + 2 && line.front() == '[' && line.substr(1, name.size()) == name &&
            line[name.size() + 1] == ']') {
            return {true, lines.pos(), kDmHeaderBracketed};
        }
    }
    return {false, 0, kDmHeaderPlain};
}

int32_t dm_config_parse_section(std::span<const char> text, dm_file_settings_t* settings, const char* section_name,
                                char* line_buffer) {
    // The header search and the reading of the body share one line buffer, which works because the
    // search result holds a position and not a view.
    const dm_section_pos_t section = dm_config_find_section(text, section_name, line_buffer);
    if (!section.found) return -1;

    // The section's result is that of its last setting line.
    int32_t result = 0;
    LineReader lines(text, section.body, line_buffer);
    while (lines.next() == LineStatus::kLine) {
        std::string_view line = lines.content();
        while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
        if (trim(line).empty()) continue;
        if (starts_next_section(line)) break;

        // The first "=" divides the line, so a value may contain more of them.
        const size_t equals = line.find('=');
        const std::string_view name =
            equals == std::string_view::npos ? std::string_view() : trim(line.substr(0, equals));
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = line.substr(equals + 1);
            value = value.substr(0, value.find_first_of("\r\n"));
            value = trim(value);
        }
        if (name.empty() || value.empty()) {
            // A line without a name or value is skipped and reading goes on; a later setting line
            // replaces this -1.
            result = -1;
            continue;
        }
        // Names and values are cut into the line buffer in place, each with a terminating zero.
        char* const base = line_buffer;
        char* name_text = base + (name.data() - base);
        char* value_text = base + (value.data() - base);
        // For "Tmax = 500 # peak" the zeros land on the blanks after "Tmax" and "500". Both views
        // are measured before either zero is written, and each zero falls outside the other's
        // text.
        name_text[name.size()] = '\0';
        value_text[value.size()] = '\0';
        // Lists may be written "0.68,0.32" or "0.68:0.32"; both reach the number scanner separated
        // by blanks. Text values undergo the same replacement.
        std::replace_if(
            value_text, value_text + value.size(), [](char c) { return c == ':' || c == ';' || c == ','; }, ' ');
        result = dm_config_apply_setting(settings, dm_settings_table, name_text, value_text, section.kind);
    }
    return result;
}

int32_t dm_config_parse_file_text(std::span<const char> text, uint32_t picture_mode, dm_file_settings_t* settings,
                                  char* line_buffer) {
    int32_t result = 0;
    if (text.data() && line_buffer) {
        // "Global" is read before the picture mode's section, so settings of the mode override the
        // common ones. A failure of either is recorded as a bit and does not stop the other.
        if (dm_config_parse_section(text, settings, "Global", line_buffer) != 0) result |= kDmConfigGlobalFailed;
        // The prefix takes 12 characters, a 32-bit number at most 10 and the zero 1, so 23 bytes
        // are enough.
        char name[32];
        std::snprintf(name, sizeof(name), "%s%u", "PictureMode=", static_cast<unsigned>(picture_mode));
        if (dm_config_parse_section(text, settings, name, line_buffer) != 0) result |= kDmConfigPictureModeFailed;
    }

    // A negative contrast means that it is to be derived: Tmax 500 and Tmin 0.05 give 10000. The
    // division is avoided when Tmin is not positive.
    if (settings->TContrast < 0.0f) {
        settings->TContrast = settings->Tmin > 0.0f ? settings->Tmax / settings->Tmin : kNoContrastLimit;
    }
    // A zero at the full-range point marks the backlight curve as not given, and all three arrays
    // are then filled together. With Tmax 400 the light levels are 25, 50, 100, 200 and 400, and
    // the last PWM value is 255.
    if (settings->BLULight[4] == 0.0f) {
        // Five points an octave apart, from 1/16 of the range up to the full range.
        constexpr float kFractions[kDmBacklightPoints] = {0.0625f, 0.125f, 0.25f, 0.5f, 1.0f};
        for (int32_t k = 0; k < kDmBacklightPoints; ++k) {
            settings->BLUPwm[k] = 255.0f * kFractions[k];
            settings->BLULight[k] = settings->Tmax * kFractions[k];
            settings->BLULightMin[k] = settings->Tmin * kFractions[k];
        }
    }
    return result;
}

int32_t dm_config_parse_texts(const char* factory, size_t factory_size, const char* picture_quality,
                              size_t picture_quality_size, uint32_t picture_mode, __control_config_t* config) {
    dm_file_settings_t* settings = &config->file_settings;
    // Clearing comes first so that fields without a default start at zero and nothing remains from
    // an earlier call.
    std::memset(settings, 0, sizeof(*settings));
    dm_config_write_defaults(settings);

    int32_t result = 0;
    {
        // If the allocation fails, the null buffer is passed on and dm_config_parse_file_text only
        // derives values from the defaults.
        const std::unique_ptr<char[]> line_buffer(new (std::nothrow) char[kDmConfigLineBufferSize]);
        result =
            dm_config_parse_file_text(up_to_zero(factory, factory_size), picture_mode, settings, line_buffer.get());
        // The picture-quality text's own result is not reported.
        if (picture_quality) {
            dm_config_parse_file_text(up_to_zero(picture_quality, picture_quality_size), picture_mode, settings,
                                      line_buffer.get());
        }
    }
    // Results above 1 return before the names are checked and before the sink version is derived
    // from its text.
    if (result > 1) return result;

    // The comparison is exact, so a name in another case is also replaced by the default.
    if (!one_of(settings->TEOTF, {"POWER", "BT1886", "PQ", "SRGB"})) {
        set_text(settings->TEOTF, sizeof(settings->TEOTF), "POWER");
    }
    if (!one_of(settings->TColorSpace, {"default", "IPT", "ICTCP"})) {
        set_text(settings->TColorSpace, sizeof(settings->TColorSpace), "default");
    }
    if (!parse_version(settings->vsvdb_dm_version, &settings->sink_dm_version_major,
                       &settings->sink_dm_version_minor)) {
        settings->sink_dm_version_major = 4;
        settings->sink_dm_version_minor = 0;
    }
    return result;
}

int32_t dm_config_read_files(std::FILE* factory, std::FILE* picture_quality, uint32_t picture_mode,
                             __control_config_t* config) {
    if (!factory) {
        dm_config_parse_texts(nullptr, 0, nullptr, 0, picture_mode, config); // defaults and derived values only
        return 0;
    }

    // Both files are read before config is touched, so a read error returns -1 with the record
    // unchanged. The files stay open for the caller to close.
    const std::vector<char> factory_text = read_file(factory);
    if (factory_text.empty()) {
        std::printf("Error reading Factory cfg file!\n");
        return -1;
    }
    std::vector<char> picture_quality_text;
    if (picture_quality) {
        picture_quality_text = read_file(picture_quality);
        if (picture_quality_text.empty()) {
            std::printf("Error reading Best PQ file!\n");
            return -1;
        }
    }
    // A null pointer, not a zero size, tells dm_config_parse_texts that there is no
    // picture-quality text.
    return dm_config_parse_texts(factory_text.data(), factory_text.size(),
                                 picture_quality ? picture_quality_text.data() : nullptr, picture_quality_text.size(),
                                 picture_mode, config);
}
