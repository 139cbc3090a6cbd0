// The panel identity: three letters and four upper-case hexadecimal digits from the internal monitor's EDID.
#include "companion/service/SystemSupportClass.h"
#include "tests/companion/companion_fixture.h"

namespace companion_test {
namespace {

// Bytes 0 to 7 are the fixed EDID header; the maker and product bytes follow. The maker is three
// five-bit letters, high byte first: 0x04, 0x43 is 0 00001 00010 00011, so A, B, C. The product
// number has its low byte first: 0x34, 0x12 reads 1234.
std::vector<uint8_t> Edid(uint8_t m0, uint8_t m1, uint8_t p0, uint8_t p1, size_t size = 128) {
    std::vector<uint8_t> edid = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, m0, m1, p0, p1};
    // Sizes of 100 and 127 cut only the zero tail and keep the identity bytes, so such a block
    // differs from an accepted one in nothing but its length.
    edid.resize(size, 0);
    return edid;
}

struct EdidCase {
    char const* name;
    std::vector<uint8_t> edid;
    // No value means that the block must be rejected.
    std::optional<std::wstring> identity;
};
void PrintTo(EdidCase const& row, std::ostream* out) {
    *out << row.name;
}

class EdidParsing : public ::testing::TestWithParam<EdidCase> {};

TEST_P(EdidParsing, GivesTheIdentityOrRejects) {
    auto identity = SXAppService::SystemSupportClass::ParseData(GetParam().edid);
    if (GetParam().identity) {
        // Stops the test here on a rejection, because the next line dereferences the result.
        ASSERT_TRUE(identity);
        EXPECT_EQ(identity->str(), *GetParam().identity);
    } else {
        EXPECT_FALSE(identity);
    }
}

// Letter code 1 is 'A', so code 31 lands on 'A' + 30, the underscore, while code 0 gives the digit
// '0'.
INSTANTIATE_TEST_SUITE_P(Descriptors, EdidParsing,
                         ::testing::Values(EdidCase{"LettersABC", Edid(0x04, 0x43, 0x34, 0x12), L"ABC1234"},
                                           EdidCase{"ZeroLettersAreDigits", Edid(0x00, 0x00, 0x05, 0x00), L"0000005"},
                                           EdidCase{"HexInUpperCase", Edid(0x04, 0x43, 0xCD, 0xAB), L"ABCABCD"},
                                           // 31 in each letter: the characters after 'Z'.
                                           EdidCase{"CodesAboveZ", Edid(0x7F, 0xFF, 0xFF, 0xFF), L"___FFFF"},
                                           EdidCase{"LongerBlockIsAccepted", Edid(0x04, 0x43, 0x01, 0x00, 256),
                                                    L"ABC0001"},
                                           EdidCase{"ShortBlock", Edid(0x04, 0x43, 0x34, 0x12, 127), std::nullopt},
                                           EdidCase{"ZeroHeader", std::vector<uint8_t>(128, 0), std::nullopt}),
                         [](auto const& row) { return std::string(row.param.name); });

// The last member stays false here; the one row that needs a monitor which fails to open builds
// its Monitor directly.
platform::machine::Monitor Screen(char const* id, std::vector<uint8_t> edid, bool internal) {
    return {id, std::move(edid), internal, false};
}

struct SelectionCase {
    char const* name;
    std::vector<platform::machine::Monitor> monitors;
    std::wstring identity;
};
void PrintTo(SelectionCase const& row, std::ostream* out) {
    *out << row.name;
}

class PanelSelection : public ServiceTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(PanelSelection, TakesTheInternalMonitorOnly) {
    // The monitors must be in place before the request, since the first identity found is stored.
    platform::machine::Monitors() = GetParam().monitors;
    auto reply = Ask(L"GetPanelID");
    // Finding no identity is still an OK reply, with empty text as its data.
    EXPECT_EQ(StatusOf(reply), L"OK");
    EXPECT_EQ(winrt::unbox_value<hstring>(reply.Lookup(L"Data")).str(), GetParam().identity);
    if (GetParam().identity.empty())
        EXPECT_FALSE(Stored(L"S_Panel_ID")) << "no identity is stored, so the next request looks again";
    else
        EXPECT_EQ(Stored(L"S_Panel_ID"), Value(GetParam().identity));
}

auto const kExternal = Screen("ext", Edid(0x04, 0x43, 0x01, 0x00), false);
// 0x10, 0x43 is 0 00100 00010 00011, so this panel reads DBC0002 and cannot be mistaken for the
// external ABC0001.
auto const kInternal = Screen("int", Edid(0x10, 0x43, 0x02, 0x00), true);

// In the last row both monitors carry a well-formed block, so an empty identity shows that the
// search neither used the first nor went on to the second.
INSTANTIATE_TEST_SUITE_P(
    Monitors, PanelSelection,
    ::testing::Values(SelectionCase{"InternalAfterExternal", {kExternal, kInternal}, L"DBC0002"},
                      SelectionCase{"InternalBeforeExternal", {kInternal, kExternal}, L"DBC0002"},
                      SelectionCase{"OnlyExternal", {kExternal}, L""}, SelectionCase{"NoMonitor", {}, L""},
                      SelectionCase{"RejectedEdid", {Screen("bad", Edid(0x04, 0x43, 1, 0, 100), true)}, L""},
                      SelectionCase{"OpenFailureEndsTheSearch",
                                    {platform::machine::Monitor{"gone", Edid(1, 1, 1, 1), true, true}, kInternal},
                                    L""}),
    [](auto const& row) { return std::string(row.param.name); });

TEST_F(ServiceTest, StoredPanelOutlivesAChangeOfDisplay) {
    platform::machine::Monitors() = {kInternal};
    Ask(L"GetPanelID");
    // This panel would read ABC0009 if the service looked at the monitors again.
    platform::machine::Monitors() = {Screen("new", Edid(0x04, 0x43, 0x09, 0x00), true)};
    EXPECT_EQ(winrt::unbox_value<hstring>(Ask(L"GetPanelID").Lookup(L"Data")), L"DBC0002");
}

} // namespace
} // namespace companion_test
