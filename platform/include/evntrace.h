#pragma once

// Event tracing's control side: the codes with which a session enables and disables a provider.
#include <windef.h>

#define EVENT_CONTROL_CODE_DISABLE_PROVIDER 0
#define EVENT_CONTROL_CODE_ENABLE_PROVIDER 1
#define EVENT_CONTROL_CODE_CAPTURE_STATE 2
