// Windows Runtime strings as reference-free immutable blocks: each handle owns its own copy.
#include <winstring.h>

#include <new>
#include <string>

struct HSTRING__ {
    std::wstring text;
};

extern "C" {

HRESULT WINAPI WindowsCreateString(PCWSTR text, UINT32 length, HSTRING* string) {
    if (!string) return E_INVALIDARG;
    *string = nullptr;
    if (length == 0) return S_OK;
    if (!text) return E_POINTER;
    auto* made = new (std::nothrow) HSTRING__;
    if (!made) return E_OUTOFMEMORY;
    made->text.assign(text, length);
    *string = made;
    return S_OK;
}

HRESULT WINAPI WindowsDeleteString(HSTRING string) {
    delete string;
    return S_OK;
}

HRESULT WINAPI WindowsDuplicateString(HSTRING string, HSTRING* copy) {
    if (!copy) return E_INVALIDARG;
    if (!string) {
        *copy = nullptr;
        return S_OK;
    }
    return WindowsCreateString(string->text.data(), static_cast<UINT32>(string->text.size()), copy);
}

PCWSTR WINAPI WindowsGetStringRawBuffer(HSTRING string, UINT32* length) {
    if (length) *length = string ? static_cast<UINT32>(string->text.size()) : 0;
    return string ? string->text.c_str() : L"";
}

UINT32 WINAPI WindowsGetStringLen(HSTRING string) {
    return string ? static_cast<UINT32>(string->text.size()) : 0;
}

HRESULT WINAPI WindowsStringHasEmbeddedNull(HSTRING string, BOOL* hasEmbedNull) {
    if (!hasEmbedNull) return E_INVALIDARG;
    *hasEmbedNull = string && string->text.find(L'\0') != std::wstring::npos ? TRUE : FALSE;
    return S_OK;
}

} // extern "C"
