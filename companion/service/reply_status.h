#pragma once

// The "Status" texts of a reply. Clients compare them as they are, so each is spelt in one place only.
namespace SXAppService {

inline constexpr wchar_t kStatusKey[] = L"Status";
inline constexpr wchar_t kStatusOk[] = L"OK";
inline constexpr wchar_t kStatusFail[] = L"Fail";
inline constexpr wchar_t kStatusInvalidParameter[] = L"Fail: Invalid Parameter";
// "UpdateMode" has always refused without the blank after the colon. A client may compare the text as it was
// sent, so the odd spelling is kept on purpose and used by that command alone.
inline constexpr wchar_t kStatusInvalidParameterUpdateMode[] = L"Fail:Invalid Parameter";
inline constexpr wchar_t kStatusUnknownCommand[] = L"Fail: unknown command";
inline constexpr wchar_t kStatusException[] = L"Fail: Exception - ";

} // namespace SXAppService
