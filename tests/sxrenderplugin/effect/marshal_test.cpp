// The transform is agile: its marshaling hands every apartment of the process the object itself.
#include <objidl.h>
#include <weakreference.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/plugin_fixture.h"

namespace plugin_test {
namespace {

// A seekable stream over memory, as the runtime's marshaling would pass one.
class MemoryStream final : public IStream {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid != __uuidof(IUnknown) && riid != __uuidof(ISequentialStream) && riid != __uuidof(IStream)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IStream*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG bytes, ULONG* bytesRead) override {
        const size_t count = std::min<size_t>(bytes, m_bytes.size() - m_position);
        std::memcpy(buffer, m_bytes.data() + m_position, count);
        m_position += count;
        if (bytesRead) *bytesRead = static_cast<ULONG>(count);
        return count == bytes ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG bytes, ULONG* written) override {
        m_bytes.resize(std::max(m_bytes.size(), m_position + bytes));
        std::memcpy(m_bytes.data() + m_position, buffer, bytes);
        m_position += bytes;
        if (written) *written = bytes;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        if (origin != STREAM_SEEK_SET || move.QuadPart < 0) return E_INVALIDARG;
        m_position = static_cast<size_t>(move.QuadPart);
        if (newPosition) newPosition->QuadPart = m_position;
        return S_OK;
    }
    void Rewind() { m_position = 0; }
    size_t Size() const { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_position = 0;
};

using MarshalTest = PluginTest;

// Whether the object behind a weak reference still lives.
bool Alive(IWeakReference* weak) {
    ComPtr<IInspectable> strong;
    return SUCCEEDED(weak->Resolve(__uuidof(IMFTransform), &strong)) && strong;
}

TEST_F(MarshalTest, AnotherThreadUnmarshalsTheTransformItselfAndTheReferencesBalance) {
    ComPtr<IMFTransform> transform = Activate();
    ComPtr<IMarshal> marshal;
    ASSERT_EQ(transform.As(&marshal), S_OK);
    ComPtr<IWeakReferenceSource> source;
    ComPtr<IWeakReference> weak;
    ASSERT_EQ(transform.As(&source), S_OK);
    ASSERT_EQ(source->GetWeakReference(&weak), S_OK);
    source.Reset();

    CLSID unmarshaler{};
    EXPECT_EQ(marshal->GetUnmarshalClass(__uuidof(IMFTransform), transform.Get(), MSHCTX_INPROC, nullptr,
                                         MSHLFLAGS_NORMAL, &unmarshaler),
              S_OK);
    EXPECT_EQ(unmarshaler, CLSID_InProcFreeMarshaler);
    DWORD size = 0;
    ASSERT_EQ(marshal->GetMarshalSizeMax(__uuidof(IMFTransform), transform.Get(), MSHCTX_INPROC, nullptr,
                                         MSHLFLAGS_NORMAL, &size),
              S_OK);
    // Another process cannot be handed a pointer.
    EXPECT_EQ(marshal->GetUnmarshalClass(__uuidof(IMFTransform), transform.Get(), MSHCTX_LOCAL, nullptr,
                                         MSHLFLAGS_NORMAL, &unmarshaler),
              E_NOTIMPL);

    MemoryStream normal, table;
    ASSERT_EQ(marshal->MarshalInterface(&normal, __uuidof(IMFTransform), transform.Get(), MSHCTX_INPROC, nullptr,
                                        MSHLFLAGS_NORMAL),
              S_OK);
    EXPECT_LE(normal.Size(), size_t{size});
    ASSERT_EQ(marshal->MarshalInterface(&table, __uuidof(IMFTransform), transform.Get(), MSHCTX_INPROC, nullptr,
                                        MSHLFLAGS_TABLESTRONG),
              S_OK);
    IMFTransform* const original = transform.Get();
    marshal.Reset();
    transform.Reset();
    EXPECT_TRUE(Alive(weak.Get())) << "marshaled data holds the object";

    std::thread other([&] {
        ComPtr<IMFTransform> once, first, second;
        normal.Rewind();
        EXPECT_EQ(CoCreateFreeThreadedMarshaler(nullptr, nullptr), E_INVALIDARG);
        ComPtr<IUnknown> unknown;
        ComPtr<IMarshal> unmarshal;
        ASSERT_EQ(CoCreateFreeThreadedMarshaler(nullptr, &unknown), S_OK);
        ASSERT_EQ(unknown.As(&unmarshal), S_OK);
        ASSERT_EQ(unmarshal->UnmarshalInterface(&normal, __uuidof(IMFTransform), &once), S_OK);
        EXPECT_EQ(once.Get(), original);
        // Table data may be read any number of times until it is released.
        for (ComPtr<IMFTransform>* out : {&first, &second}) {
            table.Rewind();
            ASSERT_EQ(unmarshal->UnmarshalInterface(&table, __uuidof(IMFTransform), &*out), S_OK);
            EXPECT_EQ(out->Get(), original);
        }
        table.Rewind();
        EXPECT_EQ(unmarshal->ReleaseMarshalData(&table), S_OK);
        DWORD streams = 0;
        EXPECT_EQ(once->GetStreamCount(&streams, &streams), S_OK);
    });
    other.join();
    EXPECT_FALSE(Alive(weak.Get())) << "every reference went with the unmarshaled ones";
}

} // namespace
} // namespace plugin_test
