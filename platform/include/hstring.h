#pragma once

// The handle of an immutable Windows Runtime string.
struct HSTRING__;
using HSTRING = HSTRING__*;
