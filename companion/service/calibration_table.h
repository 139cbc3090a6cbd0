#pragma once

// The 22 calibration values: their settings, their keys on the way in and out, and their defaults.
#include <cstddef>

namespace SXAppService {

struct CalibrationValue {
    wchar_t const* setting; // in the app's settings
    wchar_t const* setKey;  // in "SetCalibrateData"
    wchar_t const* getKey;  // in "GetCalibrateData"
    float defaultValue;
};

// In this order the plug-in stores them. The white point is 0.312, 0.329 as shipped (not 0.3127).
inline constexpr CalibrationValue kCalibrationValues[] = {
    {L"S_Tmin", L"TMin", L"TMin", 0.05f},
    {L"S_Tmax", L"TMax", L"TMax", 300.0f},
    {L"S_Gamma", L"SetGamma", L"GetGamma", 2.22f},
    {L"S_Bright", L"SetBrightness", L"GetBrightness", 0.0f},
    {L"S_Saturation", L"SetSaturation", L"GetSaturation", 0.0f},
    {L"S_Primary_1", L"Primary_1", L"Primary_1", 0.68f},
    {L"S_Primary_2", L"Primary_2", L"Primary_2", 0.32f},
    {L"S_Primary_3", L"Primary_3", L"Primary_3", 0.265f},
    {L"S_Primary_4", L"Primary_4", L"Primary_4", 0.69f},
    {L"S_Primary_5", L"Primary_5", L"Primary_5", 0.15f},
    {L"S_Primary_6", L"Primary_6", L"Primary_6", 0.06f},
    {L"S_Primary_7", L"Primary_7", L"Primary_7", 0.312f},
    {L"S_Primary_8", L"Primary_8", L"Primary_8", 0.329f},
    {L"S_RGB_Matrix_1", L"Matrix_1", L"Matrix_1", 1.0f},
    {L"S_RGB_Matrix_2", L"Matrix_2", L"Matrix_2", 0.0f},
    {L"S_RGB_Matrix_3", L"Matrix_3", L"Matrix_3", 0.0f},
    {L"S_RGB_Matrix_4", L"Matrix_4", L"Matrix_4", 0.0f},
    {L"S_RGB_Matrix_5", L"Matrix_5", L"Matrix_5", 1.0f},
    {L"S_RGB_Matrix_6", L"Matrix_6", L"Matrix_6", 0.0f},
    {L"S_RGB_Matrix_7", L"Matrix_7", L"Matrix_7", 0.0f},
    {L"S_RGB_Matrix_8", L"Matrix_8", L"Matrix_8", 0.0f},
    {L"S_RGB_Matrix_9", L"Matrix_9", L"Matrix_9", 1.0f},
};
static_assert(std::size(kCalibrationValues) == 22);

constexpr size_t kMinMaxFirst = 0;  // "S_Tmin", "S_Tmax"
constexpr size_t kPrimaryFirst = 5; // "S_Primary_1" .. "S_Primary_8"
constexpr size_t kPrimaryCount = 8;
constexpr size_t kMatrixFirst = 13; // "S_RGB_Matrix_1" .. "S_RGB_Matrix_9"
constexpr size_t kMatrixCount = 9;

// The commands that read or write one value under "Data".
struct SingleValueCommand {
    wchar_t const* getCommand;
    wchar_t const* setCommand;
    size_t value; // index into kCalibrationValues
};
inline constexpr SingleValueCommand kSingleValueCommands[] = {
    {L"GetGamma", L"SetGamma", 2},
    {L"GetBrightness", L"SetBrightness", 3},
    {L"GetSaturation", L"SetSaturation", 4},
};

// Calibration mode lasts this long after "SetCalibrateMode" stamps the time.
constexpr double kCalibrationSeconds = 300.0;

} // namespace SXAppService
