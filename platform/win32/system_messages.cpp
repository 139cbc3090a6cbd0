// FormatMessageW for the system's messages: the texts of the status codes that the layer's interfaces return.
#include <winbase.h>

#include <mferror.h>
#include <winerror.h>

#include <cwchar>

namespace {

// The id is unsigned, so that Find can compare it directly with the DWORD it is asked for. A text
// is stored without its line break, which FormatMessageW adds, and it is a string literal, so a
// pointer to it stays valid after Find returns.
struct SystemMessage {
    DWORD id;
    const wchar_t* text;
};

// An HRESULT is signed and failure codes are negative; without the cast, a negative constant in a
// braced DWORD initializer would be refused as a narrowing conversion. The bits stay the same:
// E_FAIL, which is -2147467259 as a signed number, becomes 0x80004005.
constexpr DWORD Code(HRESULT hr) {
    return static_cast<DWORD>(hr);
}

// Win32 error codes; a status code of the Win32 facility carries one in its low 16 bits.
constexpr SystemMessage kWin32Messages[] = {
    {ERROR_SUCCESS, L"The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, L"The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, L"The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, L"Access is denied."},
    {ERROR_INVALID_HANDLE, L"The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, L"Not enough memory resources are available to process this command."},
    {Code(E_OUTOFMEMORY) & 0xFFFFu, L"Not enough memory resources are available to complete this operation."},
    {ERROR_INVALID_PARAMETER, L"The parameter is incorrect."},
    {ERROR_DISK_FULL, L"There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, L"The data area passed to a system call is too small."},
    {ERROR_ALREADY_EXISTS, L"Cannot create a file when that file already exists."},
    {ERROR_TIMEOUT, L"This operation returned because the timeout period expired."},
};

// Status codes matched on all 32 bits. A failure code of the Win32 facility needs no row here,
// because Find reduces it to its Win32 number and takes the text from the other table. A row added
// here for such a code would win over that text, since this table is searched first.
constexpr SystemMessage kStatusMessages[] = {
    {Code(E_NOTIMPL), L"Not implemented"},
    {Code(E_NOINTERFACE), L"No such interface supported"},
    {Code(E_POINTER), L"Invalid pointer"},
    {Code(E_ABORT), L"Operation aborted"},
    {Code(E_FAIL), L"Unspecified error"},
    {Code(E_UNEXPECTED), L"Catastrophic failure"},
    {Code(E_BOUNDS), L"The operation attempted to access data outside the valid range"},
    {Code(E_ILLEGAL_METHOD_CALL), L"A method was called at an unexpected time."},
    {Code(STG_E_MEDIUMFULL), L"There is insufficient disk space to complete operation."},
    {Code(CLASS_E_NOAGGREGATION), L"Class does not support aggregation (or class object is remote)"},
    {Code(CLASS_E_CLASSNOTAVAILABLE), L"ClassFactory cannot supply requested class"},
    {Code(REGDB_E_CLASSNOTREG), L"Class not registered"},
    {Code(MF_E_BUFFERTOOSMALL), L"The buffer was too small to carry out the requested action."},
    {Code(MF_E_INVALIDREQUEST), L"The request is invalid in the current state."},
    {Code(MF_E_INVALIDSTREAMNUMBER), L"The stream number provided was invalid."},
    {Code(MF_E_INVALIDMEDIATYPE), L"The media type is invalid, inconsistent, or not supported by this object."},
    {Code(MF_E_NOTACCEPTING), L"The callee is currently not accepting further input."},
    {Code(MF_E_NOT_INITIALIZED), L"This object needs to be initialized before the requested operation can be carried "
                                 L"out."},
    {Code(MF_E_NO_MORE_TYPES), L"The object has no more media types to offer."},
    {Code(MF_E_UNEXPECTED), L"An unexpected error has occurred in the operation requested."},
    {Code(MF_E_INVALIDTYPE), L"The value is not of the type asked for."},
    {Code(MF_E_INVALIDINDEX), L"The index is invalid."},
    {Code(MF_E_NO_SAMPLE_TIMESTAMP), L"No sample timestamp was found."},
    {Code(MF_E_NO_SAMPLE_DURATION), L"No sample duration was found."},
    {Code(MF_E_ATTRIBUTENOTFOUND), L"The requested attribute was not found."},
    {Code(MF_E_SAMPLEALLOCATOR_EMPTY), L"The sample allocator is empty: every sample is out."},
    {Code(MF_E_TRANSFORM_TYPE_NOT_SET), L"A valid type has not been set for this stream or a stream that it depends "
                                        L"on."},
    {Code(MF_E_TRANSFORM_STREAM_CHANGE), L"A stream change has occurred. Output cannot be produced until the streams "
                                         L"have been renegotiated."},
    {Code(MF_E_TRANSFORM_NEED_MORE_INPUT), L"The transform cannot produce output until it gets more input samples."},
    {Code(MF_E_TRANSFORM_CANNOT_CHANGE_MEDIATYPE_WHILE_PROCESSING), L"The media type cannot be changed while samples "
                                                                    L"are being processed."},
    {Code(MF_E_DXGI_DEVICE_NOT_INITIALIZED), L"The device manager has no video device yet."},
    {Code(MF_E_DXGI_NEW_VIDEO_DEVICE), L"The video device has been replaced; the device handle must be reopened."},
    {Code(MF_E_DXGI_VIDEO_DEVICE_LOCKED), L"The video device is locked through another handle."},
};

// The upper half of a status code holds the severity and the facility, the lower half the code
// itself.
constexpr DWORD kWin32FacilityMask = 0xFFFF0000u;
// The upper half 0x8007 means failure (the top bit) in facility 7, Win32.
constexpr DWORD kWin32Facility = 0x80070000u;

// Accepts a plain Win32 error number as well as a status code, and returns null for an id that
// neither table knows.
const wchar_t* Find(DWORD id) {
    for (const SystemMessage& row : kStatusMessages)
        if (row.id == id) return row.text;
    // Only the Win32 facility is reduced: 0x80070005 becomes 5, "Access is denied.", and a plain 5
    // passes through to the same row. Cutting the upper half off other codes would give them a
    // wrong text: 0x80030070 would turn into 0x70, the number of a Win32 error.
    const DWORD win32 = (id & kWin32FacilityMask) == kWin32Facility ? id & ~kWin32FacilityMask : id;
    for (const SystemMessage& row : kWin32Messages)
        if (row.id == win32) return row.text;
    return nullptr;
}

} // namespace

// Returns the number of characters written without the terminating null, or 0 when nothing was
// written. The source, the language and the insert arguments play no part: the texts are fixed and
// hold no inserts.
extern "C" DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPWSTR lpBuffer, DWORD nSize,
                                       va_list*) {
    if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || !lpBuffer) return 0;
    const wchar_t* text = Find(dwMessageId);
    if (!text) return 0;
    // Windows ends every system message with a line break.
    const size_t length = std::wcslen(text) + 2;
    // The length leaves out the terminating null, so one more place is needed. "Access is denied."
    // has 17 characters and 19 with the line break: a buffer of 20 is just enough, and one of 19
    // gets nothing rather than a cut text.
    if (length + 1 > nSize) return 0;
    // The text goes in as an argument and not as the format, so a percent sign in a message would
    // be copied as it stands.
    std::swprintf(lpBuffer, nSize, L"%ls\r\n", text);
    return static_cast<DWORD>(length);
}
