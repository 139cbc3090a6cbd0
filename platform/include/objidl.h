#pragma once

// Sequential and seekable byte streams of classic COM.
#include <propidl.h>
#include <unknwn.h>

#define STREAM_SEEK_SET 0
#define STREAM_SEEK_CUR 1
#define STREAM_SEEK_END 2

struct ISequentialStream : IUnknown {
    // S_OK when all bytes were read, S_FALSE with fewer at the end of the stream.
    virtual HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG bytes, ULONG* bytesRead) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG bytes, ULONG* bytesWritten) = 0;
};
SPX_DEFINE_UUID(ISequentialStream, "0C733A30-2A1C-11CE-ADE5-00AA0044773D");

struct IStream : ISequentialStream {
    virtual HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
};
SPX_DEFINE_UUID(IStream, "0000000C-0000-0000-C000-000000000046");

// Where an interface pointer is marshaled to (MSHCTX) and how often it may be unmarshaled (MSHLFLAGS).
enum MSHCTX : DWORD {
    MSHCTX_LOCAL = 0,
    MSHCTX_NOSHAREDMEM = 1,
    MSHCTX_DIFFERENTMACHINE = 2,
    MSHCTX_INPROC = 3,
    MSHCTX_CROSSCTX = 4,
};
enum MSHLFLAGS : DWORD {
    MSHLFLAGS_NORMAL = 0,      // unmarshaled once
    MSHLFLAGS_TABLESTRONG = 1, // unmarshaled any number of times; the data holds the object
    MSHLFLAGS_TABLEWEAK = 2,   // unmarshaled any number of times; the data does not hold the object
    MSHLFLAGS_NOPING = 4,
};

struct IMarshal : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetUnmarshalClass(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                                                        DWORD mshlflags, CLSID* pCid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMarshalSizeMax(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                                                        DWORD mshlflags, DWORD* pSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE MarshalInterface(IStream* pStm, REFIID riid, void* pv, DWORD dwDestContext,
                                                       void* pvDestContext, DWORD mshlflags) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnmarshalInterface(IStream* pStm, REFIID riid, void** ppv) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReleaseMarshalData(IStream* pStm) = 0;
    virtual HRESULT STDMETHODCALLTYPE DisconnectObject(DWORD dwReserved) = 0;
};
SPX_DEFINE_UUID(IMarshal, "00000003-0000-0000-C000-000000000046");

// The class that unmarshals what the free-threaded marshaler wrote.
inline constexpr CLSID CLSID_InProcFreeMarshaler = platform_guid::Parse("0000033A-0000-0000-C000-000000000046");
