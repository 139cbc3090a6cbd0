#pragma once

// The ambient-light sensor at the binary interface: the default sensor, its report interval and its readings.
#include <inspectable.h>
#include <spx_uuid.h>

#define RuntimeClass_Windows_Devices_Sensors_LightSensor L"Windows.Devices.Sensors.LightSensor"

namespace ABI::Windows::Devices::Sensors {

struct ILightSensorReading : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_IlluminanceInLux(FLOAT* value) = 0;
};
SPX_DEFINE_UUID(ILightSensorReading, "FFDF6300-227C-4D2B-B302-FC0142485C68");

struct ILightSensor : IInspectable {
    // S_OK with null when the sensor has no reading to give.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentReading(ILightSensorReading** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MinimumReportInterval(UINT32* value) = 0; // ms
    virtual HRESULT STDMETHODCALLTYPE put_ReportInterval(UINT32 value) = 0;         // ms; 0 the sensor's default
    virtual HRESULT STDMETHODCALLTYPE get_ReportInterval(UINT32* value) = 0;
};
SPX_DEFINE_UUID(ILightSensor, "F84C0718-0C54-47AE-922E-789F57FB03A0");

struct ILightSensorStatics : IInspectable {
    // S_OK with null on a device without a light sensor.
    virtual HRESULT STDMETHODCALLTYPE GetDefault(ILightSensor** result) = 0;
};
SPX_DEFINE_UUID(ILightSensorStatics, "45DB8C84-C3A8-471E-9A53-6457FAD87C0E");

} // namespace ABI::Windows::Devices::Sensors
