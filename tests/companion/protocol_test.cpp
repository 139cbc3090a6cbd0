// Every command of the service's protocol on first-run settings: the exact reply, keys and types included.
#include "tests/companion/companion_fixture.h"

namespace companion_test {
namespace {

// A marker compared as a whole, not a pattern: the asterisk has no meaning of its own, and
// RepliesExactly handles this one value separately.
constexpr wchar_t kAnyException[] = L"Fail: Exception - *";

struct ProtocolCase {
    char const* name;
    // Values are boxed in advance, so a row can send a wrong type, such as a double where a float
    // is expected, or leave out a key altogether.
    std::vector<std::pair<wchar_t const*, IInspectable>> request;
    // A Value remembers which type it holds, so the integer 2 and the float 2.0f do not compare
    // equal.
    std::map<std::wstring, Value> reply; // "Status" kAnyException matches any exception text
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(ProtocolCase const& row, std::ostream* out) {
    *out << row.name;
}

// Turns the boxed reply into a plain map that can be compared with a row in one step and printed
// when it differs.
std::map<std::wstring, Value> ReplyOf(ValueSet const& reply) {
    std::map<std::wstring, Value> out;
    for (auto const& entry : reply.entries()) {
        auto value = ValueOf(entry.Value());
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The entry is then left out of the map, but the test has already failed.
        EXPECT_TRUE(value) << "reply key of an unexpected type: " << winrt::to_string(entry.Key());
        if (value) out.emplace(entry.Key().str(), *value);
    }
    return out;
}

// The first-run calibration values, as published with the service (white point 0.312, 0.329).
std::map<std::wstring, Value> Primaries() {
    // The numbers are float literals and are compared exactly, without a tolerance, so each must
    // be the very float that the service replies with.
    return {{L"Primary_1", 0.68f}, {L"Primary_2", 0.32f}, {L"Primary_3", 0.265f}, {L"Primary_4", 0.69f},
            {L"Primary_5", 0.15f}, {L"Primary_6", 0.06f}, {L"Primary_7", 0.312f}, {L"Primary_8", 0.329f}};
}
// The identity matrix: elements 1, 5 and 9 are the diagonal and the rest are zero.
std::map<std::wstring, Value> Matrix() {
    return {{L"Matrix_1", 1.0f}, {L"Matrix_2", 0.0f}, {L"Matrix_3", 0.0f}, {L"Matrix_4", 0.0f}, {L"Matrix_5", 1.0f},
            {L"Matrix_6", 0.0f}, {L"Matrix_7", 0.0f}, {L"Matrix_8", 0.0f}, {L"Matrix_9", 1.0f}};
}
// The reply to GetCalibrateData joins both groups with five single values: 8 + 9 + 5 = 22 keys,
// and With adds the Status.
std::map<std::wstring, Value> CalibrationDefaults() {
    auto out = Primaries();
    // Neither merge nor insert replaces a key that is already there, so this relies on the groups
    // having no key in common.
    out.merge(Matrix());
    // GetGamma, GetBrightness and GetSaturation are reply keys here, although two of the same
    // names also serve as the Data of separate commands; the request side of the calibration data
    // uses SetGamma instead.
    out.insert({{L"TMin", 0.05f},
                {L"TMax", 300.0f},
                {L"GetGamma", 2.22f},
                {L"GetBrightness", 0.0f},
                {L"GetSaturation", 0.0f}});
    return out;
}

// The map is taken by value, so a shared group such as Primaries can be extended for one row. An
// empty map gives a reply that must hold the Status and nothing else.
std::map<std::wstring, Value> With(std::map<std::wstring, Value> reply, std::wstring const& status = L"OK") {
    reply[L"Status"] = status;
    return reply;
}

// ServiceTest already is a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ProtocolTable : public ServiceTest, public ::testing::WithParamInterface<ProtocolCase> {};

TEST_P(ProtocolTable, RepliesExactly) {
    ValueSet request;
    // A row without entries sends an empty request, which is how the NoCommand case arises.
    for (auto const& [key, value] : GetParam().request) request.Insert(key, value);
    auto actual = ReplyOf(Ask(request));
    // A copy, because the parameter is const and the lookups and erasures below change the map.
    auto expected = GetParam().reply;
    if (expected[L"Status"] == Value(std::wstring(kAnyException))) {
        // Throws if the Status is not text, which GoogleTest reports as a failure of this row.
        auto status = std::get<std::wstring>(actual[L"Status"]);
        // A search that may match only at position 0 is a test for the prefix.
        EXPECT_EQ(status.rfind(L"Fail: Exception - ", 0), 0u) << winrt::to_string(status);
        // The prefix is 18 characters long, so at least one more must follow it.
        EXPECT_GT(status.size(), std::wstring(L"Fail: Exception - ").size()) << "the reason is missing";
        // The exception text has been checked, so the Status is dropped from both sides. The
        // comparison below still runs and proves that a failed request returns no other key.
        actual.erase(L"Status");
        expected.erase(L"Status");
    }
    // Whole maps are compared, so a surplus key in the reply fails the row just as a missing key,
    // a wrong value or a wrong type does.
    EXPECT_EQ(actual, expected);
}

// Modes count from 1, so mode 2 is Entry_2, SX_Bright. PictureMode replies with the number in Data
// and the name in Result; GetPictureMode has them the other way round. A refused SetPictureMode or
// UpdateMode still reports the current mode beside its failure text. The rows do not build on each
// other: GetGamma expects 2.22 although another row sets 2.4. Status texts must match to the
// letter, spaces included.
INSTANTIATE_TEST_SUITE_P(
    Commands, ProtocolTable,
    ::testing::Values(
        ProtocolCase{
            "SystemVersion", {{L"Command", S(L"SystemVersion")}}, With({{L"Version", 4}, {L"Data", L"Version 4.0"}})},
        ProtocolCase{"StatusInfo",
                     {{L"Command", S(L"StatusInfo")}},
                     With({{L"CalibrateMode", 0}, {L"PictureMode", 2}, {L"LogoEnabled", 1}})},
        ProtocolCase{"PictureMode", {{L"Command", S(L"PictureMode")}}, With({{L"Data", 2}, {L"Result", L"SX_Bright"}})},
        ProtocolCase{
            "GetPictureMode", {{L"Command", S(L"GetPictureMode")}}, With({{L"Data", L"SX_Bright"}, {L"Result", 2}})},
        ProtocolCase{"GetPictureModeList",
                     {{L"Command", S(L"GetPictureModeList")}},
                     With({{L"Result", 4},
                           {L"Entry_1", L"SX_Dark"},
                           {L"Entry_2", L"SX_Bright"},
                           {L"Entry_3", L"SX_Vivid"},
                           {L"Entry_4", L"SX_Aura"},
                           {L"Current", 2}})},
        ProtocolCase{"SetPictureModeMatch",
                     {{L"Command", S(L"SetPictureMode")}, {L"Data", S(L"SX_Aura")}},
                     With({{L"Data", L"SX_Aura"}, {L"Result", 4}})},
        ProtocolCase{"SetPictureModeBeyondCount",
                     {{L"Command", S(L"SetPictureMode")}, {L"Data", S(L"Error")}},
                     With({{L"Data", L"SX_Bright"}, {L"Result", 2}}, L"Fail: Invalid Parameter")},
        ProtocolCase{"SetPictureModeNumberAsText",
                     {{L"Command", S(L"SetPictureMode")}, {L"Data", I(3)}},
                     With({{L"Data", L"SX_Bright"}, {L"Result", 2}}, L"Fail: Invalid Parameter")},
        ProtocolCase{
            "SetPictureModeEmpty", {{L"Command", S(L"SetPictureMode")}, {L"Data", S(L"")}}, With({}, kAnyException)},
        ProtocolCase{"UpdateMode",
                     {{L"Command", S(L"UpdateMode")}, {L"Data", I(3)}},
                     With({{L"Data", 3}, {L"Result", L"SX_Vivid"}})},
        ProtocolCase{"UpdateModeZero",
                     {{L"Command", S(L"UpdateMode")}, {L"Data", I(0)}},
                     With({{L"Data", 2}, {L"Result", L"SX_Bright"}}, L"Fail:Invalid Parameter")},
        ProtocolCase{"UpdateModeText", {{L"Command", S(L"UpdateMode")}, {L"Data", S(L"3")}}, With({}, kAnyException)},
        ProtocolCase{"SetPictureModeList",
                     {{L"Command", S(L"SetPictureModeList")}, {L"Data", I(1)}, {L"Entry_1", S(L"Mine")}},
                     With({})},
        ProtocolCase{"SetPictureModeListSix",
                     {{L"Command", S(L"SetPictureModeList")}, {L"Data", I(6)}},
                     With({}, L"Fail: Invalid Parameter")},
        ProtocolCase{"SetPictureModeListZero",
                     {{L"Command", S(L"SetPictureModeList")}, {L"Data", I(0)}},
                     With({}, L"Fail: Invalid Parameter")},
        ProtocolCase{"SetPictureModeDefault", {{L"Command", S(L"SetPictureModeDefault")}}, With({})},
        ProtocolCase{
            "PlayerActiveOnNewBuild", {{L"Command", S(L"PlayerActive")}}, With({{L"Data", 0}, {L"Result", 1}})},
        ProtocolCase{"UsageCheck", {{L"Command", S(L"UsageCheck")}}, With({})},
        ProtocolCase{"GetConfig", {{L"Command", S(L"GetConfig")}}, With({})},
        ProtocolCase{"LogoHold", {{L"Command", S(L"LogoHold")}}, With({})},
        ProtocolCase{"LogoControl", {{L"Command", S(L"LogoControl")}, {L"Data", I(0)}}, With({})},
        ProtocolCase{
            "LogoControlTwo", {{L"Command", S(L"LogoControl")}, {L"Data", I(2)}}, With({}, L"Fail: Invalid Parameter")},
        ProtocolCase{"LogoControlWithoutData", {{L"Command", S(L"LogoControl")}}, With({}, kAnyException)},
        ProtocolCase{"LogoInfo", {{L"Command", S(L"LogoInfo")}}, With({{L"Data", 1}, {L"Result", L"On"}})},
        ProtocolCase{"BrightnessSlider",
                     {{L"Command", S(L"GetDisplayBrightnessSliderValue")}},
                     With({{L"BrightnessSliderPercent", -0.01f}})},
        ProtocolCase{"GetPanelID", {{L"Command", S(L"GetPanelID")}}, With({{L"Data", L"NRV0A1C"}})},
        ProtocolCase{"SetMinMax", {{L"Command", S(L"SetMinMax")}, {L"TMin", F(0.1f)}}, With({})},
        ProtocolCase{"GetMinMax", {{L"Command", S(L"GetMinMax")}}, With({{L"TMin", 0.05f}, {L"TMax", 300.0f}})},
        ProtocolCase{"SetGamma", {{L"Command", S(L"SetGamma")}, {L"Data", F(2.4f)}}, With({})},
        ProtocolCase{"SetGammaWithoutData", {{L"Command", S(L"SetGamma")}}, With({})},
        ProtocolCase{
            "SetGammaDouble", {{L"Command", S(L"SetGamma")}, {L"Data", box_value(2.4)}}, With({}, kAnyException)},
        ProtocolCase{"GetGamma", {{L"Command", S(L"GetGamma")}}, With({{L"Data", 2.22f}})},
        ProtocolCase{"SetBrightness", {{L"Command", S(L"SetBrightness")}, {L"Data", F(0.5f)}}, With({})},
        ProtocolCase{"GetBrightness", {{L"Command", S(L"GetBrightness")}}, With({{L"Data", 0.0f}})},
        ProtocolCase{"SetSaturation", {{L"Command", S(L"SetSaturation")}, {L"Data", I(1)}}, With({}, kAnyException)},
        ProtocolCase{"GetSaturation", {{L"Command", S(L"GetSaturation")}}, With({{L"Data", 0.0f}})},
        ProtocolCase{"SetPrimarysMissingOne",
                     {{L"Command", S(L"SetPrimarys")}, {L"Primary_1", F(0.7f)}, {L"Primary_2", F(0.3f)}},
                     With({}, L"Fail")},
        ProtocolCase{"GetPrimarys", {{L"Command", S(L"GetPrimarys")}}, With(Primaries())},
        ProtocolCase{
            "SetRgbEqMatrixMissing", {{L"Command", S(L"SetRgbEqMatrix")}, {L"Matrix_1", F(1.0f)}}, With({}, L"Fail")},
        ProtocolCase{"GetRgbEqMatrix", {{L"Command", S(L"GetRgbEqMatrix")}}, With(Matrix())},
        ProtocolCase{"SetCalibrateMode", {{L"Command", S(L"SetCalibrateMode")}}, With({})},
        ProtocolCase{"GetCalibrateMode", {{L"Command", S(L"GetCalibrateMode")}}, With({{L"Data", 0}})},
        ProtocolCase{"SetCalibrateData", {{L"Command", S(L"SetCalibrateData")}, {L"SetGamma", F(2.4f)}}, With({})},
        ProtocolCase{"GetCalibrateData", {{L"Command", S(L"GetCalibrateData")}}, With(CalibrationDefaults())},
        ProtocolCase{"CaseMatters", {{L"Command", S(L"getpicturemode")}}, With({}, L"Fail: unknown command")},
        ProtocolCase{"UnknownCommand", {{L"Command", S(L"Reboot")}}, With({}, L"Fail: unknown command")},
        ProtocolCase{"CommandNotAString", {{L"Command", I(1)}}, With({}, L"Fail: unknown command")},
        ProtocolCase{"NoCommand", {}, With({}, kAnyException)}),
    [](auto const& row) { return std::string(row.param.name); });

} // namespace
} // namespace companion_test
