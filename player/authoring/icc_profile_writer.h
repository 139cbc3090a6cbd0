#pragma once

// Writes panel blobs (version 3 of the private tag's layout) and ICC profiles that carry them, from a readable
// description. Tests, the fuzzer's seeds and the sample display profile are made with it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace icc_writer {

// A data set's ambient-light block, field by field in the blob's order (the two constant words of the
// configuration's ambient set-up are not stored).
constexpr int kAmbientLuxPoints = 12;
struct Ambient {
    float AmbientMode = 0;
    float TRearLumScale = 0;
    float TFrontLuxScale = 0;
    float TScreenReflection = 0;
    float TSurroundReflection = 0;
    float ALDelayMilliSec = 0;
    float ALResponseRise = 0;
    float ALResponseFall = 0;
    float ALOperationalRate = 0; // ms
    float ALThreshold = 0;
    float ALSensor1LuxLut[kAmbientLuxPoints] = {};
    float ALActual1LuxLut[kAmbientLuxPoints] = {};
    float ALSensor2LuxLut[kAmbientLuxPoints] = {};
    float ALActual2LuxLut[kAmbientLuxPoints] = {};
    int32_t ALSecondSensorType = 0;
    int32_t ALFilterMethod = 0;
};

struct PictureMode {
    std::string name;
    float peakScale = 1.0f;
    float minimumScale = 1.0f;
    float gammaDelta = 0.0f;
    float primariesDelta[8] = {};
    bool ambient = false; // the mode uses the data set's ambient block
};

struct DataSet {
    float peak = 500.0f;   // cd/m2
    float minimum = 0.05f; // cd/m2
    float primaries[8] = {0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.3127f, 0.329f};
    float gamma = 2.2f;
    int8_t transferCode = 1; // POWER
    Ambient ambient;
    std::vector<PictureMode> modes = {{"Dark"}, {"Bright"}, {"Vivid"}};
};

struct ModeRecord {
    std::string name; // at most 79 bytes
    uint16_t dataSet = 0;
    bool ambient = false; // flag bit 0: the data set's ambient settings apply
};

struct Blob {
    uint8_t type = 0;
    std::vector<ModeRecord> records;
    std::vector<DataSet> dataSets = {DataSet{}};
};

// Version 3, little-endian, with the size rule of the header met.
std::vector<uint8_t> WriteBlob(const Blob& blob);

struct Tag {
    uint32_t signature;        // big-endian value of the four characters
    std::vector<uint8_t> data; // after the 8-byte tag header
};

// A profile with the given tags, each behind an 8-byte tag header ("data" type), in order.
std::vector<uint8_t> WriteProfile(const std::vector<Tag>& tags);
// A profile with a description tag and the private tag holding blob.
std::vector<uint8_t> WriteProfileWithBlob(std::span<const uint8_t> blob);

constexpr uint32_t Signature(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

} // namespace icc_writer
