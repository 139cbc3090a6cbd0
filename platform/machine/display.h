#pragma once

// The described machine's displays and its identity. By default it has one internal panel with a valid
// EDID base block; tests replace the list.
#include <cstdint>
#include <string>
#include <vector>

namespace platform::machine {

struct Monitor {
    std::string deviceId;      // the display-monitor device's interface identifier
    std::vector<uint8_t> edid; // the descriptor as the monitor reports it
    bool internal = true;      // built into the device, rather than attached
    bool failsToOpen = false;  // opening it by its identifier fails
};

std::vector<Monitor>& Monitors();

// A 128-byte EDID base block with the standard header, the three manufacturer letters (each 'A'..'Z' or any
// code 0..31 as 64 + code) and the product code.
std::vector<uint8_t> MakeEdid(char const (&letters)[4], uint16_t productCode);

struct DeviceIdentity {
    std::string systemManufacturer = "Norvale";
    std::string systemProductName = "Spectrane Reference Tablet";
    std::string systemSku = "SRT-1";
};

DeviceIdentity& Device();

} // namespace platform::machine
