#pragma once

// Sequential and seekable byte streams of classic COM.
#include "propidl.h"
#include "unknwn.h"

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
