// The described machine's ambient-light sensor and device identity at the binary interface, and the colour
// information of its internal display.
#include <windows.devices.sensors.h>
#include <windows.security.exchangeactivesyncprovisioning.h>

#include <mutex>

#include <winrt/Windows.Security.ExchangeActiveSyncProvisioning.h>

#include "platform/machine.h"
#include "platform/win32/timed_waits.h"
#include "platform/winrt/abi_object.h"

namespace platform::machine {

namespace {
// Never destroyed: monitors made and sensors read on background threads take them while the process may be
// ending.
std::mutex& MachineColourMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
// The caller must hold MachineColourMutex, which guards both this and the stored sensor. Until the
// setter runs, this is a default-constructed DisplayColour.
DisplayColour& StoredColour() {
    static auto* colour = new DisplayColour;
    return *colour;
}
LightSensor& StoredSensor() {
    static auto* sensor = new LightSensor;
    return *sensor;
}
} // namespace

// Returns a copy made under the lock, so the caller can go on using it while another thread sets a
// new description.
DisplayColour InternalDisplayColour() {
    std::lock_guard lock(MachineColourMutex());
    return StoredColour();
}

void SetInternalDisplayColour(const DisplayColour& colour) {
    std::lock_guard lock(MachineColourMutex());
    StoredColour() = colour;
}

LightSensor AmbientLightSensor() {
    std::lock_guard lock(MachineColourMutex());
    return StoredSensor();
}

// The description is replaced whole under the lock, so a reader gets the old or the new one, never
// a mixture. Sensor objects already handed out consult it again when called and so follow the
// change.
void SetAmbientLightSensor(const LightSensor& sensor) {
    std::lock_guard lock(MachineColourMutex());
    StoredSensor() = sensor;
}

} // namespace platform::machine

namespace platform::winrt {

namespace sensors = ABI::Windows::Devices::Sensors;
namespace eas = ABI::Windows::Security::ExchangeActiveSyncProvisioning;

namespace {

// The lux value is fixed at construction, so a reading stays a snapshot when the described light
// changes later.
class LightSensorReading final : public AbiObject<sensors::ILightSensorReading> {
public:
    explicit LightSensorReading(float lux) : AbiObject(L"Windows.Devices.Sensors.LightSensorReading"), m_lux(lux) {}
    HRESULT STDMETHODCALLTYPE get_IlluminanceInLux(FLOAT* value) override {
        if (!value) return E_POINTER;
        *value = m_lux;
        return S_OK;
    }

private:
    float const m_lux;
};

// The interval is the sensor's own state: the minimum of the described sensor until one is requested.
class LightSensor final : public AbiObject<sensors::ILightSensor> {
public:
    LightSensor() : AbiObject(RuntimeClass_Windows_Devices_Sensors_LightSensor) {}
    HRESULT STDMETHODCALLTYPE GetCurrentReading(sensors::ILightSensorReading** value) override {
        if (!value) return E_POINTER;
        // Copied before the wait, so the mutex is not held while time is spent, and a change made
        // during the wait shows only in a later reading.
        const machine::LightSensor described = machine::AmbientLightSensor();
        // The time is spent even when the reading then fails. A failed reading is S_OK with a null
        // pointer, so callers must test the pointer as well as the code.
        if (described.readMs) platform::win32::SpendMachineTime(described.readMs);
        *value = described.readingFails ? nullptr : new LightSensorReading(described.lux);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_MinimumReportInterval(UINT32* value) override {
        if (!value) return E_POINTER;
        *value = machine::AmbientLightSensor().minimumReportIntervalMs;
        return S_OK;
    }
    // Zero means back to the minimum. With a minimum of 100, a request for 50 gives E_INVALIDARG
    // and leaves the interval alone, 0 stores 100 and 250 stores 250.
    HRESULT STDMETHODCALLTYPE put_ReportInterval(UINT32 value) override {
        const uint32_t minimum = machine::AmbientLightSensor().minimumReportIntervalMs;
        if (value != 0 && value < minimum) return E_INVALIDARG;
        std::lock_guard lock(m_mutex);
        m_interval = value == 0 ? minimum : value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ReportInterval(UINT32* value) override {
        if (!value) return E_POINTER;
        // Still held while AmbientLightSensor takes MachineColourMutex, so the lock order is
        // m_mutex first. Code that took them the other way round could deadlock with this.
        std::lock_guard lock(m_mutex);
        *value = m_interval ? m_interval : machine::AmbientLightSensor().minimumReportIntervalMs;
        return S_OK;
    }

private:
    std::mutex m_mutex;
    uint32_t m_interval = 0; // guarded by m_mutex; 0 until one is requested
};

class LightSensorStatics final : public AbiObject<IActivationFactory, sensors::ILightSensorStatics> {
public:
    LightSensorStatics() : AbiObject(RuntimeClass_Windows_Devices_Sensors_LightSensor) {}
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
        if (instance) *instance = nullptr;
        return E_NOTIMPL; // sensors are had through GetDefault
    }
    // A machine without a sensor is S_OK with a null result, not an error. Presence is tested only
    // here, and each successful call makes a new LightSensor with its own report interval.
    HRESULT STDMETHODCALLTYPE GetDefault(sensors::ILightSensor** result) override {
        if (!result) return E_POINTER;
        *result = machine::AmbientLightSensor().present ? new LightSensor() : nullptr;
        return S_OK;
    }
};

// Each getter makes a new HSTRING, which the caller must free with WindowsDeleteString.
class DeviceInformation final : public AbiObject<eas::IEasClientDeviceInformation> {
public:
    DeviceInformation()
        : AbiObject(RuntimeClass_Windows_Security_ExchangeActiveSyncProvisioning_EasClientDeviceInformation) {}
    HRESULT STDMETHODCALLTYPE get_SystemManufacturer(HSTRING* value) override {
        return value ? MakeString(m_info.SystemManufacturer(), value) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_SystemProductName(HSTRING* value) override {
        return value ? MakeString(m_info.SystemProductName(), value) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_SystemSku(HSTRING* value) override {
        return value ? MakeString(m_info.SystemSku(), value) : E_POINTER;
    }

private:
    ::winrt::Windows::Security::ExchangeActiveSyncProvisioning::EasClientDeviceInformation const m_info;
};

// Unlike LightSensorStatics, this factory supports plain activation: RoActivateInstance ends in
// ActivateInstance below and returns a new DeviceInformation.
class DeviceInformationFactory final : public AbiObject<IActivationFactory> {
public:
    DeviceInformationFactory()
        : AbiObject(RuntimeClass_Windows_Security_ExchangeActiveSyncProvisioning_EasClientDeviceInformation) {}
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
        if (!instance) return E_POINTER;
        *instance = static_cast<eas::IEasClientDeviceInformation*>(new DeviceInformation());
        return S_OK;
    }
};

template <class Factory>
HRESULT MakeFactory(IActivationFactory** factory) {
    *factory = static_cast<IActivationFactory*>(new Factory());
    return S_OK;
}

// Constructed during static initialisation, which files the maker under the class name for
// RoGetActivationFactory to find. A caller that asks there for ILightSensorStatics can then call
// GetDefault.
RuntimeClassRegistration const g_lightSensor(RuntimeClass_Windows_Devices_Sensors_LightSensor,
                                             &MakeFactory<LightSensorStatics>);
RuntimeClassRegistration const
    g_deviceInformation(RuntimeClass_Windows_Security_ExchangeActiveSyncProvisioning_EasClientDeviceInformation,
                        &MakeFactory<DeviceInformationFactory>);

} // namespace

} // namespace platform::winrt
