#pragma once

// The token that an event registration returns and its removal takes.
#include <cstdint>

struct EventRegistrationToken {
    int64_t value;
};
