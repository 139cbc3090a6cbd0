// Arrays as rows of 16, then one row each of 8, 4, 2 and 1 for what is left.
#include <cstddef>
#include <utility>

#include "dmlib/debug/dm_print.h"
#include "dmlib/debug/print_lines.h"

namespace dm_print_detail {

namespace {

// One format per row width. The number of value specifiers in each string must equal the N that
// array passes to row, since a variadic hook cannot check it.
struct RowFormats {
    const char* row16;
    const char* row8;
    const char* row4;
    const char* row2;
    const char* row1;
};

constexpr RowFormats kFloatRows = {
    "    [%d] = %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f",
    "    [%d] = %f %f %f %f %f %f %f %f",
    "    [%d] = %f %f %f %f",
    "    [%d] = %f %f",
    "    [%d] = %f ",
};

constexpr RowFormats kIntegerRows = {
    "    [%d] = %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d",
    "    [%d] = %d %d %d %d %d %d %d %d",
    "    [%d] = %d %d %d %d",
    "    [%d] = %d %d",
    "    [%d] = %d ",
};

// Floats travel to the format as doubles, u16 values as ints.
double widen(float value) {
    return value;
}
int widen(uint16_t value) {
    return value;
}

// Expands the index pack into one argument per value, so a whole row is a single call of the hook.
template <class T, size_t... I>
void row(Printer& out, const char* format, int32_t first, const T* values, std::index_sequence<I...>) {
    out.line(format, first, widen(values[first + static_cast<int32_t>(I)])...);
}

template <size_t N, class T>
void row(Printer& out, const char* format, int32_t first, const T* values) {
    row(out, format, first, values, std::make_index_sequence<N>{});
}

// Greedy split into rows. A count of 23 prints 16 values at [0], 4 at [16], 2 at [20] and 1 at
// [22]. A count of zero or less, or null values, leaves just the name line.
template <class T>
void array(Printer& out, const RowFormats& formats, const char* name, const T* values, int32_t count) {
    out.line("%s = ", name);
    if (values == nullptr) return;
    int32_t i = 0;
    // Checking active() ends a long array early once the hook is gone. Otherwise fewer than 16
    // values remain here, so each smaller width is needed at most once.
    for (; count - i >= 16 && out.active(); i += 16) row<16>(out, formats.row16, i, values);
    if (count - i >= 8) {
        row<8>(out, formats.row8, i, values);
        i += 8;
    }
    if (count - i >= 4) {
        row<4>(out, formats.row4, i, values);
        i += 4;
    }
    if (count - i >= 2) {
        row<2>(out, formats.row2, i, values);
        i += 2;
    }
    if (count - i == 1) row<1>(out, formats.row1, i, values);
}

} // namespace

void float_array(Printer& out, const char* name, const float* values, int32_t count) {
    array(out, kFloatRows, name, values, count);
}

void u16_array(Printer& out, const char* name, const uint16_t* values, int32_t count) {
    array(out, kIntegerRows, name, values, count);
}

} // namespace dm_print_detail

void dm_print_float_array(const char* name, const float* values, int32_t count) {
    dm_print_detail::Printer out;
    dm_print_detail::float_array(out, name, values, count);
}

void dm_print_u16_array(const char* name, const uint16_t* values, int32_t count) {
    dm_print_detail::Printer out;
    dm_print_detail::u16_array(out, name, values, count);
}
