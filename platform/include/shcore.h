#pragma once

// A classic COM stream over a Windows Runtime stream.
#include <objidl.h>

extern "C" HRESULT WINAPI CreateStreamOverRandomAccessStream(IUnknown* randomAccessStream, REFIID riid, void** ppv);
