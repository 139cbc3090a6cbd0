/*
 * Checks the texts that FormatMessageW finds for system error codes, and the cases in which it
 * finds none. Message wraps the call and turns a result of zero into "(none)", so both outcomes
 * fit in one table.
 */
#include <windows.h>

#include <mferror.h>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr DWORD kFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

std::wstring Message(DWORD id, DWORD capacity = 256) {
    // Filled with a visible character, so the zero checked below must have been written by the
    // call.
    std::wstring text(capacity, L'#');
    const DWORD written = FormatMessageW(kFlags, nullptr, id, 0, text.data(), capacity, nullptr);
    if (written == 0) return L"(none)";
    // The length leaves out the terminating zero, which therefore sits at this index.
    EXPECT_EQ(text[written], L'\0');
    text.resize(written);
    return text;
}

TEST(FormatMessage, SystemTextsEndInALineBreakAndWin32CodesReadAsTheirStatusCodes) {
    struct Row {
        DWORD id;
        const wchar_t* text;
    };
    // E_ACCESSDENIED is 0x80070005: Win32 facility 7 with code 5, hence the text of
    // ERROR_ACCESS_DENIED. 0xC00D0005 also ends in 5, but under another facility.
    const Row rows[] = {
        {static_cast<DWORD>(E_FAIL), L"Unspecified error\r\n"},
        {static_cast<DWORD>(MF_E_NO_SAMPLE_TIMESTAMP), L"No sample timestamp was found.\r\n"},
        {ERROR_ACCESS_DENIED, L"Access is denied.\r\n"},
        {static_cast<DWORD>(E_ACCESSDENIED), L"Access is denied.\r\n"},
        {static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)),
         L"The system cannot find the file specified.\r\n"},
        {0x80041234u, L"(none)"}, // a code the system has no text for
        {0xC00D0005u, L"(none)"}, // a Win32 code's low bits under another facility
    };
    for (const Row& row : rows) EXPECT_EQ(Message(row.id), row.text) << std::hex << row.id;
}

TEST(FormatMessage, ATextThatDoesNotFitOrAnotherSourceGivesNothing) {
    // "Invalid pointer\r\n" takes 17 characters and the terminating zero one more.
    EXPECT_EQ(Message(static_cast<DWORD>(E_POINTER), 18), L"Invalid pointer\r\n");
    // One character short gives no text at all, not a shortened one.
    EXPECT_EQ(Message(static_cast<DWORD>(E_POINTER), 17), L"(none)");
    wchar_t text[64] = {};
    // The buffer is large enough here; the call fails because no message source is named in the
    // flags.
    EXPECT_EQ(
        FormatMessageW(FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(E_POINTER), 0, text, 64, nullptr),
        0u);
}

} // namespace
