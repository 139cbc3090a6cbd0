#pragma once

// Windows Runtime collections at the binary interface: the property set that media extensions receive.
#include <inspectable.h>
#include <spx_uuid.h>

namespace ABI::Windows::Foundation::Collections {

// A map of named values. Media extensions are handed one and the product reads none, so no member is
// declared.
struct IPropertySet : IInspectable {};
SPX_DEFINE_UUID(IPropertySet, "8A43ED9F-F4E6-4421-ACF9-1DAB2986820C");

} // namespace ABI::Windows::Foundation::Collections
