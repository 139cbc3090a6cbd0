#pragma once

// The transform's controller as the display rules see it, made for the length of one locked call.
#include <optional>

#include "engine/controller/spx_controller.h"
#include "sxrenderplugin/display/display_state.h"
#include "sxrenderplugin/effect/renderer_effect.h"

// The controller as the display rules see it; the white-point reset is the transform's.
class ControllerEngine final : public sxdisplay::DisplayEngine {
public:
    ControllerEngine(spx::SpxControllerBase& controller, CRendererEffect& effect, int32_t (CRendererEffect::*reset)())
        : m_controller(controller), m_effect(effect), m_reset(reset) {}
    void SetParam(uint32_t key, const float* values) override { m_controller.SetConfigParam(key, values); }
    int32_t GetParam(uint32_t key, float* out) override { return m_controller.GetConfigParam(key, out); }
    void Commit() override { m_controller.UpdateConfig(); }
    uint32_t ApplyIccMode(std::span<const uint8_t> blob, uint32_t pictureMode, uint32_t modeRecord) override {
        return m_controller.ApplyIccMode(blob, pictureMode, modeRecord);
    }
    void ApplyAmbientConfig() override {
        m_controller.ApplyAmbientConfig();
        m_controller.SetAmbientValid(true);
    }
    int32_t WhitePointAdjust() override { return (m_effect.*m_reset)(); }

private:
    spx::SpxControllerBase& m_controller;
    CRendererEffect& m_effect;
    int32_t (CRendererEffect::*m_reset)();
};

// Inside a method of the transform, with m_cs held: `engine` is the controller, or null while there is none.
#define SX_DISPLAY_ENGINE()                                                                                            \
    std::optional<ControllerEngine> engineAdapter;                                                                     \
    if (m_engine.m_pController)                                                                                        \
        engineAdapter.emplace(*m_engine.m_pController, *this, &CRendererEffect::StreamMEL_WhitePointAdjust);           \
    sxdisplay::DisplayEngine* engine = engineAdapter ? &*engineAdapter : nullptr

#define SX_DISPLAY_ENGINE_CALL(call)                                                                                   \
    do {                                                                                                               \
        SX_DISPLAY_ENGINE();                                                                                           \
        call;                                                                                                          \
    } while (false)

// The transfer functions of the current and the previous output.
#define SX_OUTPUT_KIND() (sxdisplay::OutputKind{m_streams.m_outputFormat.eotf, m_streams.m_prevOutputFormat.eotf})
