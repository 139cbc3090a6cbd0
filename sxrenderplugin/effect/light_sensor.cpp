// The device's identity and its ambient-light sensor: opened once at initialisation and read on a task of its
// own, whose reading the input path pushes into the ambient filter.
#include <roapi.h>
#include <windows.devices.sensors.h>
#include <windows.security.exchangeactivesyncprovisioning.h>
#include <winstring.h>

#include <atomic>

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
        SPX_LOG(Util::kLevelError, L"Get Light Sensor Interface - GetActivationFactory  %x", static_cast<uint32_t>(hr));
        return;
    }
    m_clock.m_pLightSensorStatics = statics;
    ComPtr<sensors::ILightSensor> sensor;
    hr = statics->GetDefault(&sensor);
    if (FAILED(hr) || !sensor) {
        SPX_LOG(Util::kLevelWarning, L"No Light Sensor in system  hr = %x", static_cast<uint32_t>(hr));
        return;
    }
    UINT32 minimum = 0;
    sensor->get_MinimumReportInterval(&minimum);
    sensor->put_ReportInterval(minimum < kWantedReportIntervalMs ? kWantedReportIntervalMs : 0);
    UINT32 granted = m_clock.m_lightSensorInterval;
    if (SUCCEEDED(sensor->get_ReportInterval(&granted))) m_clock.m_lightSensorInterval = granted;
    m_clock.m_pLightSensor = sensor;
    SPX_LOG(Util::kLevelInfo, L"light sensor interval=%u", m_clock.m_lightSensorInterval);
}

// The body of one read task. The caller holds a reference to the transform for the task's life, and the
// sensor object is fixed after initialisation; the reading and the pending flag are the only fields written
// here, both atomically, since the input path reads them without the transform lock.
void CRendererEffect::ReadLightSensorValue() {
    ComPtr<sensors::ILightSensor> sensor;
    if (m_clock.m_pLightSensor) m_clock.m_pLightSensor.As(&sensor);
    ComPtr<sensors::ILightSensorReading> reading;
    FLOAT lux = 0.0f;
    if (sensor && SUCCEEDED(sensor->GetCurrentReading(&reading)) && reading &&
        SUCCEEDED(reading->get_IlluminanceInLux(&lux))) {
        SPX_LOG(Util::kLevelInfo, L"Light Sensor Value Read = %f", lux);
        std::atomic_ref<float>(m_clock.m_lightSensorValue).store(lux, std::memory_order_relaxed);
    }
    std::atomic_ref<uint8_t>(m_clock.m_lightSensorReadPending).store(0, std::memory_order_release);
}
