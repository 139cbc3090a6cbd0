#pragma once

// Windows Runtime media at the binary interface: the media extension that a video effect implements.
#include <inspectable.h>
#include <spx_uuid.h>
#include <windows.foundation.collections.h>

namespace ABI::Windows::Media {

struct IMediaExtension : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE SetProperties(Foundation::Collections::IPropertySet* configuration) = 0;
};
SPX_DEFINE_UUID(IMediaExtension, "07915118-45DF-442B-8DAC-1A3E8A0B5BE8");

} // namespace ABI::Windows::Media
