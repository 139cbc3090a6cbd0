#pragma once

// The transform's image processor: binds the device and the LUT controller, owns the frame processor and
// renders one input texture into one output texture per frame.
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

#include <d3d11.h>

namespace spx {
class SpxControllerBase;
class MetadataProcessor;
class FrameProcessorD3D11;
} // namespace spx

class CInvertModule {
public:
    static constexpr int64_t kLogoNotStarted = std::numeric_limits<int64_t>::max();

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

    // Written by the host before each frame (under the transform lock).
    int64_t m_frameTime = 0;               // 100 ns
    int64_t m_frameDuration = 0;           // microseconds
    int64_t m_logoClock = kLogoNotStarted; // microseconds since the logo started
    int64_t m_logoWindowStart = 0;         // microseconds
    int64_t m_logoWindowEnd = 0;           // microseconds
    int32_t m_rotation = 0;                // degrees
    int32_t m_pixelAspectNum = 1;
    int32_t m_pixelAspectDen = 1;
    int32_t m_logoEnabled = 1;

private:
    ID3D11Device* m_device = nullptr;
    int32_t m_frameCounter = 0;
    bool m_outputLutMode = false;
    spx::SpxControllerBase* m_controller = nullptr;
    spx::MetadataProcessor* m_metadataProcessor = nullptr;
    std::unique_ptr<spx::FrameProcessorD3D11> m_frameProcessor;
    std::mutex m_lock;
    std::condition_variable m_idle;
    bool m_busy = false; // guarded by m_lock
};
