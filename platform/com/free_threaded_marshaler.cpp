// The free-threaded marshaler: within one process every apartment and context may call the object directly,
// so marshaling writes the object's pointer itself and unmarshaling reads it back.
#include <combaseapi.h>
#include <objidl.h>

#include <atomic>
#include <cstdint>
#include <new>

namespace {

// What MarshalInterface writes: a mark, the flags and the interface pointer, which holds one reference unless
// the data is table-weak.
struct MarshalRecord {
    uint32_t mark;
    uint32_t flags;
    uint64_t pointer;
};
constexpr uint32_t kRecordMark = 0x4654'4D31; // "FTM1"

bool InProcess(DWORD context) {
    return context == MSHCTX_INPROC || context == MSHCTX_CROSSCTX;
}

bool HoldsReference(uint32_t flags) {
    return (flags & MSHLFLAGS_TABLEWEAK) == 0;
}

HRESULT ReadRecord(IStream* stream, MarshalRecord* record) {
    if (!stream) return E_INVALIDARG;
    ULONG got = 0;
    const HRESULT hr = stream->Read(record, sizeof *record, &got);
    if (FAILED(hr)) return hr;
    if (got != sizeof *record || record->mark != kRecordMark || record->pointer == 0) return E_UNEXPECTED;
    return S_OK;
}

IUnknown* PointerOf(const MarshalRecord& record) {
    return reinterpret_cast<IUnknown*>(static_cast<uintptr_t>(record.pointer));
}

class FreeThreadedMarshaler final : public IMarshal {
public:
    explicit FreeThreadedMarshaler(IUnknown* outer) : m_inner(this), m_controlling(outer ? outer : &m_inner) {}

    IUnknown* Inner() { return &m_inner; }

    // The marshaling interface's IUnknown is the controlling one: the outer object's when there is one.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return m_controlling->QueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_controlling->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_controlling->Release(); }

    HRESULT STDMETHODCALLTYPE GetUnmarshalClass(REFIID, void*, DWORD context, void*, DWORD, CLSID* cid) override {
        if (!cid) return E_POINTER;
        if (!InProcess(context)) return E_NOTIMPL;
        *cid = CLSID_InProcFreeMarshaler;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMarshalSizeMax(REFIID, void*, DWORD context, void*, DWORD, DWORD* size) override {
        if (!size) return E_POINTER;
        if (!InProcess(context)) return E_NOTIMPL;
        *size = sizeof(MarshalRecord);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MarshalInterface(IStream* stream, REFIID riid, void* pv, DWORD context, void*,
                                               DWORD flags) override {
        if (!stream || !pv) return E_INVALIDARG;
        if (!InProcess(context)) return E_NOTIMPL;
        IUnknown* object = nullptr;
        HRESULT hr = static_cast<IUnknown*>(pv)->QueryInterface(riid, reinterpret_cast<void**>(&object));
        if (FAILED(hr)) return hr;
        const MarshalRecord record{kRecordMark, flags, reinterpret_cast<uintptr_t>(object)};
        ULONG written = 0;
        hr = stream->Write(&record, sizeof record, &written);
        if (SUCCEEDED(hr) && written != sizeof record) hr = STG_E_MEDIUMFULL;
        if (FAILED(hr) || !HoldsReference(flags)) object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE UnmarshalInterface(IStream* stream, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        MarshalRecord record{};
        HRESULT hr = ReadRecord(stream, &record);
        if (FAILED(hr)) return hr;
        IUnknown* object = PointerOf(record);
        hr = object->QueryInterface(riid, ppv);
        // Data marshaled for one unmarshal gives its reference to the caller's.
        if ((record.flags & (MSHLFLAGS_TABLESTRONG | MSHLFLAGS_TABLEWEAK)) == 0) object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE ReleaseMarshalData(IStream* stream) override {
        MarshalRecord record{};
        const HRESULT hr = ReadRecord(stream, &record);
        if (FAILED(hr)) return hr;
        if (HoldsReference(record.flags)) PointerOf(record)->Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DisconnectObject(DWORD) override { return S_OK; }

private:
    // The marshaler's own identity, which counts its references and ends it.
    class InnerUnknown final : public IUnknown {
    public:
        explicit InnerUnknown(FreeThreadedMarshaler* owner) : m_owner(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
            if (!object) return E_POINTER;
            if (riid == __uuidof(IUnknown)) {
                *object = static_cast<IUnknown*>(this);
            } else if (riid == __uuidof(IMarshal)) {
                *object = static_cast<IMarshal*>(m_owner);
            } else {
                *object = nullptr;
                return E_NOINTERFACE;
            }
            static_cast<IUnknown*>(*object)->AddRef();
            return S_OK;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
        ULONG STDMETHODCALLTYPE Release() override {
            const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
            if (left == 0) delete m_owner;
            return left;
        }

    private:
        FreeThreadedMarshaler* const m_owner;
        std::atomic<ULONG> m_refs{1};
    };

    ~FreeThreadedMarshaler() = default;

    InnerUnknown m_inner;
    IUnknown* const m_controlling;
};

} // namespace

extern "C" HRESULT WINAPI CoCreateFreeThreadedMarshaler(IUnknown* punkOuter, IUnknown** ppunkMarshal) {
    if (!ppunkMarshal) return E_INVALIDARG;
    auto* marshaler = new (std::nothrow) FreeThreadedMarshaler(punkOuter);
    *ppunkMarshal = marshaler ? marshaler->Inner() : nullptr;
    return marshaler ? S_OK : E_OUTOFMEMORY;
}
