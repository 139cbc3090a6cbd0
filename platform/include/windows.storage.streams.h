#pragma once

// Windows Runtime byte streams at the binary interface: only what a reader of a whole stream asks.
#include <inspectable.h>
#include <spx_uuid.h>

namespace ABI::Windows::Storage::Streams {

struct IRandomAccessStream : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Size(UINT64* value) = 0;
};
SPX_DEFINE_UUID(IRandomAccessStream, "905A0FE1-BC53-11DF-8C49-001E4FC686DA");

} // namespace ABI::Windows::Storage::Streams
