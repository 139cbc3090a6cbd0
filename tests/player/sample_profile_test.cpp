// The committed sample display profile is what its program writes, and it describes the described machine.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/machine/display.h"
#include "player/profiles/sample_profile.h"

namespace {

TEST(SampleProfile, CommittedFileEqualsWhatTheProgramWrites) {
    std::ifstream in(SPX_SOURCE_DIR "/player/profiles/sample-panel.icc", std::ios::binary);
    ASSERT_TRUE(in);
    const std::vector<uint8_t> committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(committed, sample_profile::Write());
}

// The mode record is named by the device identity; the four picture modes are the service's names.
TEST(SampleProfile, NamesTheDefaultDeviceAndTheServicesFourModes) {
    const std::vector<uint8_t> profile = sample_profile::Write();
    const std::string text(profile.begin(), profile.end());
    const platform::machine::DeviceIdentity device;
    const std::string identity = device.systemManufacturer + "*" + device.systemProductName + "*" + device.systemSku;
    EXPECT_NE(text.find(identity + '\0'), std::string::npos);
    EXPECT_NE(text.find(identity + "(PQ)"), std::string::npos);
    for (const char* mode : {"SX_Dark", "SX_Bright", "SX_Vivid", "SX_Aura"})
        EXPECT_NE(text.find(mode), std::string::npos) << mode;
}

} // namespace
