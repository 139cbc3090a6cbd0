/*
 * Builds the message of an app-service request and takes its reply apart. MakeCommand boxes the
 * command text in a property set. When the send operation completes, SuccessfulReply turns it into
 * a value map, which the typed reads query through one shared lookup. ReplyEvent carries the news
 * of a completion to a waiting thread.
 */
#include "sxrenderplugin/appservice/service_request.h"

#include <roapi.h>
#include <winstring.h>

namespace appservice {

namespace foundation = ABI::Windows::Foundation;
namespace app = ABI::Windows::ApplicationModel::AppService;

RuntimeString::RuntimeString(std::wstring_view text) {
    // Validity is kept apart from the handle because an empty text succeeds with a null HSTRING;
    // testing the handle would take that for a failure.
    m_valid = SUCCEEDED(WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &m_string));
}

RuntimeString::~RuntimeString() {
    WindowsDeleteString(m_string);
}

std::wstring ToWide(HSTRING text) {
    UINT32 length = 0;
    // A null HSTRING is the empty string: the buffer is still readable and the length is 0.
    // Passing the length also keeps embedded NULs.
    PCWSTR buffer = WindowsGetStringRawBuffer(text, &length);
    return std::wstring(buffer, length);
}

// The result is null on every failure; on success the caller owns the one reference that Detach
// hands over.
HRESULT MakeCommand(std::wstring_view command, foundation::Collections::IPropertySet** message) {
    *message = nullptr;
    RuntimeString setClass(RuntimeClass_Windows_Foundation_Collections_PropertySet);
    RuntimeString valueClass(RuntimeClass_Windows_Foundation_PropertyValue);
    RuntimeString key(L"Command");
    RuntimeString text(command);
    if (!setClass.Valid() || !valueClass.Valid() || !key.Valid() || !text.Valid()) return E_OUTOFMEMORY;

    ComPtr<IInspectable> instance;
    HRESULT hr = RoActivateInstance(setClass.Get(), &instance);
    if (FAILED(hr)) return hr;
    ComPtr<foundation::Collections::IPropertySet> set;
    ComPtr<ValueMap> map;
    // Both interfaces belong to the same instance, so what is inserted through the map appears in
    // the set that is returned.
    if (FAILED(hr = instance.As(&set)) || FAILED(hr = instance.As(&map))) return hr;
    ComPtr<foundation::IPropertyValueStatics> values;
    hr = foundation::GetActivationFactory(valueClass.Get(), values.GetAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<IInspectable> value;
    if (FAILED(hr = values->CreateString(text.Get(), &value))) return hr;
    boolean replaced = 0;
    if (FAILED(hr = map->Insert(key.Get(), value.Get(), &replaced))) return hr;
    *message = set.Detach();
    return S_OK;
}

namespace {

// Requires the exact boxed type, with no numeric conversion: ReadInt32 on a key that holds a
// Single 2.0 returns false.
ComPtr<foundation::IPropertyValue> Value(ValueMap* message, const wchar_t* key, foundation::PropertyType type) {
    RuntimeString name(key);
    boolean found = 0;
    if (!message || !name.Valid() || FAILED(message->HasKey(name.Get(), &found)) || !found) return nullptr;
    ComPtr<IInspectable> boxed;
    ComPtr<foundation::IPropertyValue> value;
    foundation::PropertyType held{};
    if (FAILED(message->Lookup(name.Get(), &boxed)) || !boxed || FAILED(boxed.As(&value)) ||
        FAILED(value->get_Type(&held)) || held != type)
        return nullptr;
    return value;
}

} // namespace

bool ReadInt32(ValueMap* message, const wchar_t* key, int32_t* value) {
    auto boxed = Value(message, key, foundation::PropertyType::PropertyType_Int32);
    // Read into a local first, so that a failing getter leaves the caller's value as it was.
    INT32 read = 0;
    if (!boxed || FAILED(boxed->GetInt32(&read))) return false;
    *value = read;
    return true;
}

bool ReadSingle(ValueMap* message, const wchar_t* key, float* value) {
    auto boxed = Value(message, key, foundation::PropertyType::PropertyType_Single);
    FLOAT read = 0;
    if (!boxed || FAILED(boxed->GetSingle(&read))) return false;
    *value = read;
    return true;
}

bool ReadString(ValueMap* message, const wchar_t* key, std::wstring* value) {
    auto boxed = Value(message, key, foundation::PropertyType::PropertyType_String);
    HSTRING read = nullptr;
    if (!boxed || FAILED(boxed->GetString(&read))) return false;
    *value = ToWide(read);
    // GetString hands out a string the caller must free; ToWide has already copied it.
    WindowsDeleteString(read);
    return true;
}

ComPtr<ValueMap> SuccessfulReply(foundation::IAsyncOperation<app::AppServiceResponse*>* operation,
                                 foundation::AsyncStatus status, bool* broken) {
    *broken = false;
    ComPtr<app::IAppServiceResponse> response;
    // Results may be fetched only after completion. A cancelled or failed operation returns null
    // with broken still false, which tells it apart from a refused request.
    if (status != foundation::AsyncStatus::Completed || FAILED(operation->GetResults(&response)) || !response)
        return nullptr;
    app::AppServiceResponseStatus replyStatus{};
    if (FAILED(response->get_Status(&replyStatus))) return nullptr;
    if (replyStatus != app::AppServiceResponseStatus::AppServiceResponseStatus_Success) {
        *broken = true;
        return nullptr;
    }
    ComPtr<foundation::Collections::IPropertySet> message;
    ComPtr<ValueMap> map;
    if (FAILED(response->get_Message(&message)) || !message || FAILED(message.As(&map))) return nullptr;
    return map;
}

// Starts unsignalled and is never reset here, so a signal that precedes Wait is not lost.
ReplyEvent::ReplyEvent() : m_event(CreateEventExW(nullptr, nullptr, CREATE_EVENT_MANUAL_RESET, EVENT_ALL_ACCESS)) {}

ReplyEvent::~ReplyEvent() {
    if (m_event) CloseHandle(m_event);
}

void ReplyEvent::Signal() {
    if (m_event) SetEvent(m_event);
}

bool ReplyEvent::Wait(DWORD timeoutMs) {
    // Without an event this returns false at once instead of waiting out the time-out.
    return m_event && WaitForSingleObject(m_event, timeoutMs) == WAIT_OBJECT_0;
}

} // namespace appservice
