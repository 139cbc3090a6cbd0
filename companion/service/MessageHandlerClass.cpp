/*
 * Serves the logo and information commands and reads the command name for the service's handlers.
 * Each handler returns false for a command it does not know, which lets HandleRequest try the next
 * one. The logo depends on two settings, a switch and a time stamp, which ReadState combines into
 * the logoState passed in here.
 */
#include "companion/service/MessageHandlerClass.h"

#include "companion/service/SystemSupportClass.h"
#include "companion/service/reply_status.h"

namespace SXAppService {

using winrt::box_value;

std::optional<hstring> CommandOf(ValueSet const& request) {
    return winrt::unbox_optional<hstring>(request.TryLookup(L"Command"));
}

bool MessageHandlerClass::LogoHandler(ValueSet const& request, ValueSet& reply, SettingsTransaction& settings,
                                      int32_t logoState, DateTime now) {
    auto command = CommandOf(request);
    if (!command) return false;
    if (*command == L"LogoHold") {
        // Data 60 puts the stamp a minute ahead, and ReadState reports the logo as 0 until the
        // clock reaches it. The switch itself is not touched.
        int32_t seconds = OptionalInt32(request, L"Data").value_or(20);
        settings.WriteTime(kLogoTime, now + std::chrono::seconds(seconds));
    } else if (*command == L"LogoControl") {
        int32_t value = RequestInt32(request, L"Data");
        if (value != 0 && value != 1) {
            reply.Insert(kStatusKey, box_value(kStatusInvalidParameter));
            return true;
        }
        settings.Insert(kLogoEnable, box_value(value));
        // Stamping the present ends a hold that is still running, since ReadState holds the logo
        // off only for a stamp ahead of the clock.
        if (value == 1) settings.WriteTime(kLogoTime, now);
    } else if (*command == L"LogoInfo") {
        int32_t stored = settings.ReadInt32(kLogoEnable);
        // During a hold with the switch on, Data is 0 while Result is "On".
        reply.Insert(L"Data", box_value(logoState));
        // The stored switch, whatever a running hold says.
        if (stored < 0 || stored > 1) throw winrt::hresult_out_of_bounds(L"The logo setting is out of range");
        reply.Insert(L"Result", box_value(defaultVals[size_t(stored)]));
    } else {
        return false;
    }
    return true;
}

bool MessageHandlerClass::InfoHandler(ValueSet const& request, ValueSet& reply, SettingsTransaction& settings) {
    auto command = CommandOf(request);
    if (!command) return false;
    if (*command == L"GetDisplayBrightnessSliderValue") {
        int32_t slider = 0;
        PowerEnumerator::GetDispSlidValue(slider);
        reply.Insert(L"BrightnessSliderPercent", box_value(static_cast<float>(slider) / 100.0f));
    } else if (*command == L"GetPanelID") {
        reply.Insert(L"Data", box_value(SystemSupportClass::ReadSystemInformation(settings)[3]));
    } else {
        return false;
    }
    return true;
}

} // namespace SXAppService
