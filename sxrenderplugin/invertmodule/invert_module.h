#pragma once

// The transform's image processor: binds the device and the LUT controller, owns the frame processor and
// renders one input texture into one output texture per frame.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ratio>

#include <d3d11.h>

namespace spx {
class SpxControllerBase;
class MetadataProcessor;
class FrameProcessorD3D11;
} // namespace spx

class CInvertModule {
public:
    // Presentation times count 100 ns as the pipeline does; the logo's clock and window count microseconds.
    using FrameTime = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
    using Microseconds = std::chrono::duration<int64_t, std::micro>;
    static constexpr Microseconds kLogoNotStarted = Microseconds::max();

    // What the host knows of the next frame, handed over under the transform lock before ProcessFrame.
    struct FrameRequest {
        FrameTime frameTime{};                     // presentation time of the input sample
        std::optional<Microseconds> frameDuration; // none when the sample has none: the last duration stays
        int32_t rotation = 0;                      // the input type's video rotation in degrees
        int32_t pixelAspectNum = 1;
        int32_t pixelAspectDen = 1;
        int32_t logoEnabled = 1; // 0 when the companion service switched the logo off
    };

    CInvertModule();
    virtual ~CInvertModule();
    CInvertModule(const CInvertModule&) = delete;
    CInvertModule& operator=(const CInvertModule&) = delete;

    // Deletes the frame processor once no frame is in progress.
    virtual void Invalidate();
    // Called with the device at every streaming set-up; nothing to do.
    virtual HRESULT SetDevice(ID3D11Device* device);
    virtual HRESULT ProcessFrame(ID3D11Device* device, ID3D11Texture2D* input, UINT inputSubresource,
                                 ID3D11Texture2D* output, UINT outputSubresource);

    void RunTimeInitialize(spx::SpxControllerBase* controller, spx::MetadataProcessor* metadata, ID3D11Device* device,
                           ID3D11DeviceContext* context);
    void SetRequest(const FrameRequest& request);

    // Time since the logo was started, or kLogoNotStarted; set by the host's logo decision.
    Microseconds m_logoClock = kLogoNotStarted;

private:
    ID3D11Device* m_device = nullptr;
    int32_t m_frameCounter = 0;
    FrameTime m_frameTime{};
    Microseconds m_frameDuration{};
    Microseconds m_logoWindowStart{};
    Microseconds m_logoWindowEnd{};
    int32_t m_rotation = 0;
    int32_t m_pixelAspectNum = 1;
    int32_t m_pixelAspectDen = 1;
    int32_t m_logoEnabled = 1;
    bool m_outputLutMode = false;
    spx::SpxControllerBase* m_controller = nullptr;
    spx::MetadataProcessor* m_metadataProcessor = nullptr;
    std::unique_ptr<spx::FrameProcessorD3D11> m_frameProcessor;
    std::mutex m_lock;
    std::condition_variable m_idle;
    bool m_busy = false; // guarded by m_lock
};
