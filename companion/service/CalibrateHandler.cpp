/*
 * Answers the calibration commands by moving values between the request, the settings and the
 * reply. The rows of kCalibrationValues pair a setting with its set key, get key and default, so a
 * row index ties the two directions together. CalibrateHandler tries the single-value table first,
 * then the named groups, and returns false when nothing matches. HandleRequest calls it after the
 * logo and information handlers and turns that false into the unknown-command status. A status set
 * here makes HandleRequest undo the request's writes.
 */
#include "companion/service/SXServiceMain.h"
#include "companion/service/calibration_table.h"
#include "companion/service/reply_status.h"

namespace SXAppService {

namespace {

using winrt::box_value;

// Reads each key of the group; true when none is missing. A value of another type fails the request.
bool ReadGroup(ValueSet const& request, size_t first, size_t count, std::vector<float>& values) {
    bool complete = true;
    for (size_t i = first; i < first + count; ++i) {
        auto value = OptionalSingle(request, kCalibrationValues[i].setKey);
        if (!value) complete = false;
        // Zero only holds the place of a missing value, so that values[k] still belongs to row
        // first + k; the caller drops the whole vector when the result is false.
        values.push_back(value.value_or(0.0f));
    }
    return complete;
}

void ReplyGroup(ValueSet& reply, SettingsTransaction const& settings, size_t first, size_t count) {
    for (size_t i = first; i < first + count; ++i)
        reply.Insert(kCalibrationValues[i].getKey, box_value(settings.ReadSingle(kCalibrationValues[i].setting)));
}

} // namespace

void SXServiceMain::SetCalibrationDefaults(SettingsTransaction& settings, DateTime now) {
    // The stamp is set five minutes back; ReadState compares its age with kCalibrationSeconds to
    // derive the calibration mode.
    settings.WriteTime(kCalibrateTime, now - std::chrono::seconds(300));
    for (auto const& value : kCalibrationValues) settings.Insert(value.setting, box_value(value.defaultValue));
}

bool SXServiceMain::CalibrateHandler(ValueSet const& request, ValueSet& reply, SettingsTransaction& settings,
                                     int32_t calibrationMode) {
    auto command = CommandOf(request);
    if (!command) return false;
    for (auto const& single : kSingleValueCommands) {
        auto const& value = kCalibrationValues[single.value];
        if (*command == single.setCommand) {
            // A request without Data changes nothing but still counts as served, so its status
            // becomes OK.
            if (auto data = OptionalSingle(request, L"Data")) settings.Insert(value.setting, box_value(*data));
            return true;
        }
        if (*command == single.getCommand) {
            reply.Insert(L"Data", box_value(settings.ReadSingle(value.setting)));
            return true;
        }
    }
    if (*command == L"SetMinMax") {
        // Both keys are read before either is written.
        auto low = OptionalSingle(request, L"TMin");
        auto high = OptionalSingle(request, L"TMax");
        if (low) settings.Insert(kCalibrationValues[kMinMaxFirst].setting, box_value(*low));
        if (high) settings.Insert(kCalibrationValues[kMinMaxFirst + 1].setting, box_value(*high));
    } else if (*command == L"GetMinMax") {
        ReplyGroup(reply, settings, kMinMaxFirst, 2);
    } else if (*command == L"SetPrimarys" || *command == L"SetRgbEqMatrix") {
        bool primaries = *command == L"SetPrimarys";
        size_t first = primaries ? kPrimaryFirst : kMatrixFirst;
        size_t count = primaries ? kPrimaryCount : kMatrixCount;
        std::vector<float> values;
        if (!ReadGroup(request, first, count, values)) {
            // True is returned although the group is refused, because false would let
            // HandleRequest replace this status with the unknown-command one.
            reply.Insert(kStatusKey, box_value(kStatusFail));
            return true;
        }
        for (size_t i = 0; i < count; ++i) settings.Insert(kCalibrationValues[first + i].setting, box_value(values[i]));
    } else if (*command == L"GetPrimarys") {
        ReplyGroup(reply, settings, kPrimaryFirst, kPrimaryCount);
    } else if (*command == L"GetRgbEqMatrix") {
        ReplyGroup(reply, settings, kMatrixFirst, kMatrixCount);
    } else if (*command == L"SetCalibrateMode") {
        auto data = request.TryLookup(L"Data");
        // Only an Int32 0 restores the defaults; 1, a missing Data or a value of another type
        // stamps the current time.
        if (data && winrt::unbox_optional<int32_t>(data) == 0)
            SetCalibrationDefaults(settings, winrt::clock::now());
        else
            settings.WriteTime(kCalibrateTime, winrt::clock::now());
    } else if (*command == L"GetCalibrateMode") {
        reply.Insert(L"Data", box_value(calibrationMode));
    } else if (*command == L"SetCalibrateData") {
        // Every present value is checked before any is written.
        std::vector<std::pair<wchar_t const*, float>> writes;
        for (auto const& value : kCalibrationValues) {
            // Unlike in SetPrimarys, a missing key is skipped, so a request may carry just some
            // rows of the table.
            if (auto data = OptionalSingle(request, value.setKey)) writes.emplace_back(value.setting, *data);
        }
        for (auto const& [setting, data] : writes) settings.Insert(setting, box_value(data));
    } else if (*command == L"GetCalibrateData") {
        ReplyGroup(reply, settings, 0, std::size(kCalibrationValues));
    } else {
        return false;
    }
    return true;
}

} // namespace SXAppService
