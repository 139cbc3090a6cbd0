// The device's identity and its ambient-light sensor: opened once at initialisation and read on a task of its
// own, whose reading the input path pushes into the ambient filter.
#include <roapi.h>
#include <windows.devices.sensors.h>
#include <windows.security.exchangeactivesyncprovisioning.h>
#include <winstring.h>
#include <wrl/module.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "sxrenderplugin/effect/renderer_effect.h"
#include "sxrenderplugin/logging/logger.h"

using Microsoft::WRL::ComPtr;
namespace sensors = ABI::Windows::Devices::Sensors;
namespace eas = ABI::Windows::Security::ExchangeActiveSyncProvisioning;

namespace {

constexpr UINT32 kWantedReportIntervalMs = 1000;

// A runtime string for a constant class name, deleted at the end of the scope.
class ClassName {
public:
    explicit ClassName(const wchar_t* name) {
        if (FAILED(WindowsCreateString(name, static_cast<UINT32>(wcslen(name)), &m_string))) m_string = nullptr;
    }
    ~ClassName() { WindowsDeleteString(m_string); }
    ClassName(const ClassName&) = delete;
    ClassName& operator=(const ClassName&) = delete;
    HSTRING Get() const { return m_string; }

private:
    HSTRING m_string = nullptr;
};

std::wstring TakeString(HSTRING text) {
    UINT32 length = 0;
    PCWSTR raw = WindowsGetStringRawBuffer(text, &length);
    std::wstring value(raw ? raw : L"", raw ? length : 0);
    WindowsDeleteString(text);
    return value;
}

} // namespace

void CRendererEffect::ReadDeviceIdentity() {
    ClassName name(RuntimeClass_Windows_Security_ExchangeActiveSyncProvisioning_EasClientDeviceInformation);
    ComPtr<IInspectable> instance;
    ComPtr<eas::IEasClientDeviceInformation> info;
    if (FAILED(RoActivateInstance(name.Get(), &instance)) || !instance ||
        FAILED(instance->QueryInterface(__uuidof(eas::IEasClientDeviceInformation), &info)))
        return; // the identity stays empty
    HSTRING manufacturer = nullptr, product = nullptr, sku = nullptr;
    info->get_SystemManufacturer(&manufacturer);
    info->get_SystemProductName(&product);
    info->get_SystemSku(&sku);
    m_profile.m_deviceIdentity = TakeString(manufacturer) + L"*" + TakeString(product) + L"*" + TakeString(sku);
}

void CRendererEffect::OpenLightSensor() {
    ClassName name(RuntimeClass_Windows_Devices_Sensors_LightSensor);
    ComPtr<sensors::ILightSensorStatics> statics;
    HRESULT hr = RoGetActivationFactory(name.Get(), __uuidof(sensors::ILightSensorStatics), &statics);
    if (hr != S_OK) {
        SPX_LOG(spx::LogLevel::Error, L"Get Light Sensor Interface - GetActivationFactory  %x",
                static_cast<uint32_t>(hr));
        return;
    }
    m_clock.m_pLightSensorStatics = statics;
    ComPtr<sensors::ILightSensor> sensor;
    hr = statics->GetDefault(&sensor);
    if (FAILED(hr) || !sensor) {
        SPX_LOG(spx::LogLevel::Warning, L"No Light Sensor in system  hr = %x", static_cast<uint32_t>(hr));
        return;
    }
    UINT32 minimum = 0;
    sensor->get_MinimumReportInterval(&minimum);
    sensor->put_ReportInterval(minimum < kWantedReportIntervalMs ? kWantedReportIntervalMs : 0);
    UINT32 granted = m_clock.m_lightSensorInterval;
    if (SUCCEEDED(sensor->get_ReportInterval(&granted))) m_clock.m_lightSensorInterval = granted;
    m_clock.m_pLightSensor = sensor;
    SPX_LOG(spx::LogLevel::Info, L"light sensor interval=%u", m_clock.m_lightSensorInterval);
}

// The task holds the sensor and only a weak reference to the transform: releasing the transform while a read is
// slow neither waits for the read nor lets the read write into a destroyed object. The module counts the task
// as one of its objects, so that the library is not unloaded under it.
void CRendererEffect::ReadLightSensorValue() {
    std::atomic_ref<uint8_t> pending(m_clock.m_lightSensorReadPending);
    ComPtr<sensors::ILightSensor> sensor;
    Microsoft::WRL::WeakRef weak;
    if (!m_clock.m_pLightSensor || FAILED(m_clock.m_pLightSensor.As(&sensor)) ||
        FAILED(ComPtr<IMFTransform>(this).AsWeak(&weak))) {
        pending.store(0, std::memory_order_release);
        return;
    }
    auto& module = Microsoft::WRL::Module<Microsoft::WRL::InProc>::GetModule();
    module.IncrementObjectCount();
    auto task = [sensor = std::move(sensor), weak = std::move(weak), &module]() mutable {
        ComPtr<sensors::ILightSensorReading> reading;
        FLOAT lux = 0.0f;
        const bool read =
            SUCCEEDED(sensor->GetCurrentReading(&reading)) && reading && SUCCEEDED(reading->get_IlluminanceInLux(&lux));
        if (read) SPX_LOG(spx::LogLevel::Info, L"Light Sensor Value Read = %f", lux);
        ComPtr<IMFTransform> strong;
        if (SUCCEEDED(weak.As(&strong)) && strong) {
            PlaybackClock& clock = static_cast<CRendererEffect*>(strong.Get())->m_clock;
            if (read) std::atomic_ref<float>(clock.m_lightSensorValue).store(lux, std::memory_order_relaxed);
            std::atomic_ref<uint8_t>(clock.m_lightSensorReadPending).store(0, std::memory_order_release);
        }
        // The last reference may be this one: the transform then ends here, before the task stops counting.
        strong.Reset();
        reading.Reset();
        sensor.Reset();
        weak.Reset();
        module.DecrementObjectCount();
    };
    try {
        std::thread(std::move(task)).detach();
    } catch (const std::system_error&) {
        module.DecrementObjectCount();
        pending.store(0, std::memory_order_release);
    }
}
