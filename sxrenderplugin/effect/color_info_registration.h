#pragma once

// The transform's brightness handler on one output device: the display and the token of its registration, kept
// together, so that the handler goes when its owner lets the display go. A display outlives the transform that
// it was handed to (the pipeline holds it too), and a handler left on it would be called for every later change.
#include <windows.graphics.display.h>
#include <wrl/client.h>

#include <utility>

class ColorInfoRegistration {
public:
    ColorInfoRegistration() = default;
    ColorInfoRegistration(Microsoft::WRL::ComPtr<ABI::Windows::Graphics::Display::IDisplayInformation5> display,
                          EventRegistrationToken token)
        : m_display(std::move(display)), m_token(token) {}
    ~ColorInfoRegistration() { Remove(); }

    ColorInfoRegistration(ColorInfoRegistration&& other) noexcept
        : m_display(std::move(other.m_display)), m_token(other.m_token) {}
    ColorInfoRegistration& operator=(ColorInfoRegistration&& other) noexcept {
        if (this != &other) {
            Remove();
            m_display = std::move(other.m_display);
            m_token = other.m_token;
        }
        return *this;
    }
    ColorInfoRegistration(const ColorInfoRegistration&) = delete;
    ColorInfoRegistration& operator=(const ColorInfoRegistration&) = delete;

    // Removes the handler from its display; nothing when there is none. The display does not call the handler
    // again once this returns, though a call already under way may still finish.
    void Remove() {
        if (m_display) m_display->remove_AdvancedColorInfoChanged(m_token);
        m_display.Reset();
    }

private:
    Microsoft::WRL::ComPtr<ABI::Windows::Graphics::Display::IDisplayInformation5> m_display;
    EventRegistrationToken m_token{};
};
