/*
 * Turns an RPU result code into fixed text by searching a constant table of code and message
 * pairs. The messages are string literals, so the returned pointer stays valid for the whole run
 * and must not be freed.
 */
#include "dmlib/rpu/rpu_errors.h"

namespace {

struct ErrorText {
    int32_t code;
    const char* text;
};

// A code without a row here gets the unknown text, so a new enum value needs a row too.
constexpr ErrorText kErrorTexts[] = {
    {RPU_ERR_NONE, "RPU_ERR_NONE"},
    {RPU_ERR_NO_MEMORY, "Not enough memory available"},
    {RPU_ERR_INVALID_RPU, "Invalid RPU, skip frame"},
    {RPU_ERR_NOT_SUPPORTED, "Not supported"},
    {RPU_ERR_LEVEL, "The rpu stream violates the level limitations"},
    {RPU_ERR_PROFILE, "The rpu stream violates the profile limitations"},
    {RPU_ERR_SPATIAL_FILTER, "The rpu stream violates the spatial filter and mode limitations"},
    {RPU_ERR_INVALID_ARGUMENT, "Invalid argument"},
    {RPU_ERR_UNSPECIFIED, "Unspecified error"},
    {RPU_ERR_VERSION, "Wrong RPU version number"},
    {RPU_ERR_DM_EXTENSION_SIZE, "invalid DM metadata extension size"},
    {RPU_ERR_DM_EXTENSION_NUMBER, "DM metadata extension can be 1 or 2 only"},
    {RPU_ERR_OUTPUT_TOO_SMALL, "Output buffer is too small"},
    {RPU_ERR_PIVOT_RANGE, "Mapping or NLQ pivot values are to large for current bitdepth"},
    {RPU_ERR_VALUE_RANGE, "Value is out of it's legal range"},
    {RPU_ERR_NEED_MORE_DATA, "Need more data"},
    {RPU_ERR_END_OF_STREAM, "End of stream"},
    {RPU_ERR_INPUT_FULL, "The nalu input buffer is full. Increase NUM_RPU_BUFFERS?"},
};

} // namespace

const char* rpu_error_string(int32_t code) {
    // Searched by value because the codes have a gap, from -14 to -20, and cannot serve as
    // indexes.
    for (const ErrorText& row : kErrorTexts)
        if (row.code == code) return row.text;
    return "Unknown error_code";
}
