#pragma once

// The plug-in's client of the companion's background service "sxappservice": the connection check, the
// picture status, the panel identity and the calibration values. Replies arrive on the runtime's threads and
// are kept here under a lock; the calls hand them on to the transform, so that no reply ever writes into an
// object that may already be gone. A waiting call waits at most kReplyTimeoutMs for its reply; a reply that
// comes later is kept for the next call, and a panel identity that comes later goes to the late-identity
// handler, since it is asked for only once.
#include <windows.applicationmodel.appservice.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The calibration values of the companion's calibration reply, in the order of its keys.
struct CalibrationData {
    float minLuminance; // "TMin", cd/m2
    float maxLuminance; // "TMax", cd/m2
    float gamma;        // "GetGamma"
    float brightness;   // "GetBrightness"
    float saturation;   // "GetSaturation"
    float primaries[8]; // "Primary_1".."Primary_8": red x, y, green x, y, blue x, y, white x, y
    float equalizer[9]; // "Matrix_1".."Matrix_9": the RGB equalisation matrix, row by row
};
static_assert(sizeof(CalibrationData) == 22 * sizeof(float), "22 consecutive floats");

class AppServiceSupport {
public:
    using IAppServiceConnection = ABI::Windows::ApplicationModel::AppService::IAppServiceConnection;

    static constexpr DWORD kReplyTimeoutMs = 5000;
    static constexpr wchar_t kServiceName[] = L"sxappservice";
    static constexpr wchar_t kFamily[] = L"Norvale.SpectraneHDR_q4hw2nmc8xt0v";
    static constexpr wchar_t kAccessFamily[] = L"Norvale.SpectraneAccess_q4hw2nmc8xt0v";

    // modulePath: the full path of the plug-in library, which names the package family of an own connection.
    explicit AppServiceSupport(std::wstring modulePath);
    ~AppServiceSupport();
    AppServiceSupport(const AppServiceSupport&) = delete;
    AppServiceSupport& operator=(const AppServiceSupport&) = delete;

    // The pipeline's connection, or none (the pipeline will hand one in later); from now on the client never
    // opens a connection of its own. Returns true.
    bool SetAppServiceConnection(IAppServiceConnection* connection);
    // Opens the client's own connection; S_OK once it is open.
    HRESULT CreateConnection();
    // Sends "SystemVersion" on the connection and waits for the reply; false only when the send failed. A
    // service that is slow to answer still holds the connection, and nothing else would open one.
    bool ConnectionCheck(IAppServiceConnection* connection);

    // The picture status. mode: the picture-mode index from 0; aura (optional): 1 when that index is 3;
    // logoOff: the service asked for the logo to be off. Each output is written only from a reply that
    // carried its key. With wait, the outputs come from this request's reply; without, from the latest reply
    // that has arrived, and the request's own reply is handed on by TakeStatusReply once it arrives.
    HRESULT GetStatus(int32_t* mode, uint8_t* aura, uint8_t* logoOff, bool wait);
    // A status reply that arrived since the last call, with the keys it carried; none when no reply came.
    struct StatusReply {
        std::optional<int32_t> mode; // the picture-mode index from 0
        std::optional<uint8_t> logoOff;
    };
    std::optional<StatusReply> TakeStatusReply();
    // The panel identity (at most 29 characters). S_FALSE when no reply came in time: the identity is then
    // unchanged, and a reply that comes later goes to the late-identity handler.
    HRESULT GetPanelID(std::string* identity);
    // Called on the runtime's thread with a panel identity that came after its request stopped waiting.
    void SetLatePanelIDHandler(std::function<void(const std::string& identity)> handler);
    // Asks for the calibration values and returns those of an earlier reply, or none before the first.
    std::optional<CalibrationData> GetCalibrationData();

    // Cleared by a failed open of an own connection; while clear, every request is refused.
    bool ConnectionValid() const;
    // The service's "CalibrateMode" in the latest status reply.
    bool CalibrationMode() const;

    struct Shared;

private:
    HRESULT Refusal(); // S_OK when a request may go out
    const std::wstring m_modulePath;
    std::shared_ptr<Shared> m_shared;
};
