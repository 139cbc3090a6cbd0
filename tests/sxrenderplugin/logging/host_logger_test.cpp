// The host logger against the described machine's debugger and tracing session: which levels reach which
// output, the exact line formats, the scope tracer, and the runtime's wide-format conversions.
#include <gtest/gtest.h>

#include <windows.h>

#include <corecrt_wstdio.h>

#include <limits>
#include <regex>
#include <string>

#include "engine/log/host_logger.h"
#include "platform/machine.h"
#include "sxrenderplugin/logging/etw_logger.h"
#include "sxrenderplugin/logging/logger.h"

namespace {

namespace machine = platform::machine;

// Sends lines through the host logger and reads them back from the simulated debugger or tracing
// session. An attached debugger takes the lines in place of tracing, so a test that looks at
// events has to run with it detached. Both outputs are shared by the whole process, which is why
// events are drained before and after a test and both outputs are switched off at its end. The
// remaining tests cover the steps a line passes through: wide formatting, shortening of function
// names, and mapping of engine levels to host levels.
class HostLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        logger = Util::GetLogger();
        ASSERT_NE(logger, nullptr);
        machine::TakeTraceEvents();
    }
    void TearDown() override {
        machine::DetachDebugger();
        machine::DisableTraceProvider(Util::kProviderId);
        machine::TakeTraceEvents();
    }
    // The text goes in as an argument to %S and never as the format, so percent signs in it are
    // not interpreted. The function name is fixed, which lets tests compare whole lines.
    static void Line(uint8_t level, const wchar_t* file, int32_t line, const char* text) {
        Util::LogFormat(Util::GetLogger(), level, file, line, "CRendererEffect::ProcessInput", L"%S", text);
    }
    Util::ILogger* logger = nullptr;
};

TEST_F(HostLoggerTest, DebuggerTakesEveryLevelWithItsLetterAndNoEvents) {
    // Tracing is on as well, so the empty event list at the end shows that the debugger takes
    // precedence and not that nobody was listening.
    machine::EnableTraceProvider(Util::kProviderId, 4, 1);
    machine::AttachDebugger();
    struct Row {
        uint8_t level;
        char letter;
    };
    // Level 9 lies above the known ones and gets the same letter as 5.
    const Row rows[] = {{0, 'N'}, {1, 'C'}, {2, 'E'}, {3, 'W'}, {4, 'I'}, {5, 'V'}, {9, 'V'}};
    for (const Row& row : rows) {
        // With a debugger attached even levels above the session's 4 are enabled.
        EXPECT_TRUE(logger->IsEnabled(row.level));
        Line(row.level, L"C:\\src\\sxrenderplugin\\effect\\effect_input.cpp", 42, "frame");
    }
    auto lines = machine::DebuggerOutput();
    // The loop below indexes both lists with one counter, so their lengths have to agree first.
    ASSERT_EQ(lines.size(), std::size(rows));
    // The brackets are escaped because this text becomes part of a regular expression.
    const std::string ids =
        "\\[" + std::to_string(GetCurrentProcessId()) + "\\] \\[" + std::to_string(GetCurrentThreadId()) + "\\]";
    // The time is at least eight digits of 0.1 ms since the provider was registered, more after 10,000 s.
    for (size_t i = 0; i < lines.size(); ++i) {
        std::regex shape(std::string("^[0-9]{8,} : ") + rows[i].letter + " : SpxGenericTag : " + ids +
                         ": \\[effect_input.cpp:42\\] CRendererEffect::ProcessInput: frame\n$");
        EXPECT_TRUE(std::regex_match(lines[i], shape)) << lines[i];
    }
    EXPECT_TRUE(machine::TakeTraceEvents().empty()) << "a debugger takes the lines in place of tracing";
}

// A line is traced if its level is at most the session's and the session's keywords include bit 1.
// Session level 4 with keyword 1 passes 2, 3 and 4 but not 5; the same level with keyword 2 passes
// nothing.
TEST_F(HostLoggerTest, TracingTakesTheEnabledLevelsAndKeywordOnly) {
    struct Row {
        uint8_t sessionLevel;
        uint64_t keywords;
        std::vector<uint8_t> logged; // of levels 2..5
    };
    const Row rows[] = {
        {4, 1, {2, 3, 4}}, {5, 3, {2, 3, 4, 5}}, {2, 1, {2}}, {4, 2, {}}, // keywords without bit 1
    };
    for (const Row& row : rows) {
        machine::EnableTraceProvider(Util::kProviderId, row.sessionLevel, row.keywords);
        for (uint8_t level = 2; level <= 5; ++level) Line(level, L"effect_input.cpp", 7, "x");
        // Taking the events also empties the list, so each row sees only its own.
        auto events = machine::TakeTraceEvents();
        std::vector<uint8_t> levels;
        for (const auto& event : events) {
            levels.push_back(event.level);
            EXPECT_EQ(event.keyword, 1u);
            // A path without a backslash is the file name itself.
            EXPECT_EQ(event.text, "[effect_input.cpp:7] CRendererEffect::ProcessInput: x");
        }
        // The level is cast to int because a uint8_t would be printed as a character.
        EXPECT_EQ(levels, row.logged) << "session level " << int(row.sessionLevel) << " keywords " << row.keywords;
    }
    machine::DisableTraceProvider(Util::kProviderId);
    // Level 2 passed in every row with the right keyword, so its absence here is due to the
    // disabled provider.
    Line(2, L"a.cpp", 1, "after");
    EXPECT_TRUE(machine::TakeTraceEvents().empty());
}

TEST_F(HostLoggerTest, LinesWithoutALineNumberAndScopeTracerBrackets) {
    machine::AttachDebugger();
    // Zero and negative line numbers both mean that there is none: the brackets then hold the file
    // name alone.
    Line(4, L"C:\\x\\a.cpp", 0, "zero");
    Line(4, L"C:\\x\\a.cpp", -1, "minus");
    {
        // The enter line is written on construction and the leave line on destruction, so the
        // braces fix the order of the output. The full signature is cut down to class and method.
        Util::ScopeTrace trace(Util::GetLogger(), L"C:\\x\\renderer.cpp", 120,
                               "HRESULT CRendererEffect::ProcessOutput(DWORD, DWORD)");
    }
    {
        // The optional format and its arguments are repeated in both the enter and the leave line.
        Util::ScopeTrace trace(Util::GetLogger(), L"C:\\x\\appservice.cpp", 33,
                               "bool AppServiceSupport::ConnectionCheck(IAppServiceConnection*)", L"%p",
                               reinterpret_cast<void*>(0x1234));
    }
    auto lines = machine::DebuggerOutput();
    ASSERT_EQ(lines.size(), 6u);
    // Cuts the time, level and ids, which vary from run to run. The first "]: " is the one after
    // the thread id, and the 3 skips those characters.
    auto tail = [](const std::string& line) { return line.substr(line.find("]: ") + 3); };
    EXPECT_EQ(tail(lines[0]), "[a.cpp] CRendererEffect::ProcessInput: zero\n");
    EXPECT_EQ(tail(lines[1]), "[a.cpp] CRendererEffect::ProcessInput: minus\n");
    EXPECT_EQ(tail(lines[2]), "[renderer.cpp:120] CRendererEffect::ProcessOutput: Enter\n");
    // Two spaces stand before Leave when there is no argument text; only the enter line carries
    // the line number.
    EXPECT_EQ(tail(lines[3]), "[renderer.cpp] CRendererEffect::ProcessOutput:  Leave\n");
    EXPECT_EQ(tail(lines[4]), "[appservice.cpp:33] AppServiceSupport::ConnectionCheck: 0x1234 Enter\n");
    EXPECT_EQ(tail(lines[5]), "[appservice.cpp] AppServiceSupport::ConnectionCheck: 0x1234 Leave\n");
}

TEST_F(HostLoggerTest, WideFormatsFollowTheRuntimeConventions) {
    // Far longer than an ordinary log line, so a fixed buffer would show up as a cut text.
    std::wstring longText(5000, L'q');
    struct Row {
        std::wstring formatted;
        std::wstring expected;
    };
    // In a wide format %s takes wide text and %S narrow. 2.25 to one decimal gives 2.2, as the
    // exact half goes to the even digit, and 1.005 to two gives 1.00, as its binary value lies
    // just below. %5.2S cuts xyz to xy and then pads it to five. Each byte of an incomplete UTF-8
    // sequence becomes its own replacement character.
    const Row rows[] = {
        {Util::FormatWString(L"%s|%S|%hs|%ls", L"wide", "narrow", "h", L"l"), L"wide|narrow|h|l"},
        {Util::FormatWString(L"%ld %lu %08lX", -5, 7u, 0x80004005), L"-5 7 80004005"},
        {Util::FormatWString(L"%lld %I64d %c %C", -(1LL << 40), 3LL, L'W', 'n'), L"-1099511627776 3 W n"},
        {Util::FormatWString(L"%f %5.1f %%", 0.5, 2.25), L"0.500000   2.2 %"},
        {Util::FormatWString(L"%s", longText.c_str()), longText}, // measured first, never cut
        {Util::FormatWString(L""), L""},
        // Narrow texts are UTF-8: a name from a display's profile, a lone byte that starts no character, a
        // narrow character beyond ASCII.
        {Util::FormatWString(L"ICC Mode Names   %S", "SX_Viv\xC3\xA9"), L"ICC Mode Names   SX_Viv\u00E9"},
        {Util::FormatWString(L"[%S] [%hs]", "a\xFFz", "\xE2\x82"), L"[a\uFFFDz] [\uFFFD\uFFFD]"},
        {Util::FormatWString(L"%C|%-4S|%5.2S|%.1s", 0xE9, "ab", "xyz", L"wide"), L"\uFFFD|ab  |   xy|w"},
        {Util::FormatWString(L"%*d|%-*d|%.*f", 4, 7, 3, 8, 2, 1.005), L"   7|8  |1.00"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.formatted, row.expected);
}

// A narrow text that the C library's locale cannot read is measured as its own length: the measure never runs
// away, and a long line of such text comes out whole.
TEST_F(HostLoggerTest, NarrowTextBeyondAsciiIsMeasuredByItsLength) {
    const std::string vivid = "SX_Viv\xC3\xA9";
    // Eight bytes but seven characters, since the last two bytes form one letter. The measure
    // counts wide characters.
    EXPECT_EQ(_scwprintf(L"%S", vivid.c_str()), 7);
    std::string many;
    for (int n = 0; n < 1000; ++n) many += vivid;
    EXPECT_EQ(_scwprintf(L"%S", many.c_str()), 7000);
    machine::AttachDebugger();
    Line(4, L"a.cpp", 1, many.c_str());
    const auto lines = machine::DebuggerOutput();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ProcessInput: SX_Viv\xC3\xA9SX_Viv"), std::string::npos) << lines[0].substr(0, 200);
    // Skipping the colon and space leaves the text and its newline. The debugger line is UTF-8
    // again, so the expected length is the 8000 bytes of the text plus 1.
    EXPECT_EQ(lines[0].size() - lines[0].find(": SX_Viv") - 2, many.size() + 1) << "the line is cut";
}

// A width or precision beyond the range of int fails the format, as the runtime refuses it, rather than wrapping
// round to another width.
TEST_F(HostLoggerTest, AWidthOrPrecisionBeyondIntFailsTheFormat) {
    // Starts with text in it, so that the check for an empty buffer below proves that the failed
    // call cleared it.
    wchar_t buffer[16] = L"unchanged";
    // Wrapped to 32 bits, 2^32 + 5 would pass as a width of 5. A width of -2^31 asks for left
    // alignment, but its positive value does not fit an int.
    const struct {
        int length;
        const char* name;
    } rows[] = {
        {_scwprintf(L"%4294967301d", 5), "a width of 2^32 + 5"},
        {_scwprintf(L"%.4294967298f", 1.0), "a precision of 2^32 + 2"},
        {_scwprintf(L"%*d", std::numeric_limits<int>::min(), 5), "a width of -2^31 from the arguments"},
        {_snwprintf_s(buffer, 16, _TRUNCATE, L"x%4294967297s", L"y"), "into a buffer"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.length, -1) << row.name;
    EXPECT_EQ(std::wstring(buffer), L"");
    // Ordinary widths still work: 10 for the number, 1 for the bar and 5 for 1.000 make 16.
    EXPECT_EQ(_scwprintf(L"%10d|%.3f", 5, 1.0), 16);
}

// The qualified name of a log site from each compiler's form of the function's name.
TEST(QualifiedNameTest, EveryCompilersFormGivesClassAndMethod) {
    struct Row {
        const char* signature;
        const wchar_t* name;
    };
    // The return type, parameters and trailing qualifiers go, while template arguments stay. A cut
    // at the first space or parenthesis would fail: the std::map return type contains spaces, and
    // operator(), operator bool, anonymous namespaces and lambdas have parentheses or spaces in
    // the name itself.
    const Row rows[] = {
        {"HRESULT CRendererEffect::ProcessInput(DWORD, IMFSample*, DWORD)", L"CRendererEffect::ProcessInput"},
        {"CRendererEffect::ProcessInput", L"CRendererEffect::ProcessInput"},
        {"const wchar_t* Util::Name(int) const", L"Util::Name"},
        {"std::map<int, std::pair<int, int> > spx::Table::Rows() const", L"spx::Table::Rows"},
        {"void spx::Pool<T>::Take(T*) [with T = int]", L"spx::Pool<T>::Take"},
        {"void spx::Pool<int>::Take(int *) [T = int]", L"spx::Pool<int>::Take"},
        {"spx::Pool<T>::~Pool()", L"spx::Pool<T>::~Pool"},
        // clang's and gcc's anonymous namespaces
        {"bool (anonymous namespace)::F()", L"(anonymous namespace)::F"},
        {"bool {anonymous}::F()", L"{anonymous}::F"},
        {"`anonymous-namespace'::F", L"`anonymous-namespace'::F"},
        // operators
        {"void X::operator()(const Y &, int) const", L"X::operator()"},
        {"bool X::operator<(const X &) const", L"X::operator<"},
        {"std::ostream& X::operator<<(std::ostream&)", L"X::operator<<"},
        {"X::operator bool() const", L"X::operator bool"},
        // lambdas: the Windows compiler's __FUNCTION__, gcc's and clang's pretty names
        {"CRendererEffect::ReadLightSensorValue::<lambda_1>::operator ()",
         L"CRendererEffect::ReadLightSensorValue::<lambda_1>::operator ()"},
        {"CRendererEffect::ReadLightSensorValue()::<lambda()>", L"CRendererEffect::ReadLightSensorValue::<lambda()>"},
        {"auto CRendererEffect::Send(int)::(anonymous class)::operator()(Operation *, Status) const",
         L"CRendererEffect::Send::(anonymous class)::operator()"},
        {"", L""},
    };
    for (const Row& row : rows) EXPECT_EQ(Util::QualifiedName(row.signature), row.name) << row.signature;
    // A null signature gives an empty name, the same as an empty one.
    EXPECT_EQ(Util::QualifiedName(nullptr), L"");
}

TEST_F(HostLoggerTest, EngineLinesReachTheHostLogger) {
    machine::AttachDebugger();
    // The engine passes a component name, which appears where a host line has its class and
    // method.
    spx::ControllerHostLog(spx::LogLevel::Error, "SpxControllerD3D11",
                           "---------------std::exception thrown--------=%s", "MyD3D11Exception");
    auto lines = machine::DebuggerOutput();
    ASSERT_EQ(lines.size(), 1u);
    // The engine's Error arrives with the host's letter E, and its arguments are already formatted
    // into the text.
    EXPECT_NE(lines[0].find(" : E : SpxGenericTag : "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("SpxControllerD3D11: ---------------std::exception thrown--------=MyD3D11Exception\n"),
              std::string::npos)
        << lines[0];
}

// Event tracing has no debug level, so the engine's debug lines reach the host as verbose ones.
TEST_F(HostLoggerTest, EachEngineLevelReachesTheHostAtItsTracingLevel) {
    struct Row {
        spx::LogLevel level;
        uint8_t traceLevel;
        char letter;
    };
    const Row rows[] = {
        {spx::LogLevel::Fatal, 1, 'C'}, {spx::LogLevel::Error, 2, 'E'}, {spx::LogLevel::Warning, 3, 'W'},
        {spx::LogLevel::Info, 4, 'I'},  {spx::LogLevel::Debug, 5, 'V'}, {spx::LogLevel::Verbose, 5, 'V'},
    };
    // Session level 5 lets even the verbose lines through, so each row must produce an event.
    machine::EnableTraceProvider(Util::kProviderId, 5, 1);
    // Each level is logged twice, first to tracing and then to the debugger, because one call
    // never reaches both.
    for (const Row& row : rows) {
        spx::ControllerHostLog(row.level, "SpxControllerD3D11", "line");
        const auto events = machine::TakeTraceEvents();
        ASSERT_EQ(events.size(), 1u) << int(row.traceLevel);
        EXPECT_EQ(events[0].level, row.traceLevel);

        machine::AttachDebugger();
        spx::ControllerHostLog(row.level, "SpxControllerD3D11", "line");
        const auto lines = machine::DebuggerOutput();
        // Detached again before the next row, whose first line would otherwise go to the debugger
        // and leave no event.
        machine::DetachDebugger();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(std::string(" : ") + row.letter + " : SpxGenericTag : "), std::string::npos)
            << lines[0];
    }
}

} // namespace
