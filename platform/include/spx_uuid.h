#pragma once

// The binding of an interface to its identifier, for the layer's own headers of Windows Runtime interfaces.
// This layer's guiddef.h defines the binding that its __uuidof reads. Over another set of base headers, which
// binds identifiers by its own means, the binding writes nothing and only the declarations serve.
#include <guiddef.h>

#ifndef SPX_DEFINE_UUID
#define SPX_DEFINE_UUID(Type, text)
#endif
