#pragma once

// The effect driven as the video pipeline drives it, in the pipeline's order: the app-service connection,
// the output device and its colour profile, the media types, the device manager, then the stream from time
// 0, and at the end drain and end of streaming. Every failing call ends the session with an EffectFailure.
#include <cstdint>
#include <string>
#include <vector>

#include <d3d11.h>
#include <mfidl.h>
#include <mftransform.h>
#include <wrl/client.h>

#include "player/play/samples.h"
#include "player/play/trace_lines.h"

namespace player {

struct StreamShape {
    uint32_t width, height;
    bool tenBit;
    uint32_t rateNumerator, rateDenominator;
    OutputKind output;
    bool systemMemory;
};

struct FrameTimes {
    double wallMs; // from ProcessInput until the device has finished the frame
    double cpuMs;  // processor time of the calling thread over the same span
};

class Session {
public:
    Session(Microsoft::WRL::ComPtr<IMFTransform> transform, TraceLines& trace);

    // Returns a note when the settings service could not be reached; the effect then plays without it.
    std::string HandOverConnection();
    void HandOverDisplay();
    // Waits (bounded) until the effect has read the display's colour profile or given up on it.
    void LetProfileBeRead();
    void SetTypes(const StreamShape& shape);
    void PassDeviceManager();
    void BeginStreaming();

    // One frame in and out. With readBack, the output frame in its format, rows packed, goes into out, whose
    // storage is kept; without, the frame is not read, as a pipeline that shows it would not.
    void Play(const std::vector<uint8_t>& planes, const std::vector<uint8_t>& rpu, uint64_t index, bool readBack,
              std::vector<uint8_t>& out, FrameTimes& times);
    void End();

private:
    LONGLONG FrameTime(uint64_t index) const;
    void WaitForDevice(IMFSample* output);
    void WaitForUpload();

    Microsoft::WRL::ComPtr<IMFTransform> m_transform;
    TraceLines& m_trace;
    Microsoft::WRL::ComPtr<IUnknown> m_display; // kept while the output goes to it
    Microsoft::WRL::ComPtr<ID3D11Device> m_device;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> m_context;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> m_finishedTexel; // one texel of the output, read back
    Microsoft::WRL::ComPtr<ID3D11Query> m_uploaded;          // marks the end of the input frame's upload
    Microsoft::WRL::ComPtr<ID3D11Texture2D> m_input;         // the surface each frame is written into
    Microsoft::WRL::ComPtr<ID3D11Texture2D> m_readBack;      // the output's staging copy
    Microsoft::WRL::ComPtr<IMFDXGIDeviceManager> m_manager;
    StreamShape m_shape{};
};

} // namespace player
