#pragma once

// The elements of one app-service request at the binary interface: an owned runtime string, the message
// ("Command" and its value in a property set), the completion handler that runs a function, the typed reads
// of a reply, and the event that a waiting caller waits on.
#include <windows.applicationmodel.appservice.h>
#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace appservice {

using Microsoft::WRL::ComPtr;
using ValueMap = ABI::Windows::Foundation::Collections::IMap<HSTRING, IInspectable*>;

// An HSTRING that this object owns.
class RuntimeString {
public:
    explicit RuntimeString(std::wstring_view text);
    ~RuntimeString();
    RuntimeString(const RuntimeString&) = delete;
    RuntimeString& operator=(const RuntimeString&) = delete;
    HSTRING Get() const { return m_string; }
    bool Valid() const { return m_valid; }

private:
    HSTRING m_string = nullptr;
    bool m_valid = false;
};

std::wstring ToWide(HSTRING text);

// A property set that holds only "Command" = the command, made by the runtime's classes.
HRESULT MakeCommand(std::wstring_view command, ABI::Windows::Foundation::Collections::IPropertySet** message);

// The typed reads of a reply's message: a key counts only when it is there with a value of the type asked for;
// otherwise nothing is written and the result is false.
bool ReadInt32(ValueMap* message, const wchar_t* key, int32_t* value);
bool ReadSingle(ValueMap* message, const wchar_t* key, float* value);
bool ReadString(ValueMap* message, const wchar_t* key, std::wstring* value);

// A completed reply: its message map when the reply could be read and its status is success, else null.
// broken: the reply was read and its status is not success.
ComPtr<ValueMap> SuccessfulReply(ABI::Windows::Foundation::IAsyncOperation<
                                     ABI::Windows::ApplicationModel::AppService::AppServiceResponse*>* operation,
                                 ABI::Windows::Foundation::AsyncStatus status, bool* broken);

template <class TResult>
class Completion final : public ABI::Windows::Foundation::IAsyncOperationCompletedHandler<TResult> {
public:
    using Operation = ABI::Windows::Foundation::IAsyncOperation<TResult>;
    using Body = std::function<void(Operation*, ABI::Windows::Foundation::AsyncStatus)>;
    explicit Completion(Body body) : m_body(std::move(body)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid != __uuidof(IUnknown) &&
            riid != __uuidof(ABI::Windows::Foundation::IAsyncOperationCompletedHandler<TResult>))
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Operation* operation, ABI::Windows::Foundation::AsyncStatus status) override {
        m_body(operation, status);
        return S_OK;
    }

private:
    ~Completion() = default;
    std::atomic<ULONG> m_refs{1};
    Body m_body;
};

// Installs body as the operation's completion; the handler's creation reference is dropped here.
template <class TResult>
HRESULT OnCompleted(ABI::Windows::Foundation::IAsyncOperation<TResult>* operation,
                    typename Completion<TResult>::Body body) {
    ComPtr<Completion<TResult>> handler;
    handler.Attach(new Completion<TResult>(std::move(body)));
    return operation->put_Completed(handler.Get());
}

// A manual-reset event that a completion signals and a caller waits on. Owned jointly, so that a completion
// that comes after the caller has given up signals an event that still exists.
class ReplyEvent {
public:
    ReplyEvent();
    ~ReplyEvent();
    ReplyEvent(const ReplyEvent&) = delete;
    ReplyEvent& operator=(const ReplyEvent&) = delete;
    bool Valid() const { return m_event != nullptr; }
    void Signal();
    // true when signalled within the time-out.
    bool Wait(DWORD timeoutMs);

private:
    HANDLE m_event;
};

} // namespace appservice
