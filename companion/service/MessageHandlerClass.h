#pragma once

// The logo and information commands.
#include <array>

#include "companion/service/settings_store.h"

namespace SXAppService {

struct MessageHandlerClass {
    bool LogoHandler(ValueSet const& request, ValueSet& reply, SettingsTransaction& settings, int32_t logoState,
                     DateTime now);
    bool InfoHandler(ValueSet const& request, ValueSet& reply, SettingsTransaction& settings);

    std::array<hstring, 2> const defaultVals{L"Off", L"On"};
};

// The display-brightness slider; there is no such query on these devices, so it always yields -1.
struct PowerEnumerator {
    static void GetDispSlidValue(int32_t& value) { value = -1; }
};

// "Command" as a string; a value that is not a string counts as no command.
std::optional<hstring> CommandOf(ValueSet const& request);

} // namespace SXAppService
